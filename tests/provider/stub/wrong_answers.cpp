// A stand-in for libveilsmith_provider_jni.so that links as the real one does and answers
// wrongly, for the provider's failed self-test in a child VM: every private key is taken, every
// public key as VEILSMITH_STUB_PUBLIC_KEYS_TAKEN says, signing gives a well-formed signature of
// nothing, and every verification writes VEILSMITH_STUB_VERDICT into the holder (or, with
// VEILSMITH_STUB_WRITES_VERDICT 0, leaves the holder as it was) and says
// VEILSMITH_STUB_CARRIED_OUT of whether it was carried out. Only the provider's self-test can tell
// it from the real one.
#include <jni.h>

namespace {
// SEQUENCE { INTEGER 1, INTEGER 1 }: readable, and no key's signature.
constexpr jbyte kNoSignature[] = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};
constexpr jsize kNoSignatureLength = static_cast<jsize>(sizeof kNoSignature);

jboolean verdict(JNIEnv* env, jbooleanArray rst) {
#if VEILSMITH_STUB_WRITES_VERDICT
  const jboolean verdict = VEILSMITH_STUB_VERDICT;
  env->SetBooleanArrayRegion(rst, 0, 1, &verdict);
#else
  static_cast<void>(env);
  static_cast<void>(rst);
#endif
  return VEILSMITH_STUB_CARRIED_OUT;
}

jbyteArray noSignature(JNIEnv* env) {
  jbyteArray out = env->NewByteArray(kNoSignatureLength);
  if (out != nullptr) {
    env->SetByteArrayRegion(out, 0, kNoSignatureLength, kNoSignature);
  }
  return out;
}
}  // namespace

extern "C" {

JNIEXPORT jbyteArray JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest(
    JNIEnv* env, jclass /*cls*/, jbyteArray /*digest*/, jbyteArray /*privateKeyPKCS8Bytes*/) {
  return noSignature(env);
}

JNIEXPORT jboolean JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest(
    JNIEnv* env, jclass /*cls*/, jbyteArray /*digest*/, jbyteArray /*signature*/,
    jbyteArray /*publicKeyX509Bytes*/, jbooleanArray rst) {
  return verdict(env, rst);
}

JNIEXPORT jbyteArray JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest(
    JNIEnv* env, jclass /*cls*/, jbyteArray /*digest*/, jbyteArray /*privateKeyPKCS8Bytes*/) {
  return noSignature(env);
}

JNIEXPORT jboolean JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest(
    JNIEnv* env, jclass /*cls*/, jbyteArray /*digest*/, jbyteArray /*signature*/,
    jbyteArray /*publicKeyX509Bytes*/, jbooleanArray rst) {
  return verdict(env, rst);
}

JNIEXPORT jboolean JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECPKCS8Bytes(
    JNIEnv* /*env*/, jclass /*cls*/, jbyteArray /*bytes*/) {
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes(
    JNIEnv* /*env*/, jclass /*cls*/, jbyteArray /*bytes*/) {
  return VEILSMITH_STUB_PUBLIC_KEYS_TAKEN;
}

JNIEXPORT jboolean JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes(
    JNIEnv* /*env*/, jclass /*cls*/, jbyteArray /*bytes*/) {
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAX509Bytes(
    JNIEnv* /*env*/, jclass /*cls*/, jbyteArray /*bytes*/) {
  return VEILSMITH_STUB_PUBLIC_KEYS_TAKEN;
}

}  // extern "C"
