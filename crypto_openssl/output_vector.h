// Output vectors grown without the throwing allocation. Built without
// exceptions, a vector that cannot grow ends the process in std::terminate;
// here an output that cannot be held is a failed operation, and the vector
// stays as it was.
//
//   if (!vs_out::resize(text, 2 * std::size_t{length} + 1)) return false;
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace vs_out {

// Takes a block of exactly size bytes from malloc and holds it for the calling
// thread's next operator new of that size; false when malloc has none.
bool offer(std::size_t size);
// Frees the held block if no allocation took it.
void withdraw();
// For the library's operator new: the held block when size matches, else null.
void* takeOffered(std::size_t size);

// Gives *out n elements, new ones zero, or answers false and leaves it
// unchanged when n is past what the vector can count or the heap can give.
template <typename T>
[[nodiscard]] bool resize(std::vector<T>* out, std::size_t n) {
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                "an offered block has malloc's alignment");
  if (n > out->capacity()) {
    // Tested before any size is computed: n * sizeof(T) must not wrap.
    if (n > out->max_size()) return false;
    if (!offer(n * sizeof(T))) return false;
    // reserve asks for exactly n elements, which is the block on offer.
    out->reserve(n);
    withdraw();
  }
  out->resize(n);
  return true;
}

}  // namespace vs_out
