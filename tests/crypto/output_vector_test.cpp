// Outputs that the library cannot hold: a size past what a vector can count is
// refused before anything is allocated, and one that the heap cannot give
// (a child with its address space capped) fails the operation with the vector
// as it was, where the standard allocation would end the process.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/output_vector.h"
#include "tests/fakes/address_space.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

template <typename T>
void expectRefusedUntouched(std::size_t n) {
  std::vector<T> v;
  EXPECT_FALSE(vs_out::resize(&v, n)) << n;
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.capacity(), 0U);
}

TEST(OutputVector, PastWhatTheVectorCanCountIsRefusedBeforeAllocating) {
  // On 32 bits max_size() + 1 is 2^31 bytes, which malloc may well give: only
  // the guard keeps the vector from its length_error.
  for (const std::size_t n : {std::vector<char>().max_size() + 1, SIZE_MAX}) {
    expectRefusedUntouched<char>(n);
    expectRefusedUntouched<unsigned char>(n);
  }
}

TEST(OutputVector, GrowsToZeroedElementsAndShrinksWithoutAsking) {
  std::vector<unsigned char> v;
  ASSERT_TRUE(vs_out::resize(&v, 4096));
  EXPECT_EQ(v.size(), 4096U);
  EXPECT_EQ(v.capacity(), 4096U);
  EXPECT_EQ(std::vector<unsigned char>(4096, 0), v);
  v[0] = 7;
  ASSERT_TRUE(vs_out::resize(&v, 1));
  EXPECT_EQ(v, std::vector<unsigned char>{7});
  ASSERT_TRUE(vs_out::resize(&v, 0));
  EXPECT_TRUE(v.empty());
}

// The hex text of 2^30 bytes or more is 2^31 characters or more: past a
// vector<char> on 32 bits, and past any Java String on every word size. The
// byte pointer covers one byte: the guard answers before a byte is read.
TEST(Bin2HexLimits, TextPastWhatAVectorCanCountIsRefused) {
  if (std::uint64_t{std::vector<char>().max_size()} >= 2 * std::uint64_t{UINT32_MAX} + 1) {
    GTEST_SKIP() << "every unsigned int length fits a vector<char> here";
  }
  const unsigned char one = 0xab;
  for (const unsigned int length : {0x40000000U, 0x7FFFFFFFU, 0x80000000U, 0xFFFFFFFFU}) {
    std::vector<char> text;
    EXPECT_FALSE(VSHex::bin2hex(&one, length, &text)) << length;
    EXPECT_TRUE(text.empty()) << length;
  }
}

// The children of the tests below: 0 when the library refused the output and
// then answered a small call, else a line on stderr saying what went wrong.
[[noreturn]] void finish(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "%s\n", problem);
  std::_Exit(problem == nullptr ? 0 : 1);
}

[[noreturn]] void noMemoryForAVector() {
  std::vector<char> v{1, 2, 3};
  bool grown = true;
  {
    const AddressSpaceCap cap(16 * kMiB);
    if (!cap.ok()) finish("no cap on the address space");
    grown = vs_out::resize(&v, 256 * kMiB);
  }
  finish(grown                                 ? "grown beyond the heap"
         : v != std::vector<char>{1, 2, 3}     ? "the vector changed"
         : !vs_out::resize(&v, 256 * kMiB)     ? "no growth once the heap is back"
         : v.size() != 256 * kMiB || v[3] != 0 ? "grown wrong"
                                               : nullptr);
}

// 16 MiB of bytes, a 32 MiB text; 16 MiB of room.
[[noreturn]] void bin2hexBeyondTheHeap() {
  const std::vector<unsigned char> bytes(16 * kMiB, 0x5a);
  std::vector<char> text;
  bool made = true;
  {
    const AddressSpaceCap cap(16 * kMiB);
    if (!cap.ok()) finish("no cap on the address space");
    made = VSHex::bin2hex(bytes.data(), static_cast<unsigned int>(bytes.size()), &text);
  }
  std::vector<char> small;
  const unsigned char two[] = {0x0f, 0xa0};
  finish(made                                               ? "a text beyond the heap"
         : !text.empty()                                    ? "the text vector is not empty"
         : !VSHex::bin2hex(two, 2, &small)                  ? "no text afterwards"
         : std::string(small.data()) != std::string("0fa0") ? "wrong text afterwards"
                                                            : nullptr);
}

// A text of 64 Mi digits, 32 MiB of bytes; 16 MiB of room.
[[noreturn]] void hex2binBeyondTheHeap() {
  const std::string digits(64 * kMiB, '0');
  std::vector<unsigned char> bytes;
  bool made = true;
  {
    const AddressSpaceCap cap(16 * kMiB);
    if (!cap.ok()) finish("no cap on the address space");
    made = VSHex::hex2bin(digits.c_str(), &bytes);
  }
  std::vector<unsigned char> small;
  finish(made                                              ? "bytes beyond the heap"
         : !bytes.empty()                                  ? "the byte vector is not empty"
         : !VSHex::hex2bin("0fA0", &small)                 ? "no bytes afterwards"
         : small != std::vector<unsigned char>{0x0f, 0xa0} ? "wrong bytes afterwards"
                                                           : nullptr);
}

TEST(OutputVectorDeathTest, NoMemoryRefusesAndLeavesTheVectorAsItWas) {
  if (const char* why = AddressSpaceCap::whyNotHere()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(noMemoryForAVector(), ::testing::ExitedWithCode(0), "^$");
}

TEST(OutputVectorDeathTest, Bin2HexOfATextBeyondTheHeapFailsWithTheTextEmpty) {
  if (const char* why = AddressSpaceCap::whyNotHere()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(bin2hexBeyondTheHeap(), ::testing::ExitedWithCode(0), "^$");
}

TEST(OutputVectorDeathTest, Hex2BinOfBytesBeyondTheHeapFailsWithTheBytesEmpty) {
  if (const char* why = AddressSpaceCap::whyNotHere()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(hex2binBeyondTheHeap(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
