// A stand-in for the provider's JNI library, built once clean and once with
// each of the faults that only a check of its own export list catches: a
// native of its own left out, and one of the facade's exported beside its own.
#include <android/log.h>
#include <cutils/klog.h>
#include <jni.h>

#define FX_NATIVE(method) \
  extern "C" JNIEXPORT void JNICALL Java_com_quenvar_trovelis_provider_NativeSignatures_##method()

namespace {

__attribute__((noinline)) void touch() {
  __android_log_print(ANDROID_LOG_ERROR, "fixture", "unused");
  klog_write(3, "unused");
}

}  // namespace

FX_NATIVE(ecdsaVerifyNative) { touch(); }
FX_NATIVE(dsaSignNative) {}
FX_NATIVE(isValidECX509Bytes) {}
#ifndef FX_MISSING
FX_NATIVE(isValidDSAPKCS8Bytes) {}
#endif

#ifdef FX_FACADE
extern "C" JNIEXPORT void JNICALL Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex() {}
#endif
