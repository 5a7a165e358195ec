// A stand-in for the JNI library, built once clean and once with each of the
// faults that the ELF checks exist to catch.
#include <android/log.h>
#include <cutils/klog.h>
#include <jni.h>

#include <vector>  // IWYU pragma: keep

#define FX_NATIVE(cls, method) \
  extern "C" JNIEXPORT void JNICALL Java_com_quenvar_trovelis_common_veilsmith_##cls##_##method()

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

FX_NATIVE(VSDSA, dsaVerifyNative) { touch(); }
FX_NATIVE(VSECC, ecdsaSignNative) {}
FX_NATIVE(VSECCPrivateKey, isValidPKCS8Bytes) {}
FX_NATIVE(VSDSAPublicKey, isValidX509Bytes) {}
FX_NATIVE(VSAsymKeyFactory, getPublicKeyType) {}
FX_NATIVE(VSAsymKeyFactory, getPrivateKeyType) {}
FX_NATIVE(VSHex, bin2hex) {}
#ifndef FX_MISSING
FX_NATIVE(VSHex, hex2bin) {}
#endif

#ifdef FX_ONLOAD
extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* /*vm*/, void* /*reserved*/) {
  return JNI_VERSION_1_6;
}
#endif
