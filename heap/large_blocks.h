// Where the big blocks of the natives and of the crypto library come from.
//
// glibc in a 32-bit process gives every block over 512 KiB that a thread other
// than the main one asks for (and Java code never runs on the main thread) a
// mapping of its own, made by malloc and unmapped again by free: a thread's
// arena holds no more than 1 MiB there, and the mapping threshold never rises
// above 512 KiB. So each such block is fresh pages, faulted in and cleared by
// the kernel one at a time, on every call that needs it. A block of at least
// half a huge page is therefore taken aligned to a huge page, with whole huge
// pages up to its nearest huge-page boundary marked for transparent huge
// pages: the kernel then faults it in a huge page at a time. It still comes from the malloc family
// and goes back with free, so it may end on either side of the library
// boundary, like any other block.
//
// Elsewhere (64-bit glibc keeps such blocks in its arenas and hands them out
// again; other C libraries have their own ways) the block is plain malloc's.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace large_blocks {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

#if defined(__GLIBC__) && __SIZEOF_POINTER__ == 4
constexpr bool kHugePagesHere = true;
#else
constexpr bool kHugePagesHere = false;
#endif

// Whether a block of size bytes is served from whole huge pages.
constexpr bool onHugePages(std::size_t size) {
  return kHugePagesHere && size >= kHugePage / 2 && size <= SIZE_MAX - kHugePage;
}

// At least size bytes with malloc's alignment, to be freed with free; null
// when the heap has none.
inline void* allocate(std::size_t size) noexcept {
  if (onHugePages(size)) {
    // Whole huge pages up to the nearest boundary: a tail of less than half a
    // huge page stays in small pages, a larger one gets a huge page of its own.
    const std::size_t rest = size % kHugePage;
    const std::size_t huge = rest < kHugePage / 2 ? size - rest : size - rest + kHugePage;
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, huge > size ? huge : size) == 0) {
      // Advice only: where the kernel has no huge pages to give, or takes no
      // advice, the block is served in small pages as before.
      (void)madvise(block, huge, MADV_HUGEPAGE);
      return block;
    }
    // The aligned form needs a huge page more of address space than the
    // block; the plain form may still find room.
  }
  // malloc(0) may answer null; a block must not.
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace large_blocks
