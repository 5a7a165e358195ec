// The provider's natives: ECDSA verification, DSA signing, the checks of the
// two keys they take, and the library's list of curves. They write no log line: a false or a null
// goes back to the provider, which throws the JCA exception that says why (a key refused at init, a
// signature that cannot be read), so a line here would only repeat it where the caller cannot see
// it. The fatal path alone writes, through xassert::die.
#include <jni.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "jni_support/jni_support.h"
#include "natives/key_validation.h"
#include "natives/native_common.h"

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyNative(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_data, jbyteArray j_signature,
    jbyteArray j_publicKeyX509Bytes, jbooleanArray j_rst) {
  if (!j_data || !j_signature || !j_publicKeyX509Bytes || !j_rst) {
    return JNI_FALSE;
  }
  JNIEnvWrapper env(jenv);
  if (env.GetArrayLength(j_rst) < 1) {
    return JNI_FALSE;
  }

  // From here on j_rst[0] reads false until the library has decided.
  jboolean verdict = JNI_FALSE;
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);

  std::vector<jbyte> data = byteArrayToVector(env, j_data);
  std::vector<jbyte> signature = byteArrayToVector(env, j_signature);
  std::vector<jbyte> publicKey = byteArrayToVector(env, j_publicKeyX509Bytes);

  VSECC::PublicKey key;
  if (!key.initToPublicKey(libraryBytes(publicKey), libraryLength(publicKey))) {
    return JNI_FALSE;
  }

  bool holds = false;
  const bool verified = VSECC::verify(key, libraryBytes(data), libraryLength(data),
                                      libraryBytes(signature), libraryLength(signature), &holds);
  // A verification that was not carried out holds nothing, whatever the flag.
  verdict = verified && holds ? JNI_TRUE : JNI_FALSE;
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);
  return verified ? JNI_TRUE : JNI_FALSE;
}

extern "C" JNIEXPORT jbyteArray JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignNative(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_data, jbyteArray j_privateKeyPKCS8Bytes) {
  if (!j_data || !j_privateKeyPKCS8Bytes) {
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> data = byteArrayToVector(env, j_data);
  std::vector<jbyte> privateKey = byteArrayToVector(env, j_privateKeyPKCS8Bytes);
  const WipeOnExit wipePrivateKey(privateKey);

  VSDSA::PrivateKey key;
  if (!key.initToPrivateKey(libraryBytes(privateKey), libraryLength(privateKey))) {
    return nullptr;
  }

  std::vector<unsigned char> signature;
  if (!VSDSA::sign(key, libraryBytes(data), libraryLength(data), &signature)) {
    return nullptr;
  }
  return vectorToByteArray(env, signature);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes(JNIEnv* jenv,
                                                                       jclass /*clazz*/,
                                                                       jbyteArray j_bytes) {
  return keyBytesAccepted<VSECC::PublicKey, &VSECC::PublicKey::initToPublicKey>(jenv, j_bytes);
}

extern "C" JNIEXPORT jboolean JNICALL
Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes(JNIEnv* jenv,
                                                                         jclass /*clazz*/,
                                                                         jbyteArray j_bytes) {
  return keyBytesAccepted<VSDSA::PrivateKey, &VSDSA::PrivateKey::initToPrivateKey>(jenv, j_bytes);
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
