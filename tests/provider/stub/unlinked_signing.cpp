// A stand-in for libveilsmith_provider_jni.so that hands every call on to the real library, found
// at VEILSMITH_REAL_PROVIDER_LIBRARY, except a DSA signature of the one digest below, for which the
// native throws the UnsatisfiedLinkError that a library replaced under the running VM would give.
// The self-test and every other Signature see the real library; only that call sees the error,
// after the provider has become available.
#include <dlfcn.h>
#include <jni.h>

#include <cstring>

namespace {

// SHA-256 of "sign me unlinked": the natives see the digest alone, never the message.
constexpr char kUnlinkedDigest[] =
    "\xea\xf5\x41\xa8\xfb\x4e\x26\xcd\x3d\xb0\xa3\x3a\x30\xd4\x47\xa1"
    "\x84\x52\x8f\x78\x02\x96\x7d\xe0\xab\xed\x87\x56\x7e\x82\x1e\x36";

void* realLibrary() {
  static void* const handle = dlopen(VEILSMITH_REAL_PROVIDER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

void throwUnlinked(JNIEnv* env, const char* what) {
  jclass error = env->FindClass("java/lang/UnsatisfiedLinkError");
  if (error != nullptr) env->ThrowNew(error, what);
}

// The real native of that name called with the same arguments; without it, the error that an
// unbound native gives.
template <typename Result, typename... Args>
Result forward(const char* name, JNIEnv* env, jclass cls, Args... args) {
  using Native = Result (*)(JNIEnv*, jclass, Args...);
  constexpr char kPrefix[] = "Java_com_quenvar_trovelis_provider_NativeSignatures_";
  char symbol[128] = {};
  if (std::strlen(name) < sizeof symbol - sizeof kPrefix) {
    std::strcpy(symbol, kPrefix);
    std::strcat(symbol, name);
  }
  void* const handle = realLibrary();
  const Native native =
      handle != nullptr ? reinterpret_cast<Native>(dlsym(handle, symbol)) : nullptr;
  if (native == nullptr) {
    throwUnlinked(env, name);
    return Result{};
  }
  return native(env, cls, args...);
}

bool isUnlinkedDigest(JNIEnv* env, jbyteArray digest) {
  constexpr jsize length = static_cast<jsize>(sizeof kUnlinkedDigest - 1);
  if (digest == nullptr || env->GetArrayLength(digest) != length) return false;
  jbyte bytes[length];
  env->GetByteArrayRegion(digest, 0, length, bytes);
  return std::memcmp(bytes, kUnlinkedDigest, sizeof bytes) == 0;
}

}  // namespace

#define VEILSMITH_STUB_NATIVE(name) Java_com_quenvar_trovelis_provider_NativeSignatures_##name

extern "C" {

JNIEXPORT jbyteArray JNICALL VEILSMITH_STUB_NATIVE(ecdsaSignDigest)(JNIEnv* env, jclass cls,
                                                                    jbyteArray digest,
                                                                    jbyteArray pkcs8) {
  return forward<jbyteArray>("ecdsaSignDigest", env, cls, digest, pkcs8);
}

JNIEXPORT jboolean JNICALL VEILSMITH_STUB_NATIVE(ecdsaVerifyDigest)(JNIEnv* env, jclass cls,
                                                                    jbyteArray digest,
                                                                    jbyteArray signature,
                                                                    jbyteArray x509,
                                                                    jbooleanArray rst) {
  return forward<jboolean>("ecdsaVerifyDigest", env, cls, digest, signature, x509, rst);
}

JNIEXPORT jbyteArray JNICALL VEILSMITH_STUB_NATIVE(dsaSignDigest)(JNIEnv* env, jclass cls,
                                                                  jbyteArray digest,
                                                                  jbyteArray pkcs8) {
  if (isUnlinkedDigest(env, digest)) {
    throwUnlinked(env, "dsaSignDigest");
    return nullptr;
  }
  return forward<jbyteArray>("dsaSignDigest", env, cls, digest, pkcs8);
}

JNIEXPORT jboolean JNICALL VEILSMITH_STUB_NATIVE(dsaVerifyDigest)(JNIEnv* env, jclass cls,
                                                                  jbyteArray digest,
                                                                  jbyteArray signature,
                                                                  jbyteArray x509,
                                                                  jbooleanArray rst) {
  return forward<jboolean>("dsaVerifyDigest", env, cls, digest, signature, x509, rst);
}

JNIEXPORT jboolean JNICALL VEILSMITH_STUB_NATIVE(isValidECPKCS8Bytes)(JNIEnv* env, jclass cls,
                                                                      jbyteArray bytes) {
  return forward<jboolean>("isValidECPKCS8Bytes", env, cls, bytes);
}

JNIEXPORT jboolean JNICALL VEILSMITH_STUB_NATIVE(isValidECX509Bytes)(JNIEnv* env, jclass cls,
                                                                     jbyteArray bytes) {
  return forward<jboolean>("isValidECX509Bytes", env, cls, bytes);
}

JNIEXPORT jboolean JNICALL VEILSMITH_STUB_NATIVE(isValidDSAPKCS8Bytes)(JNIEnv* env, jclass cls,
                                                                       jbyteArray bytes) {
  return forward<jboolean>("isValidDSAPKCS8Bytes", env, cls, bytes);
}

JNIEXPORT jboolean JNICALL VEILSMITH_STUB_NATIVE(isValidDSAX509Bytes)(JNIEnv* env, jclass cls,
                                                                      jbyteArray bytes) {
  return forward<jboolean>("isValidDSAX509Bytes", env, cls, bytes);
}

JNIEXPORT jstring JNICALL VEILSMITH_STUB_NATIVE(servedCurves)(JNIEnv* env, jclass cls) {
  return forward<jstring>("servedCurves", env, cls);
}

}  // extern "C"
