// A stand-in for libveilsmith_provider_jni.so that links as the real one does and answers
// wrongly, for the provider's failed self-test in a child VM: every key is taken, DSA signing
// gives a well-formed signature of nothing, and every ECDSA verification is carried out with the
// verdict VEILSMITH_STUB_VERDICT. Only the provider's self-test can tell it from the real one.
#include <jni.h>

namespace {
// SEQUENCE { INTEGER 1, INTEGER 1 }: readable, and no key's signature.
constexpr jbyte kNoSignature[] = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
constexpr jsize kNoSignatureLength = static_cast<jsize>(sizeof kNoSignature);
}  // namespace

extern "C" {

JNIEXPORT jboolean JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyNative(
    JNIEnv* env, jclass /*cls*/, jbyteArray /*data*/, jbyteArray /*signature*/,
    jbyteArray /*publicKeyX509Bytes*/, jbooleanArray rst) {
  const jboolean verdict = VEILSMITH_STUB_VERDICT;
  env->SetBooleanArrayRegion(rst, 0, 1, &verdict);
  return JNI_TRUE;
}

JNIEXPORT jbyteArray JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignNative(
    JNIEnv* env, jclass /*cls*/, jbyteArray /*data*/, jbyteArray /*privateKeyPKCS8Bytes*/) {
  jbyteArray out = env->NewByteArray(kNoSignatureLength);
  if (out != nullptr) {
    env->SetByteArrayRegion(out, 0, kNoSignatureLength, kNoSignature);
  }
  return out;
}

JNIEXPORT jboolean JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes(
    JNIEnv* /*env*/, jclass /*cls*/, jbyteArray /*bytes*/) {
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes(
    JNIEnv* /*env*/, jclass /*cls*/, jbyteArray /*bytes*/) {
  return JNI_TRUE;
}

}  // extern "C"
