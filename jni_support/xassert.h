// The fatal assertion. A JNI call that breaks its expectation leaves the VM in
// a state the native cannot reason about, so the process ends here, after the
// message has reached both logs.
//
//   if (!expectation) xassert::die("Unexpected exception. ");
//   // nothing after the call: die never returns
#pragma once

#include <android/log.h>
#include <cutils/klog.h>

#include <cstdlib>

namespace xassert {

[[noreturn]] inline void die(const char* message) {
  if (message != nullptr) {
    klog_write(KLOG_ERROR_LEVEL, "xassert::die: %s. ", message);
    __android_log_print(ANDROID_LOG_FATAL, "xassert::die", "%s", message);
  }
  std::abort();
}

}  // namespace xassert
