/*
 * Names the type of an encoded key for Java. Each native rejects a null array, then hands
 * keyTypeName its own initialiser and the single type code it recognises. The answer is a pointer
 * to one of the constants below, so it stays valid after the byte copy and the key object are
 * gone, and only then becomes a Java string.
 */
#include <jni.h>

#include <vector>

#include "com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory.h"
#include "crypto_api/veilsmith.h"
#include "jni_support/jni_support.h"

namespace {

constexpr char kTag[] = "VSAsymKeyFactoryJNI";

// Stands for two outcomes: bytes the initialiser refuses, which also log a line, and a key that
// loads but has another type, which logs nothing.
constexpr char kKeyUnknown[] = "VSKeyUnknown";
constexpr char kDSAPublic[] = "VSDSAPublic";
constexpr char kECCPrivate[] = "VSECCPrivate";

// The library's type codes, as OpenSSL numbers them.
constexpr int kTypeDSA = 116;
constexpr int kTypeEC = 408;

constexpr char kPublicNullInput[] = "getPublicKeyType: !j_X509Bytes. ";
constexpr char kPublicInitFailed[] = "getPublicKeyType: failed to init VSAsymKey. ";
constexpr char kPrivateNullInput[] = "getPrivateKeyType: !j_PKCS8Bytes. ";
constexpr char kPrivateInitFailed[] = "getPrivateKeyType: failed to init VSAsymKey. ";

using Initialiser = bool (VSAsymKey::*)(const unsigned char*, unsigned int);

// The key-type name of the bytes. The copy and the key object are gone when
// this returns, before the caller makes the Java string.
template <std::size_t N>
const char* keyTypeName(JNIEnvWrapper& env, jbyteArray j_keyBytes, Initialiser init,
                        int recognisedType, const char* recognisedName,
                        const char (&initFailed)[N]) {
  std::vector<jbyte> keyBytes = byteArrayToVector(env, j_keyBytes);
  // Wiped before release: for getPrivateKeyType these are private key bytes.
  const WipeOnExit wipeKeyBytes(keyBytes);
  // Declared after the wipe guard, so it is destroyed first, while the bytes it was loaded from
  // are still intact.
  VSAsymKey key;
  if (!(key.*init)(libraryBytes(keyBytes), libraryLength(keyBytes))) {
    logError(kTag, initFailed);
    return kKeyUnknown;
  }
  // An EC key read through getPublicKeyType has type 408, not 116, so it comes back as
  // VSKeyUnknown although it loaded.
  return key.type() == recognisedType ? recognisedName : kKeyUnknown;
}

}  // namespace

extern "C" JNIEXPORT jstring JNICALL
Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPublicKeyType(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_X509Bytes) {
  // Null input gives a null string, which a caller can tell apart from VSKeyUnknown.
  if (!j_X509Bytes) {
    logError(kTag, kPublicNullInput);
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  const char* const name = keyTypeName(env, j_X509Bytes, &VSAsymKey::initToPublicKey, kTypeDSA,
                                       kDSAPublic, kPublicInitFailed);
  return env.NewStringUTF(name);
}

extern "C" JNIEXPORT jstring JNICALL
Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPrivateKeyType(
    JNIEnv* jenv, jclass /*clazz*/, jbyteArray j_PKCS8Bytes) {
  if (!j_PKCS8Bytes) {
    logError(kTag, kPrivateNullInput);
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  const char* const name = keyTypeName(env, j_PKCS8Bytes, &VSAsymKey::initToPrivateKey, kTypeEC,
                                       kECCPrivate, kPrivateInitFailed);
  return env.NewStringUTF(name);
}
