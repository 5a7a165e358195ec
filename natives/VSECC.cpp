/*
 * Signs data for Java with an EC private key in PKCS#8 form and returns the signature as a new
 * byte array, through the shared signing shape.
 */
#include <jni.h>

#include "com_quenvar_trovelis_common_veilsmith_VSECC.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/heap_copy.h"
#include "jni_support/native_shapes.h"

namespace {

constexpr char kTag[] = "VSECCJNI";
constexpr char kNullInput[] = "ecdsaSignNative: !j_data || !j_privateKeyPKCS8Bytes. ";
constexpr char kInitFailed[] = "ecdsaSignNative: failed to init VSECC::Key. ";
constexpr char kSignFailed[] = "ecdsaSignNative: failed to sign. ";

constexpr shapes::SignLines kLines{kTag, kNullInput, kInitFailed, kSignFailed};

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_data, jbyteArray j_privateKeyPKCS8Bytes) {
  // VSECC::sign is given the data itself; the provider's native uses signDigest for a ready-made
  // digest.
  return shapes::signIntoNewArray<HeapCopies, kLines, &VSECC::Key::initToPrivateKey, &VSECC::sign>(
      jenv, j_data, j_privateKeyPKCS8Bytes);
}
