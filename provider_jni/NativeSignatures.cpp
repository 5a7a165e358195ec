// The provider's natives: ECDSA and DSA, each in both directions, over the
// SHA-256 digest that the provider computed as the message came in, the checks
// of the four keys they take, and the library's list of curves. They write no
// log line: a false or a null goes back to the provider, which throws the JCA
// exception that says why (a key refused at init, a signature that cannot be
// read), so a line here would only repeat it where the caller cannot see it.
// What a caller hands in is copied through ArrayCopy, so that no argument can
// reach the fatal path; that path is left to a VM that breaks its contract.
// The signing, verifying and checking natives are the shapes of
// jni_support/native_shapes.h with those copies and no line; a verification
// that was not carried out leaves false in the holder, whatever the flag.
#include <jni.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "com_quenvar_trovelis_provider_NativeSignatures.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/jni_support.h"
#include "jni_support/native_shapes.h"
#include "provider_jni/array_copy.h"

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_digest, jbyteArray j_privateKeyPKCS8Bytes) {
  return shapes::signIntoNewArray<ThrowingCopies, shapes::kNoSignLines,
                                  &VSECC::Key::initToPrivateKey, &VSECC::signDigest>(
      jenv, j_digest, j_privateKeyPKCS8Bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_digest, jbyteArray j_signature,
    jbyteArray j_publicKeyX509Bytes, jbooleanArray j_rst) {
  return shapes::verifyIntoHolder<ThrowingCopies, shapes::kNoVerifyLines,
                                  shapes::carriedOutAndHolds, &VSECC::PublicKey::initToPublicKey,
                                  &VSECC::verifyDigest>(jenv, j_digest, j_signature,
                                                        j_publicKeyX509Bytes, j_rst);
}

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_digest, jbyteArray j_privateKeyPKCS8Bytes) {
  return shapes::signIntoNewArray<ThrowingCopies, shapes::kNoSignLines,
                                  &VSDSA::PrivateKey::initToPrivateKey, &VSDSA::signDigest>(
      jenv, j_digest, j_privateKeyPKCS8Bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest(JNIEnv* jenv, jclass /*clazz*/,
                                                                    jbyteArray j_digest,
                                                                    jbyteArray j_signature,
                                                                    jbyteArray j_publicKeyX509Bytes,
                                                                    jbooleanArray j_rst) {
  return shapes::verifyIntoHolder<ThrowingCopies, shapes::kNoVerifyLines,
                                  shapes::carriedOutAndHolds, &VSDSA::Key::initToPublicKey,
                                  &VSDSA::verifyDigest>(jenv, j_digest, j_signature,
                                                        j_publicKeyX509Bytes, j_rst);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECPKCS8Bytes(JNIEnv* jenv,
                                                                        jclass /*clazz*/,
                                                                        jbyteArray j_bytes) {
  return shapes::keyAccepted<ThrowingCopies, &VSECC::Key::initToPrivateKey>(jenv, j_bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes(JNIEnv* jenv,
                                                                       jclass /*clazz*/,
                                                                       jbyteArray j_bytes) {
  return shapes::keyAccepted<ThrowingCopies, &VSECC::PublicKey::initToPublicKey>(jenv, j_bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes(JNIEnv* jenv,
                                                                         jclass /*clazz*/,
                                                                         jbyteArray j_bytes) {
  return shapes::keyAccepted<ThrowingCopies, &VSDSA::PrivateKey::initToPrivateKey>(jenv, j_bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAX509Bytes(JNIEnv* jenv,
                                                                        jclass /*clazz*/,
                                                                        jbyteArray j_bytes) {
  return shapes::keyAccepted<ThrowingCopies, &VSDSA::Key::initToPublicKey>(jenv, j_bytes);
}

namespace {

// One line of the list, "name nist-name-or-- oid order-bits\n"; false when
// the library's entry has no name or OID to show.
bool appendCurveLine(const VSECC::ServedCurve& curve, std::vector<char>* text) {
  if (!curve.name || !curve.oid) {
    return false;
  }
  for (const char* field : {curve.name, curve.nistName ? curve.nistName : "-", curve.oid}) {
    text->insert(text->end(), field, field + std::strlen(field));
    text->push_back(' ');
  }
  char bits[16];
  const std::to_chars_result written = std::to_chars(bits, bits + sizeof bits, curve.orderBits);
  text->insert(text->end(), bits, written.ptr);
  text->push_back('\n');
  return true;
}

}  // namespace

// The text goes to the provider, which parses it once; a list the library
// cannot show in full is no list, so that the provider never serves a part of
// it.
extern "C" JNIEXPORT jstring JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_servedCurves(JNIEnv* jenv, jclass /*clazz*/) {
  JNIEnvWrapper env(jenv);
  std::vector<char> text;
  VSECC::ServedCurve curve{};
  for (unsigned int i = 0; VSECC::servedCurve(i, &curve); ++i) {
    if (!appendCurveLine(curve, &text)) {
      return nullptr;
    }
  }
  text.push_back('\0');
  return env.NewStringUTF(addr(text));
}
