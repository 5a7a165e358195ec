// The one way the library grows an output vector by an amount that a caller
// controls. The library is built with exceptions for this helper alone: an
// output that the heap cannot hold is then a failed operation with the vector
// as it was, where a vector grown without a handler would end the VM in
// std::terminate.
//
//   if (!vs_out::resize(text, 2 * std::size_t{length} + 1)) return false;
#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace vs_out {

// Gives *out n elements, new ones zero, or answers false and leaves it
// unchanged when n is past what the vector can count or the heap can give.
template <typename T>
[[nodiscard]] bool resize(std::vector<T>* out, std::size_t n) noexcept {
  // Past what the vector can count it throws length_error, not bad_alloc; the
  // answer is the same.
  if (n > out->max_size()) return false;
  try {
    out->resize(n);
  } catch (const std::bad_alloc&) {
    // A resize that throws has changed nothing.
    return false;
  }
  return true;
}

}  // namespace vs_out
