// The allocation functions of this library. Built without exceptions, a
// vector that cannot grow would reach the standard library's operator new and
// end the VM through std::terminate, with nothing in either log. Here it ends
// through the one fatal path instead, with the cause named, the way the
// platform's own allocator ends a process that is out of memory.
//
// The version script keeps them local, so they serve only the natives' own
// code: the VM and the crypto library keep their allocator. The blocks come
// from malloc and go back to free, as the standard library's do, so a vector
// may end on either side of the library boundary. Only the forms that the
// natives' code calls are here (GCC frees with the sized delete, clang with
// the plain one; new[] makes the never-freed dummies of addr), and the two
// delete[] that pair with that new[]; nothing here is over-aligned.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "jni_support/xassert.h"

namespace {

void* allocateOrDie(std::size_t size) {
  // malloc(0) may answer null; a block must not.
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  void* const block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    xassert::die("Out of memory. ");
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

void operator delete(void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t /*size*/) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete[](void* block, std::size_t /*size*/) noexcept { release(block); }
