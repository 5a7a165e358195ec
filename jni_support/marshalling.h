// Copies between Java objects and native vectors, one region copy each way;
// Java arrays and strings are never pinned. Every argument must be a non-null
// reference: the natives test for null before their first JNI call.
//
//   std::vector<jbyte> in = byteArrayToVector(env, j_data);
//   std::vector<char> text = stringToUTFBytes(env, j_hex);  // NUL-terminated
//   return vectorToByteArray(env, out);  // null only with an exception pending
#pragma once

#include <jni.h>

#include <cstddef>
#include <vector>

#include "addr.h"
#include "jni_env_wrapper.h"
#include "xassert.h"

// The vector's size is the array's length; callers hand that count on with the
// vector's data. The region call is made also for an empty array.
inline std::vector<jbyte> byteArrayToVector(JNIEnvWrapper& env, jbyteArray array) {
  std::vector<jbyte> bytes;
  const jsize len = env.GetArrayLength(array);
  bytes.resize(static_cast<std::size_t>(len));
  env.GetByteArrayRegion(array, 0, len, addr(bytes));
  return bytes;
}

// A new Java byte[] holding the vector's bytes; an empty vector gives an empty
// array. Null means the VM could not allocate, and its exception (normally an
// OutOfMemoryError) stays pending for the Java caller.
inline jbyteArray vectorToByteArray(JNIEnvWrapper& env, std::vector<unsigned char>& bytes) {
  const auto n = static_cast<jsize>(bytes.size());
  jbyteArray array = env.NewByteArray(n);
  if (env.ExceptionCheck() != JNI_FALSE) {
    return nullptr;
  }
  // The library's bytes, read as jbyte over the same storage.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  env.SetByteArrayRegion(array, 0, n, reinterpret_cast<const jbyte*>(addr(bytes)));
  return array;
}

// The string's modified UTF-8 bytes followed by a NUL, so the vector's data is
// a terminated text of GetStringUTFLength bytes. U+0000 arrives as 0xC0 0x80,
// so the only zero byte is the last.
inline std::vector<char> stringToUTFBytes(JNIEnvWrapper& env, jstring string) {
  std::vector<char> text;
  env.requireNoPendingException();
  JNIEnv* const jenv = env.unchecked();
  // The region call counts UTF-16 units, the buffer is sized in UTF-8 bytes.
  const jsize charLen = jenv->GetStringLength(string);
  const jsize utfLen = jenv->GetStringUTFLength(string);
  // JDK 17 builds from before the VM clamped this length wrap to a negative
  // value past 2^31 bytes; a length that no vector can hold with its NUL would
  // otherwise end the process in std::terminate, unlogged.
  if (utfLen < 0 || static_cast<std::size_t>(utfLen) >= text.max_size()) {
    xassert::die(JNIEnvWrapper::kUnexpectedReturn);
  }
  // One byte more than the text: the VM writes a terminating NUL after it.
  text.resize(static_cast<std::size_t>(utfLen) + 1);
  jenv->GetStringUTFRegion(string, 0, charLen, addr(text));
  env.requireNoPendingException();
  return text;
}
