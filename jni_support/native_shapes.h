// The three shapes of native that both JNI libraries implement, each written
// once: verify into a boolean[] holder, sign into a new byte[], check a key.
// Each is parameterised by what differs between the libraries:
//
//  * Copies: how an argument is copied. HeapCopies (heap_copy.h) ends the
//    process when the heap cannot hold a copy and wipes the secret ones; the
//    provider's copies (provider_jni/array_copy.h) throw an OutOfMemoryError
//    instead and wipe all. Copies::Public and Copies::Secret each take
//    (env, array) and give ok(), bytes() and length().
//  * Lines: the error line of each path that gives up, or none (a null text).
//  * Verdict: how the verify shape turns the library's two answers into the
//    holder's byte.
//
// and by the library's calls: the key object's initialiser (a member function
// of the key class, which the shape makes) and the operation. The bench's JNI
// floors put stand-ins of their own there.
//
//   jboolean r = shapes::verifyIntoHolder<HeapCopies, kLines, shapes::flagAsLeft,
//                                         &VSDSA::Key::initToPublicKey, &VSDSA::verify>(
//       jenv, j_data, j_signature, j_key, j_rst);
//
// Copies, key object and result are made in that order and released in the
// reverse one, on every path.
#pragma once

#include <jni.h>

#include <cstring>
#include <vector>

#include "jni_env_wrapper.h"
#include "log_line.h"
#include "marshalling.h"

namespace shapes {

// The error lines of a verify native: a null text writes nothing.
struct VerifyLines {
  const char* tag = nullptr;
  const char* nullInput = nullptr;     // data, signature or key null
  const char* noResultSlot = nullptr;  // the holder null or empty
  const char* initFailed = nullptr;    // the key object refused the key
  const char* verifyFailed = nullptr;  // the verification was not carried out
};

// The error lines of a sign native.
struct SignLines {
  const char* tag = nullptr;
  const char* nullInput = nullptr;
  const char* initFailed = nullptr;
  const char* signFailed = nullptr;
};

// For a native that writes no line on any path.
inline constexpr VerifyLines kNoVerifyLines{};
inline constexpr SignLines kNoSignLines{};

// The holder's byte: the library's flag exactly as it was left, whatever the
// call returned.
inline jboolean flagAsLeft(bool /*verified*/, bool holds) {
  jboolean verdict = JNI_FALSE;
  static_assert(sizeof(holds) == sizeof(verdict));
  std::memcpy(&verdict, &holds, sizeof(verdict));
  return verdict;
}

// The holder's byte: true only for a verification that was carried out and
// holds; a flag left set by one that was not is no verdict.
inline jboolean carriedOutAndHolds(bool verified, bool holds) {
  return verified && holds ? JNI_TRUE : JNI_FALSE;
}

// The key class of an initialiser.
template <typename Init>
struct KeyOfInit;
template <typename Key>
struct KeyOfInit<bool (Key::*)(const unsigned char*, unsigned int)> {
  using type = Key;
};
template <auto Init>
using KeyOf = typename KeyOfInit<decltype(Init)>::type;

// Makes the key object ready from a copy; false, with the line written, when
// it refuses the bytes.
template <auto Init, typename Copy>
inline bool keyReady(KeyOf<Init>& key, const Copy& bytes, const char* tag, const char* line) {
  if ((key.*Init)(bytes.bytes(), bytes.length())) {
    return true;
  }
  logError(tag, line);
  return false;
}

// Verifies the signature over the data with the public key and answers
// whether the verification was carried out; the verdict goes to j_rst[0],
// which reads false from the first JNI call on until the library has decided.
template <typename Copies, const VerifyLines& Lines, jboolean (*Verdict)(bool, bool), auto Init,
          auto Verify>
inline jboolean verifyIntoHolder(JNIEnv* jenv, jbyteArray j_data, jbyteArray j_signature,
                                 jbyteArray j_publicKey, jbooleanArray j_rst) {
  if (!j_data || !j_signature || !j_publicKey) {
    logError(Lines.tag, Lines.nullInput);
    return JNI_FALSE;
  }
  if (!j_rst) {
    logError(Lines.tag, Lines.noResultSlot);
    return JNI_FALSE;
  }
  JNIEnvWrapper env(jenv);
  if (env.GetArrayLength(j_rst) < 1) {
    logError(Lines.tag, Lines.noResultSlot);
    return JNI_FALSE;
  }

  jboolean verdict = JNI_FALSE;
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);

  const typename Copies::Public data(env, j_data);
  if (!data.ok()) {
    return JNI_FALSE;
  }
  const typename Copies::Public signature(env, j_signature);
  if (!signature.ok()) {
    return JNI_FALSE;
  }
  const typename Copies::Public publicKey(env, j_publicKey);
  if (!publicKey.ok()) {
    return JNI_FALSE;
  }

  KeyOf<Init> key;
  if (!keyReady<Init>(key, publicKey, Lines.tag, Lines.initFailed)) {
    return JNI_FALSE;
  }

  bool holds = false;
  const bool verified =
      Verify(key, data.bytes(), data.length(), signature.bytes(), signature.length(), &holds);
  verdict = Verdict(verified, holds);
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);
  if (!verified) {
    logError(Lines.tag, Lines.verifyFailed);
    return JNI_FALSE;
  }
  return JNI_TRUE;
}

// Signs the data with the private key into a new byte[]; null when an
// argument is null, a copy was refused, the key or the signing failed, or the
// VM could not make the array (its exception then pending).
template <typename Copies, const SignLines& Lines, auto Init, auto Sign>
inline jbyteArray signIntoNewArray(JNIEnv* jenv, jbyteArray j_data, jbyteArray j_privateKey) {
  if (!j_data || !j_privateKey) {
    logError(Lines.tag, Lines.nullInput);
    return nullptr;
  }
  JNIEnvWrapper env(jenv);
  const typename Copies::Public data(env, j_data);
  if (!data.ok()) {
    return nullptr;
  }
  const typename Copies::Secret privateKey(env, j_privateKey);
  if (!privateKey.ok()) {
    return nullptr;
  }

  KeyOf<Init> key;
  if (!keyReady<Init>(key, privateKey, Lines.tag, Lines.initFailed)) {
    return nullptr;
  }

  std::vector<unsigned char> signature;
  if (!Sign(key, data.bytes(), data.length(), &signature)) {
    logError(Lines.tag, Lines.signFailed);
    return nullptr;
  }
  return vectorToByteArray(env, signature);
}

// A fresh key object's initialiser judges the bytes, and its verdict alone is
// the answer; no line on any path. The copy counts as secret: for the PKCS#8
// checks these are private key bytes, and the X.509 checks share the code.
template <typename Copies, auto Init>
inline jboolean keyAccepted(JNIEnv* jenv, jbyteArray j_keyBytes) {
  if (!j_keyBytes) {
    return JNI_FALSE;
  }
  JNIEnvWrapper env(jenv);
  const typename Copies::Secret keyBytes(env, j_keyBytes);
  if (!keyBytes.ok()) {
    return JNI_FALSE;
  }
  KeyOf<Init> key;
  return keyReady<Init>(key, keyBytes, nullptr, nullptr) ? JNI_TRUE : JNI_FALSE;
}

}  // namespace shapes
