#include <jni.h>

#include <cstring>
#include <vector>

#include "com_quenvar_trovelis_common_veilsmith_VSDSA.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/jni_support.h"
#include "natives/native_common.h"

namespace {

constexpr char kTag[] = "VSDSAJNI";
constexpr char kNullInput[] = "dsaVerifyNative: !j_data || !j_signature || !j_publicKeyX509Bytes. ";
constexpr char kNoResultSlot[] = "dsaVerifyNative: !j_rst || env.GetArrayLength(j_rst) < 1";
constexpr char kInitFailed[] = "dsaVerifyNative: failed to init VSDSA::Key. ";
constexpr char kVerifyFailed[] = "dsaVerifyNative: failed to verify. ";

}  // namespace

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative(JNIEnv* jenv, jclass /*clazz*/,
                                                                 jbyteArray j_data,
                                                                 jbyteArray j_signature,
                                                                 jbyteArray j_publicKeyX509Bytes,
                                                                 jbooleanArray j_rst) {
  if (!j_data || !j_signature || !j_publicKeyX509Bytes) {
    logError(kTag, kNullInput);
    return JNI_FALSE;
  }
  if (!j_rst) {
    logError(kTag, kNoResultSlot);
    return JNI_FALSE;
  }
  JNIEnvWrapper env(jenv);
  if (env.GetArrayLength(j_rst) < 1) {
    logError(kTag, kNoResultSlot);
    return JNI_FALSE;
  }

  // From here on j_rst[0] reads false until the library has decided.
  jboolean verdict = JNI_FALSE;
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);

  std::vector<jbyte> data = byteArrayToVector(env, j_data);
  std::vector<jbyte> signature = byteArrayToVector(env, j_signature);
  std::vector<jbyte> publicKey = byteArrayToVector(env, j_publicKeyX509Bytes);

  VSDSA::Key key;
  if (!key.initToPublicKey(libraryBytes(publicKey), libraryLength(publicKey))) {
    logError(kTag, kInitFailed);
    return JNI_FALSE;
  }

  bool holds = false;
  const bool verified = VSDSA::verify(key, libraryBytes(data), libraryLength(data),
                                      libraryBytes(signature), libraryLength(signature), &holds);
  // The flag's byte as the library left it, whatever the call returned.
  static_assert(sizeof(holds) == sizeof(verdict));
  std::memcpy(&verdict, &holds, sizeof(verdict));
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);
  if (!verified) {
    logError(kTag, kVerifyFailed);
    return JNI_FALSE;
  }
  return JNI_TRUE;
}
