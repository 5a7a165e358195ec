// The one way a native writes an error line on the Android log. A native
// that writes none hands in a null text, and nothing is written.
//
//   logError(kTag, kNullInput);  // constants beside the native
#pragma once

#include <android/log.h>

// Each message is a constant without conversions, written whole as the format.
inline void logError(const char* tag, const char* message) {
  if (message == nullptr) {
    return;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  __android_log_print(ANDROID_LOG_ERROR, tag, message);
#pragma GCC diagnostic pop
}
