#include "crypto_openssl/output_vector.h"

#include <cstddef>
#include <cstdlib>

namespace vs_out {

namespace {

struct Offer {
  void* block;
  std::size_t size;
};

// One per thread: an offer is made and taken within one call of the library.
// Initial-exec, so that the library's every allocation reads it with one
// instruction instead of a call into the loader; its few bytes come out of
// the surplus that glibc keeps for libraries loaded by dlopen.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
thread_local Offer held __attribute__((tls_model("initial-exec"))){nullptr, 0};

}  // namespace

bool offer(std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  void* const block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return false;
  held = Offer{block, size};
  return true;
}

void withdraw() {
  // Left over where the library's own operator new is not linked in (the
  // sanitizer builds); the vector's allocation then came from elsewhere.
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  std::free(held.block);
  held = Offer{nullptr, 0};
}

void* takeOffered(std::size_t size) {
  if (held.block == nullptr || held.size != size) return nullptr;
  void* const block = held.block;
  held = Offer{nullptr, 0};
  return block;
}

}  // namespace vs_out
