// A stand-in for the provider's JNI library, built once clean and once with
// each of the faults that only a check of its own export list catches: a
// native of its own left out (by a version script), and the facade's natives
// exported beside its own. Its natives are those that javac declares for
// libveilsmith_provider_jni.so (natives_list.h), each with its own signature.
#include <android/log.h>
#include <cutils/klog.h>
#include <jni.h>

#include "natives_list.h"

namespace {

__attribute__((noinline)) void touch() {
  __android_log_print(ANDROID_LOG_ERROR, "fixture", "unused");
  klog_write(3, "unused");
}

}  // namespace

#define FX_NATIVE(result, symbol, parameters) \
  result JNICALL symbol parameters {          \
    touch();                                  \
    return result();                          \
  }
extern "C" {
VEILSMITH_NATIVES_OF_libveilsmith_provider_jni(FX_NATIVE)
}
#ifdef FX_FACADE
extern "C" {
VEILSMITH_NATIVES_OF_libveilsmith_jni(FX_NATIVE)
}
#endif
