// The facade's copy of a Java byte[]: a vector that byteArrayToVector fills.
// A native heap that cannot hold it ends the process through the library's
// operator new (native_heap.cpp), so ok() is always true. A secret copy (the
// bytes of a key) is wiped before its storage goes back; the others are left
// as they are. HeapCopies names the two for the shapes of native_shapes.h;
// the provider's copies that throw instead are provider_jni/array_copy.h.
//
//   const HeapCopy<Secrecy::kSecret> key(env, j_key);
//   lib(key.bytes(), key.length());
#pragma once

#include <jni.h>

#include <cstddef>
#include <vector>

#include "jni_env_wrapper.h"
#include "library_bytes.h"
#include "marshalling.h"
#include "secure_wipe.h"

enum class Secrecy { kPublic, kSecret };

template <Secrecy kSecrecy>
class HeapCopy {
 public:
  HeapCopy(JNIEnvWrapper& env, jbyteArray array)
      : copy_(byteArrayToVector(env, array)), bytes_(libraryBytes(copy_)) {}
  ~HeapCopy() {
    if constexpr (kSecrecy == Secrecy::kSecret) {
      secureWipe(copy_.data(), copy_.size());
    }
  }
  HeapCopy(const HeapCopy&) = delete;
  HeapCopy& operator=(const HeapCopy&) = delete;

  // The heap held the copy, or the process is gone.
  [[nodiscard]] static constexpr bool ok() { return true; }
  [[nodiscard]] const unsigned char* bytes() const { return bytes_; }
  [[nodiscard]] unsigned int length() const { return libraryLength(copy_); }

 private:
  std::vector<jbyte> copy_;
  const unsigned char* const bytes_;
};

struct HeapCopies {
  using Public = HeapCopy<Secrecy::kPublic>;
  using Secret = HeapCopy<Secrecy::kSecret>;
};
