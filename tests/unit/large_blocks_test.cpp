// Where big blocks come from. In a 32-bit glibc process a block of half a huge
// page or more lies on whole huge pages up to its nearest huge-page boundary,
// aligned and advised, with a shorter tail left in small pages; smaller blocks,
// and every block elsewhere, are malloc's own. Every block goes back with free.
#include "heap/large_blocks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "address_space.h"
#include "huge_page_advice.h"

namespace {

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = kKiB * kKiB;
constexpr std::size_t kHuge = large_blocks::kHugePage;

struct BlockCase {
  std::size_t size;
  std::size_t advised;  // bytes from the block's start on huge pages, where that is done
};

const BlockCase kBlockCases[] = {
    {0, 0},
    {1, 0},
    {512 * kKiB, 0},
    {kMiB - 1, 0},
    {kMiB, kHuge},  // rounded up: one huge page for half of it
    {kHuge, kHuge},
    {kHuge + 1, kHuge},     // a hex text and its NUL: the NUL in a small page
    {3 * kMiB - 1, kHuge},  // a tail just short of half a huge page
    {3 * kMiB, 2 * kHuge},  // a tail of half a huge page gets one
    {5 * kMiB + 7, 3 * kHuge},
};

bool aligned(const void* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

class LargeBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(LargeBlockTest, LiesWhereItsSizeSays) {
  const BlockCase c = GetParam();
  const std::size_t advised = large_blocks::kHugePagesHere ? c.advised : 0;
  EXPECT_EQ(large_blocks::onHugePages(c.size), advised != 0);
  auto* const block = static_cast<unsigned char*>(large_blocks::allocate(c.size));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(aligned(block, alignof(std::max_align_t)));
  // Every byte asked for is there to write and read back.
  std::memset(block, 0xa5, c.size);
  EXPECT_TRUE(c.size == 0 || (block[0] == 0xa5 && block[c.size - 1] == 0xa5));
  if (advised != 0) {
    EXPECT_TRUE(aligned(block, kHuge));
    EXPECT_TRUE(hugePagesAdvised(block, advised));
  } else if (c.size != 0) {
    EXPECT_FALSE(hugePagesAdvised(block, c.size));
  }
  // A tail short of half a huge page is not advised.
  if (advised != 0 && advised < c.size) {
    EXPECT_FALSE(hugePagesAdvised(block + advised, c.size - advised));
  }
  // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
  std::free(block);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeBlockTest, ::testing::ValuesIn(kBlockCases),
                         [](const ::testing::TestParamInfo<BlockCase>& param) {
                           return std::to_string(param.param.size) + "_bytes";
                         });

// The aligned form takes a huge page more of address space than the block.
// Where that is not left, the block still comes, in malloc's plain form.
[[noreturn]] void allocateWithoutRoomToAlign() {
  int problem = 0;
  {
    const AddressSpaceCap cap(kHuge + kMiB);
    if (!cap.ok()) std::_Exit(2);
    void* const block = large_blocks::allocate(kHuge);
    if (block == nullptr) {
      problem = 3;
    } else {
      std::memset(block, 1, kHuge);
      if (hugePagesAdvised(block, kHuge)) problem = 4;
      // NOLINTNEXTLINE(cppcoreguidelines-no-malloc,hicpp-no-malloc,cppcoreguidelines-owning-memory)
      std::free(block);
    }
    // And a block that no form can hold is null, not a crash.
    if (problem == 0 && large_blocks::allocate(4 * kHuge) != nullptr) problem = 5;
  }
  std::_Exit(problem);
}

TEST(LargeBlockDeathTest, WithoutRoomToAlignTheBlockIsMallocsPlainOne) {
  EXPECT_EXIT(allocateWithoutRoomToAlign(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
