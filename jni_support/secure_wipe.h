// Zeroes a vector's bytes on scope exit, in a way the optimiser cannot drop as
// a dead store. Declared right after the vector it guards, so that it runs
// before the vector gives its storage back.
//
//   std::vector<jbyte> key = byteArrayToVector(env, j_key);
//   const WipeOnExit wipeKey(key);
#pragma once

#include <cstring>
#include <vector>

inline void secureWipe(void* data, std::size_t size) {
  if (size == 0) {
    return;
  }
  std::memset(data, 0, size);
  // The empty asm claims to read the memory, so the memset stays.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

template <typename T>
class WipeOnExit {
 public:
  explicit WipeOnExit(std::vector<T>& v) : v_(v) {}
  ~WipeOnExit() { secureWipe(v_.data(), v_.size() * sizeof(T)); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::vector<T>& v_;
};
