/*
 * Replaces the global allocation operators with malloc and free, so that each delete first
 * compares the block's address with a table of watches and records whether the watched bytes were
 * zero, then frees the memory. watch returns an entry's table index as its id, and state reads the
 * verdict back through it. A spin lock guards the table, while a separate count of open watches
 * lets a delete skip the lock when there are none. The nothrow forms can also be told to answer
 * null from a given size up.
 */
#include "heap_watch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace HeapWatch {

namespace {

struct Entry {
  const unsigned char* p;
  std::size_t n;
  State state;
};

// A fixed table: the hooks below run inside operator delete and must not
// allocate. Watches are few per test, so a linear scan is cheap enough.
constexpr int kEntries = 512;
Entry entries[kEntries];
// Only clear gives entries back, so the limit of 512 counts watches whose block is already freed
// as well.
int used = 0;
std::atomic<int> watching{0};
std::atomic<std::size_t> refusedFrom{0};
std::atomic_flag lock = ATOMIC_FLAG_INIT;

class Guard {
 public:
  Guard() {
    while (lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Guard() { lock.clear(std::memory_order_release); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

void inspect(void* block) {
  if (block == nullptr || watching.load(std::memory_order_acquire) == 0) {
    return;
  }
  const Guard guard;
  for (int i = 0; i < used; ++i) {
    Entry& e = entries[i];
    // An entry that has seen its free is passed over, so a later block at the same address cannot
    // change its verdict. The scan goes on after a match because two watches may share one block.
    if (e.state == State::NotFreed && e.p == block) {
      bool zero = true;
      for (std::size_t k = 0; k < e.n; ++k) {
        zero = zero && e.p[k] == 0;
      }
      e.state = zero ? State::FreedWiped : State::FreedNotWiped;
      watching.fetch_sub(1, std::memory_order_release);
    }
  }
}

void* allocate(std::size_t n) {
  // malloc may answer null for zero bytes, but operator new must not, hence the one byte.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) {
    std::abort();
  }
  return p;
}

void* allocateUnlessRefused(std::size_t n) {
  const std::size_t from = refusedFrom.load(std::memory_order_relaxed);
  // With a limit of 4096, a request for 4095 bytes goes through and one for 4096 gets null.
  if (from != 0 && n >= from) {
    return nullptr;
  }
  return std::malloc(n == 0 ? 1 : n);
}

void release(void* p) {
  inspect(p);
  std::free(p);
}

}  // namespace

Id watch(const void* p, std::size_t n) {
  if (p == nullptr || n == 0) {
    return kNone;
  }
  const Guard guard;
  if (used == kEntries) {
    return kNone;
  }
  entries[used] = Entry{static_cast<const unsigned char*>(p), n, State::NotFreed};
  watching.fetch_add(1, std::memory_order_release);
  return used++;
}

State state(Id id) {
  const Guard guard;
  // kNone is negative, so the id of a refused watch reads as Unknown.
  if (id < 0 || id >= used) {
    return State::Unknown;
  }
  return entries[id].state;
}

void clear() {
  const Guard guard;
  used = 0;
  watching.store(0, std::memory_order_release);
}

void refuseNothrowFrom(std::size_t size) { refusedFrom.store(size, std::memory_order_relaxed); }

const char* stateName(State s) {
  switch (s) {
    case State::NotFreed:
      return "NotFreed";
    case State::FreedWiped:
      return "FreedWiped";
    case State::FreedNotWiped:
      return "FreedNotWiped";
    case State::Unknown:
      return "Unknown";
  }
  return "?";
}

}  // namespace HeapWatch

// The replacement allocation functions: plain malloc/free (which a sanitizer
// still intercepts), with a look at watched blocks on the way out.
void* operator new(std::size_t n) { return HeapWatch::allocate(n); }
void* operator new[](std::size_t n) { return HeapWatch::allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t& /*tag*/) noexcept {
  return HeapWatch::allocateUnlessRefused(n);
}
void* operator new[](std::size_t n, const std::nothrow_t& /*tag*/) noexcept {
  return HeapWatch::allocateUnlessRefused(n);
}
void operator delete(void* p) noexcept { HeapWatch::release(p); }
void operator delete[](void* p) noexcept { HeapWatch::release(p); }
void operator delete(void* p, std::size_t /*n*/) noexcept { HeapWatch::release(p); }
void operator delete[](void* p, std::size_t /*n*/) noexcept { HeapWatch::release(p); }
void operator delete(void* p, const std::nothrow_t& /*tag*/) noexcept { HeapWatch::release(p); }
void operator delete[](void* p, const std::nothrow_t& /*tag*/) noexcept { HeapWatch::release(p); }
