// A native copy of a Java byte[] that the native heap may refuse. The facade's
// copies end the process when the heap cannot hold them; the provider's serve
// callers that hand in what they were given, so a copy the heap refuses
// becomes an OutOfMemoryError for the Java caller and the VM goes on. The
// copy is wiped before its storage goes back: for the PKCS#8 keys these are
// private bytes, and wiping every copy keeps one rule.
//
//   ArrayCopy key(env, j_key);
//   if (!key.ok()) return nullptr;  // OutOfMemoryError pending
//   lib(key.bytes(), key.length());
//
// ThrowingCopies names it for the shapes of jni_support/native_shapes.h, for
// public and secret bytes alike.
#pragma once

#include <jni.h>

#include <cstddef>
#include <new>

#include "jni_support/jni_support.h"

class ArrayCopy {
 public:
  static constexpr const char kOutOfMemory[] = "no native memory for a copy of the argument";

  ArrayCopy(JNIEnvWrapper& env, jbyteArray array) : length_(env.GetArrayLength(array)) {
    // One byte at least, so that an empty copy still has a non-null address.
    const std::size_t size = length_ == 0 ? 1 : static_cast<std::size_t>(length_);
    bytes_ = new (std::nothrow) jbyte[size];
    if (bytes_ == nullptr) {
      const jclass error = env.FindClass("java/lang/OutOfMemoryError");
      if (error != nullptr) {
        env.ThrowNew(error, kOutOfMemory);
      }
      return;
    }
    env.GetByteArrayRegion(array, 0, length_, bytes_);
  }
  ~ArrayCopy() {
    if (bytes_ != nullptr) {
      secureWipe(bytes_, static_cast<std::size_t>(length_));
      delete[] bytes_;
    }
  }
  ArrayCopy(const ArrayCopy&) = delete;
  ArrayCopy& operator=(const ArrayCopy&) = delete;

  // False when the heap refused the copy, with the OutOfMemoryError pending.
  [[nodiscard]] bool ok() const { return bytes_ != nullptr; }
  // The library reads the jbyte copy as unsigned bytes over the same storage.
  [[nodiscard]] const unsigned char* bytes() const {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
    return reinterpret_cast<const unsigned char*>(bytes_);
  }
  // The count that GetArrayLength gave, so it fits in a jsize.
  [[nodiscard]] unsigned int length() const { return static_cast<unsigned int>(length_); }

 private:
  const jsize length_;
  jbyte* bytes_ = nullptr;
};

struct ThrowingCopies {
  using Public = ArrayCopy;
  using Secret = ArrayCopy;
};
