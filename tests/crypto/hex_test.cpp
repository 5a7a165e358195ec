#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"

namespace {

using Bytes = std::vector<unsigned char>;

std::string hexOf(const Bytes& bytes) {
  std::vector<char> text;
  EXPECT_TRUE(VSHex::bin2hex(bytes.data(), static_cast<unsigned int>(bytes.size()), &text));
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\0') << "text must end in a zero byte inside the vector";
  return std::string(text.data());
}

TEST(Bin2Hex, EveryByteValueInLowerCase) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(i));
  std::vector<char> text;
  ASSERT_TRUE(VSHex::bin2hex(all.data(), 256, &text));
  ASSERT_EQ(text.size(), 513U);
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(text[2 * static_cast<size_t>(i)], kDigits[i >> 4]) << i;
    EXPECT_EQ(text[2 * static_cast<size_t>(i) + 1], kDigits[i & 15]) << i;
  }
  EXPECT_EQ(text[512], '\0');
}

TEST(Bin2Hex, SmallCases) {
  EXPECT_EQ(hexOf({}), "");
  EXPECT_EQ(hexOf({0x00}), "00");
  EXPECT_EQ(hexOf({0xde, 0xad, 0xBE, 0xef, 0x01}), "deadbeef01");
}

TEST(Bin2Hex, EmptyInputStillGivesTheTerminator) {
  static const unsigned char kDummy = 0x7f;
  std::vector<char> text;
  ASSERT_TRUE(VSHex::bin2hex(&kDummy, 0, &text));
  ASSERT_EQ(text.size(), 1U);
  EXPECT_EQ(text[0], '\0');
}

TEST(Hex2Bin, EveryByteValueInBothCasesRoundTrips) {
  for (int i = 0; i < 256; ++i) {
    for (bool upper : {false, true}) {
      char text[3];
      snprintf(text, sizeof text, upper ? "%02X" : "%02x", i);
      Bytes out;
      ASSERT_TRUE(VSHex::hex2bin(text, &out)) << text;
      ASSERT_EQ(out, Bytes{static_cast<unsigned char>(i)}) << text;
    }
  }
}

TEST(Hex2Bin, MixedCaseAndLength) {
  Bytes out;
  ASSERT_TRUE(VSHex::hex2bin("DeAdbEeF00ff", &out));
  EXPECT_EQ(out, (Bytes{0xde, 0xad, 0xbe, 0xef, 0x00, 0xff}));
}

TEST(Hex2Bin, EmptyTextGivesNoBytes) {
  Bytes out;
  EXPECT_TRUE(VSHex::hex2bin("", &out));
  EXPECT_TRUE(out.empty());
}

TEST(Hex2Bin, RoundTripOfBin2Hex) {
  Bytes in;
  for (int i = 0; i < 1000; ++i) in.push_back(static_cast<unsigned char>(i * 37 + 11));
  Bytes out;
  ASSERT_TRUE(VSHex::hex2bin(hexOf(in).c_str(), &out));
  EXPECT_EQ(out, in);
}

struct Rejected {
  const char* name;
  const char* text;
};

class Hex2BinRejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(Hex2BinRejects, Text) {
  Bytes out;
  EXPECT_FALSE(VSHex::hex2bin(GetParam().text, &out)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Hex2BinRejects,
    ::testing::Values(
        Rejected{"odd_one", "a"}, Rejected{"odd_three", "abc"}, Rejected{"odd_long", "0011223"},
        Rejected{"leading_blank", " 00"}, Rejected{"trailing_blank", "00 "},
        Rejected{"inner_blank", "00 11"}, Rejected{"tab", "0\t"}, Rejected{"newline", "00\n0"},
        Rejected{"prefix_0x", "0x00"}, Rejected{"prefix_0X", "0X0a"}, Rejected{"plus", "+1"},
        Rejected{"minus", "-1"}, Rejected{"g", "0g"}, Rejected{"G", "G0"},
        Rejected{"colon_after_9", "9:"}, Rejected{"at_before_A", "@A"},
        Rejected{"backtick_before_a", "`a"}, Rejected{"slash_before_0", "/0"},
        Rejected{"bracket_after_F", "F["}, Rejected{"e_acute_utf8", "\xc3\xa9"},
        Rejected{"modified_utf8_nul", "\xc0\x80"}, Rejected{"high_after_valid", "00\xff\xff"},
        Rejected{"fullwidth_digit", "\xef\xbc\x90\xef\xbc\x90"}),
    [](const ::testing::TestParamInfo<Rejected>& row) { return row.param.name; });

// Every byte that is not a hex digit is refused in either position.
TEST(Hex2Bin, EveryNonDigitByteIsRefusedInBothPositions) {
  const std::string digits = "0123456789abcdefABCDEF";
  for (int c = 1; c < 256; ++c) {
    if (digits.find(static_cast<char>(c)) != std::string::npos) continue;
    const char ch = static_cast<char>(c);
    const std::string first = std::string(1, ch) + "0";
    const std::string second = std::string("0") + ch;
    Bytes out;
    EXPECT_FALSE(VSHex::hex2bin(first.c_str(), &out)) << c;
    EXPECT_FALSE(VSHex::hex2bin(second.c_str(), &out)) << c;
  }
}

}  // namespace
