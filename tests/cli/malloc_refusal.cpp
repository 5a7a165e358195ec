// Preloaded into the tool's VM by cli_errors: malloc refuses every block of
// 64 MiB or more, as a machine out of memory would, so that a native's copy of
// a larger input fails and the natives take their fatal path. The VM's own
// blocks are far smaller, and its heap is not malloc's.
#include <cerrno>
#include <cstddef>

// glibc's allocator under its own name, which the preloaded malloc forwards to.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) {
  constexpr std::size_t kRefusedFrom = std::size_t{64} << 20U;
  if (size >= kRefusedFrom) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
