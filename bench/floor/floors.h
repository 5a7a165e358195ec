// The JNI floors: for each native, what any native of this design must do
// around the library call, and nothing else. They make the same checked JNI
// calls through jni_support, take copies owned by the one call (made and
// released every time, private key bytes wiped), and hand back a result of
// the real one's shape. The JVM benchmark exports them (bench_natives.cpp);
// the C++ benchmark runs them on the fake JNIEnv. The signing and verifying
// floors also come in an "Around" form that makes the same calls around a
// given piece of work, put where the native calls the library.
//
//   jstring s = vs_floor::bin2hex(env, j_bin);  // the text is all '0'
#pragma once

#include <jni.h>

#include <cstddef>
#include <vector>

#include "jni_support/jni_support.h"

namespace vs_floor {

// Text of the result's length: the library allocates the real one per call.
inline jstring newText(JNIEnvWrapper& env, std::size_t length) {
  std::vector<char> text(length + 1, '0');
  text.back() = '\0';
  return env.NewStringUTF(addr(text));
}

// The floor's calls with `sign` in the library call's place, filling the
// signature. Around the library's own signing on bytes held elsewhere, this
// is what the floor's calls cost where a native must make them: after a call
// of tens of microseconds they cost more than back to back.
template <typename Sign>
inline jbyteArray ecdsaSignAround(JNIEnv* jenv, jbyteArray j_data, jbyteArray j_key, Sign sign) {
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> data = byteArrayToVector(env, j_data);
  std::vector<jbyte> key = byteArrayToVector(env, j_key);
  const WipeOnExit wipeKey(key);
  std::vector<unsigned char> signature;
  if (!sign(&signature)) {
    return nullptr;
  }
  return vectorToByteArray(env, signature);
}

inline jbyteArray ecdsaSign(JNIEnv* jenv, jbyteArray j_data, jbyteArray j_key) {
  return ecdsaSignAround(jenv, j_data, j_key, [](std::vector<unsigned char>* signature) {
    // The size of a P-256 signature in DER with both numbers at full length.
    signature->resize(72);
    return true;
  });
}

// The same for verification: `verify` decides in the library call's place.
template <typename Verify>
inline jboolean dsaVerifyAround(JNIEnv* jenv, jbyteArray j_data, jbyteArray j_signature,
                                jbyteArray j_key, jbooleanArray j_rst, Verify verify) {
  JNIEnvWrapper env(jenv);
  if (env.GetArrayLength(j_rst) < 1) {
    return JNI_FALSE;
  }
  jboolean verdict = JNI_FALSE;
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);
  std::vector<jbyte> data = byteArrayToVector(env, j_data);
  std::vector<jbyte> signature = byteArrayToVector(env, j_signature);
  std::vector<jbyte> key = byteArrayToVector(env, j_key);
  verdict = verify() ? JNI_TRUE : JNI_FALSE;
  env.SetBooleanArrayRegion(j_rst, 0, 1, &verdict);
  return JNI_TRUE;
}

inline jboolean dsaVerify(JNIEnv* jenv, jbyteArray j_data, jbyteArray j_signature, jbyteArray j_key,
                          jbooleanArray j_rst) {
  return dsaVerifyAround(jenv, j_data, j_signature, j_key, j_rst, [] { return true; });
}

// The key validators' floor: the copy, wiped.
inline jboolean keyCopy(JNIEnv* jenv, jbyteArray j_key) {
  JNIEnvWrapper env(jenv);
  std::vector<jbyte> key = byteArrayToVector(env, j_key);
  const WipeOnExit wipeKey(key);
  return key.empty() ? JNI_FALSE : JNI_TRUE;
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
