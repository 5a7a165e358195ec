// The allocation functions of this library. Built without exceptions, a
// vector that cannot grow would reach the standard library's operator new and
// end the VM through std::terminate, with nothing in either log. Here it ends
// through the one fatal path instead, with the cause named, the way the
// platform's own allocator ends a process that is out of memory.
//
// The version script keeps them local, so they serve only the natives' own
// code: the VM and the crypto library keep their allocator. The blocks come
// from malloc and go back to free, as the standard library's do, so a vector
// may end on either side of the library boundary. The nothrow forms, which
// nothing here calls, stay the standard library's.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "heap/large_blocks.h"
#include "jni_support/xassert.h"

namespace {

constexpr const char kOutOfMemory[] = "Out of memory. ";

void* allocateOrDie(std::size_t size) {
  void* const block = large_blocks::allocate(size);
  if (block == nullptr) {
    xassert::die(kOutOfMemory);
  }
  return block;
}

void* allocateOrDie(std::size_t size, std::align_val_t alignment) {
  const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  void* block = nullptr;
  if (posix_memalign(&block, align, size == 0 ? 1 : size) != 0) {
    xassert::die(kOutOfMemory);
  }
  return block;
}

void release(void* block) noexcept {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrDie(size); }
void* operator new[](std::size_t size) { return allocateOrDie(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateOrDie(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateOrDie(size, alignment);
}

void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete(void* block, std::align_val_t /*alignment*/) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t /*alignment*/) noexcept { release(block); }
void operator delete(void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  release(block);
}
void operator delete[](void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept {
  release(block);
}
