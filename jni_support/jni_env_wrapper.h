// The calling thread's JNIEnv*, wrapped so that every JNI call is a checked
// call: no call starts while an exception is pending, and each result is held
// to the operation's throw and return expectations. A broken expectation ends
// the process through xassert::die.
//
//   JNIEnvWrapper env(jenv);
//   jsize n = env.GetArrayLength(j_array);  // never negative, nothing pending
//   jbyteArray out = env.NewByteArray(n);   // null only with an exception pending
#pragma once

#include <jni.h>

#include <type_traits>

#include "xassert.h"

class JNIEnvWrapper {
 public:
  static constexpr const char kUnexpectedException[] = "Unexpected exception. ";
  static constexpr const char kUnexpectedReturn[] = "Unexpected return value with no exception. ";

  explicit JNIEnvWrapper(JNIEnv* env) : env_(env) {}
  ~JNIEnvWrapper() = default;
  JNIEnvWrapper(const JNIEnvWrapper&) = delete;
  JNIEnvWrapper& operator=(const JNIEnvWrapper&) = delete;

  // Throw expectations: may an exception be pending once the call returned?
  static bool TE_NO_THROW(JNIEnv* env) { return env->ExceptionCheck() == JNI_FALSE; }
  static bool TE_THROW(JNIEnv* /*env*/) { return true; }

  // Return expectations: is the call's result acceptable?
  static bool RE_NO_EXPECTATION(void* /*result*/) { return true; }
  template <typename T>
  static bool RE_NOT_NEGTIVE(T value) {
    return value >= 0;
  }
  template <typename T>
  static bool RE_NON_NULL(T value) {
    return value != nullptr;
  }
  static bool RE_ZERO(jint value) { return value == 0; }

 private:
  // The checked call. Slot names the JNI function in the function table.
  template <auto Slot, bool (*Throw)(JNIEnv*), auto Return, typename... Args>
  auto call(Args... args) {
    requireNoPendingException();
    if constexpr (std::is_void_v<decltype((env_->functions->*Slot)(env_, args...))>) {
      (env_->functions->*Slot)(env_, args...);
      testThrow<Throw>();
      testReturn<Return>(nullptr);
    } else {
      auto result = (env_->functions->*Slot)(env_, args...);
      testThrow<Throw>();
      testReturn<Return>(result);
      return result;
    }
  }

  template <bool (*Throw)(JNIEnv*)>
  void testThrow() {
    if (!Throw(env_)) {
      xassert::die(kUnexpectedException);
    }
  }

  // A rejected result is acceptable only while the VM has an exception to
  // explain it; the caller then hands the result on with the exception pending.
  template <auto Return, typename R>
  void testReturn(R result) {
    if (!Return(result) && env_->ExceptionCheck() == JNI_FALSE) {
      xassert::die(kUnexpectedReturn);
    }
  }

 public:
  // The wrapped operations, one line each: the JNI function and its two
  // expectations.
  jsize GetArrayLength(jarray array) {
    return call<&JNINativeInterface_::GetArrayLength, TE_NO_THROW, RE_NOT_NEGTIVE<int>>(array);
  }
  void GetByteArrayRegion(jbyteArray array, jsize start, jsize len, jbyte* buf) {
    call<&JNINativeInterface_::GetByteArrayRegion, TE_NO_THROW, RE_NO_EXPECTATION>(array, start,
                                                                                   len, buf);
  }
  void SetBooleanArrayRegion(jbooleanArray array, jsize start, jsize len, const jboolean* buf) {
    call<&JNINativeInterface_::SetBooleanArrayRegion, TE_NO_THROW, RE_NO_EXPECTATION>(array, start,
                                                                                      len, buf);
  }
  jbyteArray NewByteArray(jsize length) {
    return call<&JNINativeInterface_::NewByteArray, TE_THROW, RE_NON_NULL<jbyteArray>>(length);
  }
  void SetByteArrayRegion(jbyteArray array, jsize start, jsize len, const jbyte* buf) {
    call<&JNINativeInterface_::SetByteArrayRegion, TE_NO_THROW, RE_NO_EXPECTATION>(array, start,
                                                                                   len, buf);
  }
  jstring NewStringUTF(const char* text) {
    return call<&JNINativeInterface_::NewStringUTF, TE_THROW, RE_NON_NULL<jstring>>(text);
  }
  // For a native that raises an exception of its own: a class the VM cannot
  // load, or a throw it cannot make, leaves the VM's own exception instead.
  jclass FindClass(const char* name) {
    return call<&JNINativeInterface_::FindClass, TE_THROW, RE_NON_NULL<jclass>>(name);
  }
  jint ThrowNew(jclass clazz, const char* message) {
    return call<&JNINativeInterface_::ThrowNew, TE_THROW, RE_ZERO>(clazz, message);
  }

  // Unchecked: the answer itself is what the caller wants to know.
  jboolean ExceptionCheck() { return env_->ExceptionCheck(); }

  // The pre-check of every checked call, also used on its own around the
  // unchecked string calls of stringToUTFBytes.
  void requireNoPendingException() {
    if (env_->ExceptionCheck() != JNI_FALSE) {
      xassert::die(kUnexpectedException);
    }
  }

  // The bare environment, for the three string calls of stringToUTFBytes that
  // run outside the checked call (one throw test after them covers all three).
  [[nodiscard]] JNIEnv* unchecked() const { return env_; }

 private:
  JNIEnv* const env_;
};
