// Helpers shared by the natives: where copied Java bytes meet the crypto
// library, and the one way the natives write an error line.
#pragma once

#include <android/log.h>
#include <jni.h>

#include <vector>

#include "jni_support/addr.h"

// The library reads a jbyte copy as unsigned bytes over the same storage.
inline const unsigned char* libraryBytes(std::vector<jbyte>& v) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return reinterpret_cast<const unsigned char*>(addr(v));
}

// The element count that GetArrayLength gave, so it fits in a jsize.
inline unsigned int libraryLength(const std::vector<jbyte>& v) {
  return static_cast<unsigned int>(v.size());
}

// Each message is a constant without conversions, written whole as the format.
template <std::size_t N>
inline void logError(const char* tag, const char (&message)[N]) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  __android_log_print(ANDROID_LOG_ERROR, tag, message);
#pragma GCC diagnostic pop
}
