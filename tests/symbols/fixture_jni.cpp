// A stand-in for the JNI library, built once clean and once with each of the
// faults that the ELF checks exist to catch. Its natives are those that javac
// declares for libveilsmith_jni.so (natives_list.h), each with its own signature.
#include <android/log.h>
#include <cutils/klog.h>
#include <jni.h>

#include <vector>  // IWYU pragma: keep

#include "natives_list.h"

namespace VSDSA {
int fixtureMissing();
}

namespace {

__attribute__((noinline)) int touch() {
  __android_log_print(ANDROID_LOG_ERROR, "fixture", "unused");
  klog_write(3, "unused");
#ifdef FX_WANTS_MISSING
  return VSDSA::fixtureMissing();
#else
  return 0;
#endif
}

}  // namespace

#ifdef FX_STD
// Members of a std:: template keep the default visibility of namespace std,
// even under -fvisibility=hidden.
template class std::vector<int>;
#endif

// The declarations in natives_list.h carry JNIEXPORT; a version script hides
// one of these in the fixture that misses an export.
#define FX_NATIVE(result, symbol, parameters) \
  result JNICALL symbol parameters {          \
    touch();                                  \
    return result();                          \
  }
extern "C" {
VEILSMITH_NATIVES_OF_libveilsmith_jni(FX_NATIVE)
}

#ifdef FX_ONLOAD
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* /*vm*/, void* /*reserved*/) {
  return JNI_VERSION_1_6;
}
#endif
