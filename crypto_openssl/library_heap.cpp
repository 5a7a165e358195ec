// The library's operator new, the one that its vectors grow through. An
// output vector takes the block that vs_out::resize has already got from
// malloc, so an output too big for the heap is a failed operation, not a
// std::bad_alloc that nothing can catch. The version script keeps these
// local to the library; the blocks come from malloc and go back to free, as
// the standard library's do, so a vector may end in the caller.
#include <cstddef>
#include <cstdlib>
#include <new>

#include "crypto_openssl/output_vector.h"

void* operator new(std::size_t size) {
  void* block = vs_out::takeOffered(size);
  if (block == nullptr) {
    // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
    block = std::malloc(size == 0 ? 1 : size);
  }
  // Every vector that the library grows by an amount that a caller controls
  // goes through vs_out::resize; a small block refused here leaves the library
  // nothing to answer with, and it ends as the standard operator new would.
  if (block == nullptr) std::abort();
  return block;
}

// NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
void operator delete(void* block) noexcept { std::free(block); }
// NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
void operator delete(void* block, std::size_t /*size*/) noexcept { std::free(block); }
