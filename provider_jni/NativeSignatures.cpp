// The provider's natives: ECDSA and DSA, each in both directions, over the
// SHA-256 digest that the provider computed as the message came in, the checks
// of the four keys they take, and the library's list of curves. They write no
// log line: a false or a null goes back to the provider, which throws the JCA
// exception that says why (a key refused at init, a signature that cannot be
// read), so a line here would only repeat it where the caller cannot see it.
// What a caller hands in is copied through ArrayCopy, so that no argument can
// reach the fatal path; that path is left to a VM that breaks its contract.
#include <jni.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "com_quenvar_trovelis_provider_NativeSignatures.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/jni_support.h"
#include "provider_jni/array_copy.h"

namespace {

template <typename Key, bool (Key::*Init)(const unsigned char*, unsigned int),
          bool (*Sign)(const Key&, const unsigned char*, unsigned int, std::vector<unsigned char>*)>
jbyteArray signDigest(JNIEnv* jenv, jbyteArray j_digest, jbyteArray j_privateKeyPKCS8Bytes) {
  if (!j_digest || !j_privateKeyPKCS8Bytes) {
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  const ArrayCopy digest(env, j_digest);
  if (!digest.ok()) {
    return nullptr;
  }
  const ArrayCopy privateKey(env, j_privateKeyPKCS8Bytes);
  if (!privateKey.ok()) {
    return nullptr;
  }

  Key key;
  if (!(key.*Init)(privateKey.bytes(), privateKey.length())) {
    return nullptr;
  }

  std::vector<unsigned char> signature;
  if (!Sign(key, digest.bytes(), digest.length(), &signature)) {
    return nullptr;
  }
  return vectorToByteArray(env, signature);
}

template <typename Key, bool (Key::*Init)(const unsigned char*, unsigned int),
          bool (*Verify)(const Key&, const unsigned char*, unsigned int, const unsigned char*,
                         unsigned int, bool*)>
jboolean verifyDigest(JNIEnv* jenv, jbyteArray j_digest, jbyteArray j_signature,
                      jbyteArray j_publicKeyX509Bytes, jbooleanArray j_rst) {
  if (!j_digest || !j_signature || !j_publicKeyX509Bytes || !j_rst) {
    return JNI_FALSE;
  }
  JNIEnvWrapper env(jenv);
  if (env.GetArrayLength(j_rst) < 1) {
    return JNI_FALSE;
  }

  // From here on j_rst[0] reads false until the library has decided.
  jboolean verdict = JNI_FALSE;
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);

  const ArrayCopy digest(env, j_digest);
  if (!digest.ok()) {
    return JNI_FALSE;
  }
  const ArrayCopy signature(env, j_signature);
  if (!signature.ok()) {
    return JNI_FALSE;
  }
  const ArrayCopy publicKey(env, j_publicKeyX509Bytes);
  if (!publicKey.ok()) {
    return JNI_FALSE;
  }

  Key key;
  if (!(key.*Init)(publicKey.bytes(), publicKey.length())) {
    return JNI_FALSE;
  }

  bool holds = false;
  const bool verified =
      Verify(key, digest.bytes(), digest.length(), signature.bytes(), signature.length(), &holds);
  // A verification that was not carried out holds nothing, whatever the flag.
  verdict = verified && holds ? JNI_TRUE : JNI_FALSE;
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);
  return verified ? JNI_TRUE : JNI_FALSE;
}

// A fresh key object's initialiser judges the bytes, and its verdict alone is
// the answer.
template <typename Key, bool (Key::*Init)(const unsigned char*, unsigned int)>
jboolean keyAccepted(JNIEnv* jenv, jbyteArray j_keyBytes) {
  if (!j_keyBytes) {
    return JNI_FALSE;
  }
  JNIEnvWrapper env(jenv);
  const ArrayCopy keyBytes(env, j_keyBytes);
  if (!keyBytes.ok()) {
    return JNI_FALSE;
  }
  Key key;
  return (key.*Init)(keyBytes.bytes(), keyBytes.length()) ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_digest, jbyteArray j_privateKeyPKCS8Bytes) {
  return signDigest<VSECC::Key, &VSECC::Key::initToPrivateKey, &VSECC::signDigest>(
      jenv, j_digest, j_privateKeyPKCS8Bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_digest, jbyteArray j_signature,
    jbyteArray j_publicKeyX509Bytes, jbooleanArray j_rst) {
  return verifyDigest<VSECC::PublicKey, &VSECC::PublicKey::initToPublicKey, &VSECC::verifyDigest>(
      jenv, j_digest, j_signature, j_publicKeyX509Bytes, j_rst);
}

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_digest, jbyteArray j_privateKeyPKCS8Bytes) {
  return signDigest<VSDSA::PrivateKey, &VSDSA::PrivateKey::initToPrivateKey, &VSDSA::signDigest>(
      jenv, j_digest, j_privateKeyPKCS8Bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest(JNIEnv* jenv, jclass /*clazz*/,
                                                                    jbyteArray j_digest,
                                                                    jbyteArray j_signature,
                                                                    jbyteArray j_publicKeyX509Bytes,
                                                                    jbooleanArray j_rst) {
  return verifyDigest<VSDSA::Key, &VSDSA::Key::initToPublicKey, &VSDSA::verifyDigest>(
      jenv, j_digest, j_signature, j_publicKeyX509Bytes, j_rst);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECPKCS8Bytes(JNIEnv* jenv,
                                                                        jclass /*clazz*/,
                                                                        jbyteArray j_bytes) {
  return keyAccepted<VSECC::Key, &VSECC::Key::initToPrivateKey>(jenv, j_bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes(JNIEnv* jenv,
                                                                       jclass /*clazz*/,
                                                                       jbyteArray j_bytes) {
  return keyAccepted<VSECC::PublicKey, &VSECC::PublicKey::initToPublicKey>(jenv, j_bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes(JNIEnv* jenv,
                                                                         jclass /*clazz*/,
                                                                         jbyteArray j_bytes) {
  return keyAccepted<VSDSA::PrivateKey, &VSDSA::PrivateKey::initToPrivateKey>(jenv, j_bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAX509Bytes(JNIEnv* jenv,
                                                                        jclass /*clazz*/,
                                                                        jbyteArray j_bytes) {
  return keyAccepted<VSDSA::Key, &VSDSA::Key::initToPublicKey>(jenv, j_bytes);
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
