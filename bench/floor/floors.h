// The JNI floors: for each native, what any native of this design must do
// around the library call, and nothing else. They make the same checked JNI
// calls through jni_support, take copies owned by the one call (made and
// released every time, private key bytes wiped), and hand back a result of
// the real one's shape. The JVM benchmark exports them (bench_natives.cpp);
// the C++ benchmark runs them on the fake JNIEnv. The signing, verifying and
// key-checking floors are the natives' shapes with stand-ins in the library's
// place; the type queries and the hex natives are the facade's alone, with no
// shape that two libraries share, so their floors repeat the natives' calls.
//
//   jstring s = vs_floor::bin2hex(env, j_bin);  // the text is all '0'
#pragma once

#include <jni.h>

#include <cstddef>
#include <vector>

#include "jni_support/heap_copy.h"
#include "jni_support/jni_support.h"
#include "jni_support/native_shapes.h"

namespace vs_floor {

// Text of the result's length: the library allocates the real one per call.
inline jstring newText(JNIEnvWrapper& env, std::size_t length) {
  std::vector<char> text(length + 1, '0');
  text.back() = '\0';
  return env.NewStringUTF(addr(text));
}

// The library's part, stood in for: a key object that takes any bytes, a
// signature of the size of a P-256 signature in DER with both numbers at full
// length, a verification that is carried out and holds. The signing, verifying
// and checking floors are the natives' own shapes (jni_support/native_shapes.h)
// with the facade's copies and these in the library's place.
struct StandInKey {
  [[nodiscard]] bool init(const unsigned char* /*bytes*/, unsigned int /*length*/) { return true; }
  // The key checks' stand-in: a key is any non-empty bytes.
  [[nodiscard]] bool initNonEmpty(const unsigned char* /*bytes*/, unsigned int length) {
    return length != 0;
  }
};

inline bool standInSign(const StandInKey& /*key*/, const unsigned char* /*data*/,
                        unsigned int /*length*/, std::vector<unsigned char>* signature) {
  signature->resize(72);
  return true;
}

inline bool standInVerify(const StandInKey& /*key*/, const unsigned char* /*data*/,
                          unsigned int /*dataLength*/, const unsigned char* /*signature*/,
                          unsigned int /*signatureLength*/, bool* holds) {
  *holds = true;
  return true;
}

inline jbyteArray ecdsaSign(JNIEnv* jenv, jbyteArray j_data, jbyteArray j_key) {
  return shapes::signIntoNewArray<HeapCopies, shapes::kNoSignLines, &StandInKey::init,
                                  &standInSign>(jenv, j_data, j_key);
}

inline jboolean dsaVerify(JNIEnv* jenv, jbyteArray j_data, jbyteArray j_signature, jbyteArray j_key,
                          jbooleanArray j_rst) {
  return shapes::verifyIntoHolder<HeapCopies, shapes::kNoVerifyLines, shapes::flagAsLeft,
                                  &StandInKey::init, &standInVerify>(jenv, j_data, j_signature,
                                                                     j_key, j_rst);
}

// The key validators' floor: the copy, wiped.
inline jboolean keyCopy(JNIEnv* jenv, jbyteArray j_key) {
  return shapes::keyAccepted<HeapCopies, &StandInKey::initNonEmpty>(jenv, j_key);
}

// The type queries' floor: the copy, wiped before the name is made.
inline jstring keyType(JNIEnv* jenv, jbyteArray j_key) {
  JNIEnvWrapper env(jenv);
  {
    std::vector<jbyte> key = byteArrayToVector(env, j_key);
    const WipeOnExit wipeKey(key);
  }
  return env.NewStringUTF("VSKeyUnknown");
}

inline jstring bin2hex(JNIEnv* jenv, jbyteArray j_bin) {
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> bin = byteArrayToVector(env, j_bin);
  return newText(env, 2 * bin.size());
}

// The bytes are left as the result vector starts: the floor copies, it does
// not decode.
inline jbyteArray hex2bin(JNIEnv* jenv, jstring j_hex) {
  JNIEnvWrapper env(jenv);
  std::vector<char> text = stringToUTFBytes(env, j_hex);
  std::vector<unsigned char> bin((text.size() - 1) / 2);
  return vectorToByteArray(env, bin);
}

}  // namespace vs_floor
