// The first use of addr's dummies. This program has its own operator new[] to
// see each zero-length array allocation; every test uses instantiations that
// nothing else in the process touches (a distinct allocator type each), so its
// first call really is the first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "jni_support/addr.h"

namespace {

std::atomic<int> zeroLengthArrays{0};
std::atomic<void*> lastZeroLengthArray{nullptr};

}  // namespace

void* operator new[](std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) {
    std::abort();
  }
  if (n == 0) {
    lastZeroLengthArray.store(p);
    zeroLengthArrays.fetch_add(1);
  }
  return p;
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*n*/) noexcept { std::free(p); }

namespace {

// A fresh instantiation of addr for each Tag.
template <typename T, int Tag>
struct TaggedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = TaggedAllocator<U, Tag>;
  };
  TaggedAllocator() = default;
  template <typename U>
  explicit TaggedAllocator(const TaggedAllocator<U, Tag>& /*other*/) {}
};

TEST(AddrFirstUse, DummyIsMadeAtTheFirstCallEvenForANonEmptyVector) {
  std::vector<char, TaggedAllocator<char, 1>> full{'x'};
  const int before = zeroLengthArrays.load();
  EXPECT_EQ(addr(full), full.data());
  ASSERT_EQ(zeroLengthArrays.load(), before + 1);
  void* made = lastZeroLengthArray.load();

  std::vector<char, TaggedAllocator<char, 1>> empty;
  EXPECT_EQ(static_cast<void*>(addr(empty)), made);
  EXPECT_EQ(zeroLengthArrays.load(), before + 1);
}

TEST(AddrFirstUse, EachStandardElementTypeMakesItsOwnDummyOnce) {
  const int before = zeroLengthArrays.load();
  std::vector<signed char> s;
  std::vector<unsigned char> u;
  std::vector<char> c;
  void* ps = addr(s);
  void* pu = addr(u);
  void* pc = addr(c);
  addr(s);
  addr(u);
  addr(c);
  EXPECT_EQ(zeroLengthArrays.load(), before + 3);
  EXPECT_NE(ps, pu);
  EXPECT_NE(ps, pc);
  EXPECT_NE(pu, pc);
}

// Threads released together race on the first call; all must see one dummy
// and exactly one must have been made.
template <int Tag>
void raceOnFirstUse() {
  constexpr int kThreads = 8;
  using Vec = std::vector<unsigned char, TaggedAllocator<unsigned char, Tag>>;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  void* seen[kThreads] = {};
  const int before = zeroLengthArrays.load();
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      Vec v;
      ready.fetch_add(1);
      // Yielding, so that on a machine with fewer cores than threads the
      // waiters leave the CPU to the threads not yet started.
      while (!go.load()) {
        std::this_thread::yield();
      }
      seen[i] = addr(v);
    });
  }
  while (ready.load() != kThreads) {
    std::this_thread::yield();
  }
  go.store(true);
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(zeroLengthArrays.load(), before + 1) << "tag " << Tag;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_NE(seen[i], nullptr);
    EXPECT_EQ(seen[i], seen[0]) << "thread " << i << ", tag " << Tag;
  }
}

template <int... Tags>
void raceEach(std::integer_sequence<int, Tags...> /*tags*/) {
  (raceOnFirstUse<100 + Tags>(), ...);
}

TEST(AddrFirstUse, ConcurrentFirstUseMakesOneDummy) {
  raceEach(std::make_integer_sequence<int, 16>{});
}

}  // namespace
