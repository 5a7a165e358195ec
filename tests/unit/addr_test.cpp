// addr in a process where the dummies may already exist; their first use is
// covered by addr_first_use_test.cpp in a process of its own.
#include <gtest/gtest.h>

#include <vector>

#include "jni_support/addr.h"

namespace {

TEST(Addr, EmptyVectorGivesOneStableNonNullDummyPerElementType) {
  std::vector<signed char> s1, s2;
  std::vector<unsigned char> u1, u2;
  std::vector<char> c1, c2;
  EXPECT_NE(addr(s1), nullptr);
  EXPECT_NE(addr(u1), nullptr);
  EXPECT_NE(addr(c1), nullptr);
  EXPECT_EQ(addr(s1), addr(s2));
  EXPECT_EQ(addr(u1), addr(u2));
  EXPECT_EQ(addr(c1), addr(c2));
  const void* s = addr(s1);
  const void* u = addr(u1);
  const void* c = addr(c1);
  EXPECT_NE(s, u);
  EXPECT_NE(s, c);
  EXPECT_NE(u, c);
}

TEST(Addr, NonEmptyVectorGivesItsData) {
  std::vector<unsigned char> v{1, 2, 3};
  EXPECT_EQ(addr(v), v.data());
  std::vector<char> e;
  const char* dummy = addr(e);
  v.clear();
  EXPECT_NE(addr(v), nullptr);
  EXPECT_NE(static_cast<const void*>(addr(v)), static_cast<const void*>(dummy));
}

TEST(Addr, ClearedVectorGivesTheDummyAgain) {
  std::vector<signed char> empty;
  std::vector<signed char> v{1};
  v.clear();
  EXPECT_EQ(addr(v), addr(empty));
}

}  // namespace
