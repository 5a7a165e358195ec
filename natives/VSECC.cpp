#include <jni.h>

#include <vector>

#include "com_quenvar_trovelis_common_veilsmith_VSECC.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/jni_support.h"
#include "natives/native_common.h"

namespace {

constexpr char kTag[] = "VSECCJNI";
constexpr char kNullInput[] = "ecdsaSignNative: !j_data || !j_privateKeyPKCS8Bytes. ";
constexpr char kInitFailed[] = "ecdsaSignNative: failed to init VSECC::Key. ";
constexpr char kSignFailed[] = "ecdsaSignNative: failed to sign. ";

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_data, jbyteArray j_privateKeyPKCS8Bytes) {
  if (!j_data || !j_privateKeyPKCS8Bytes) {
    logError(kTag, kNullInput);
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> data = byteArrayToVector(env, j_data);
  std::vector<jbyte> privateKey = byteArrayToVector(env, j_privateKeyPKCS8Bytes);
  const WipeOnExit wipePrivateKey(privateKey);

  VSECC::Key key;
  if (!key.initToPrivateKey(libraryBytes(privateKey), libraryLength(privateKey))) {
    logError(kTag, kInitFailed);
    return nullptr;
  }

  std::vector<unsigned char> signature;
  if (!VSECC::sign(key, libraryBytes(data), libraryLength(data), &signature)) {
    logError(kTag, kSignFailed);
    return nullptr;
  }
  return vectorToByteArray(env, signature);
}
