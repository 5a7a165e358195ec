#include "refusing_heap.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace refusing_heap {

namespace {
std::atomic<bool> refusing{false};
}  // namespace

void refuse(bool on) { refusing = on; }

}  // namespace refusing_heap

void* operator new(std::size_t size) {
  if (refusing_heap::refusing) throw std::bad_alloc();
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  void* const block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
// The library makes its key objects with this form, and frees them with the
// plain delete below: both must be this file's.
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  if (refusing_heap::refusing) return nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  return std::malloc(size == 0 ? 1 : size);
}
// NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
void operator delete(void* block) noexcept { std::free(block); }
// NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }
