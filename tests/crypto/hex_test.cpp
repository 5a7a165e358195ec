#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/hex_codec.h"
#include "test_support.h"

namespace {

using vs_test::Bytes;
using vs_test::Exact;

// The text with its terminator, in a block that ends right after it.
const char* exactText(const std::string& text, std::unique_ptr<Exact>* keep) {
  *keep = std::make_unique<Exact>(text);
  return (*keep)->text();
}

// Digits alone, without a terminator after them: the codec reads a count.
Exact exactDigits(const std::string& digits) { return Exact(Bytes(digits.begin(), digits.end())); }

std::string hexOf(const Bytes& bytes) {
  std::vector<char> text;
  const Exact in(bytes);
  EXPECT_TRUE(VSHex::bin2hex(in.data(), in.size(), &text));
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
  ASSERT_TRUE(VSHex::hex2bin(Exact(hexOf(in)).text(), &out));
  EXPECT_EQ(out, in);
}

struct Rejected {
  const char* name;
  const char* text;
};

class Hex2BinRejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(Hex2BinRejects, Text) {
  Bytes out;
  EXPECT_FALSE(VSHex::hex2bin(Exact(std::string(GetParam().text)).text(), &out)) << GetParam().name;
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
    EXPECT_FALSE(VSHex::hex2bin(Exact(first).text(), &out)) << c;
    EXPECT_FALSE(VSHex::hex2bin(Exact(second).text(), &out)) << c;
  }
}

// --- Lengths, alignments and invalid characters at every position, against a
// plain reference, through the library and through each codec path.

Bytes patternBytes(std::size_t n, unsigned seed) {
  Bytes b(n);
  std::uint32_t x = seed * 2654435761U + 1U;
  for (auto& v : b) {
    x = x * 1103515245U + 12345U;
    v = static_cast<unsigned char>(x >> 23);
  }
  return b;
}

std::string referenceHex(const unsigned char* p, std::size_t n, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Either case per character, chosen by the position, so every lane sees both.
std::string mixedCase(std::string s, std::size_t salt) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (((i * 7 + salt) % 3) == 0 && s[i] >= 'a' && s[i] <= 'f')
      s[i] = static_cast<char>(s[i] - 32);
  }
  return s;
}

enum class Case { kLower, kUpper, kMixed };

std::string textOf(const Bytes& b, Case c) {
  switch (c) {
    case Case::kLower:
      return referenceHex(b.data(), b.size());
    case Case::kUpper:
      return referenceHex(b.data(), b.size(), true);
    case Case::kMixed:
      return mixedCase(referenceHex(b.data(), b.size()), b.size());
  }
  return {};
}

// One codec path: the library entry points, or the internal scalar or SSE2
// code called directly (the SSE2 one only where the CPU has it).
struct Path {
  const char* name;
  void (*encode)(const unsigned char*, std::size_t, char*);
  bool (*decode)(const char*, std::size_t, unsigned char*);
};

void libraryEncode(const unsigned char* p, std::size_t n, char* out) {
  // Called with exact inputs already.
  std::vector<char> text;
  ASSERT_TRUE(VSHex::bin2hex(p, static_cast<unsigned int>(n), &text));
  ASSERT_EQ(text.size(), 2 * n + 1);
  ASSERT_EQ(text.back(), '\0');
  std::memcpy(out, text.data(), 2 * n);
}

bool libraryDecode(const char* text, std::size_t n, unsigned char* out) {
  // The callers hand in 2 * n digits and no terminator, which the library's
  // text needs: the copy adds it, and ends right after it.
  std::unique_ptr<Exact> keep;
  Bytes bytes;
  if (!VSHex::hex2bin(exactText(std::string(text, 2 * n), &keep), &bytes)) return false;
  EXPECT_EQ(bytes.size(), n);
  if (bytes.size() != n) return false;
  // An empty result has no storage to copy from.
  if (n != 0) std::memcpy(out, bytes.data(), n);
  return true;
}

std::vector<Path> paths() {
  std::vector<Path> all{{"library", libraryEncode, libraryDecode},
                        {"scalar", vs_hex::encodeScalar, vs_hex::decodeScalar}};
#if defined(__x86_64__) || defined(__i386__)
  if (vs_hex::cpuHasSse2()) all.push_back({"sse2", vs_hex::encodeSse2, vs_hex::decodeSse2});
#endif
  return all;
}

TEST(HexCodec, TheSse2PathRunsOnThisHost) {
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(vs_hex::cpuHasSse2());
#else
  GTEST_SKIP() << "no SSE2 path on this architecture";
#endif
}

std::vector<std::size_t> testLengths() {
  std::vector<std::size_t> n;
  for (std::size_t i = 0; i <= 100; ++i) n.push_back(i);
  for (std::size_t big : {std::size_t{255}, std::size_t{256}, std::size_t{4095}, std::size_t{4096},
                          std::size_t{1} << 20, (std::size_t{1} << 20) + 17}) {
    n.push_back(big);
  }
  return n;
}

TEST(HexCodec, EncodeEveryLengthAgainstReference) {
  for (const Path& path : paths()) {
    for (std::size_t n : testLengths()) {
      const Bytes in = patternBytes(n, static_cast<unsigned>(n));
      // One guard byte after the text: the encoder must write exactly 2 * n.
      std::string out(2 * n + 1, '#');
      path.encode(Exact(in).data(), n, &out[0]);
      ASSERT_EQ(out.back(), '#') << path.name << " wrote past the end, n=" << n;
      out.pop_back();
      ASSERT_EQ(out, referenceHex(in.data(), n)) << path.name << " n=" << n;
    }
  }
}

TEST(HexCodec, DecodeEveryLengthAndCaseAgainstReference) {
  for (const Path& path : paths()) {
    for (std::size_t n : testLengths()) {
      const Bytes want = patternBytes(n, static_cast<unsigned>(n) + 99U);
      for (Case c : {Case::kLower, Case::kUpper, Case::kMixed}) {
        const std::string text = textOf(want, c);
        Bytes out(n + 1, 0xa5);
        ASSERT_TRUE(path.decode(exactDigits(text).text(), n, out.data()))
            << path.name << " n=" << n << " case=" << static_cast<int>(c);
        ASSERT_EQ(out.back(), 0xa5) << path.name << " wrote past the end, n=" << n;
        out.pop_back();
        ASSERT_EQ(out, want) << path.name << " n=" << n << " case=" << static_cast<int>(c);
      }
    }
  }
}

TEST(HexCodec, EveryByteValueInEveryLaneBothWays) {
  // 256 values shifted through 16 rotations put every value in every lane.
  for (const Path& path : paths()) {
    for (std::size_t shift = 0; shift < 16; ++shift) {
      Bytes in(256 + 40);
      for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i + shift);
      std::string text(2 * in.size(), '\0');
      path.encode(in.data(), in.size(), &text[0]);
      ASSERT_EQ(text, referenceHex(in.data(), in.size())) << path.name << " shift=" << shift;
      for (Case c : {Case::kLower, Case::kUpper, Case::kMixed}) {
        const std::string cased = textOf(in, c);
        Bytes out(in.size());
        ASSERT_TRUE(path.decode(exactDigits(cased).text(), in.size(), out.data())) << path.name;
        ASSERT_EQ(out, in) << path.name << " shift=" << shift << " case=" << static_cast<int>(c);
      }
    }
  }
}

TEST(HexCodec, EveryStartOffsetBothWays) {
  // Unaligned input and output pointers, for block-sized and tailed lengths.
  for (const Path& path : paths()) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      for (std::size_t n :
           {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{31},
            std::size_t{32}, std::size_t{33}, std::size_t{100}, std::size_t{1000}}) {
        const Bytes want = patternBytes(n, static_cast<unsigned>(offset * 1000 + n));
        Bytes in(offset + n);
        std::memcpy(in.data() + offset, want.data(), n);
        std::string text(offset + 2 * n, '#');
        path.encode(in.data() + offset, n, &text[offset]);
        ASSERT_EQ(text.substr(offset), referenceHex(want.data(), n))
            << path.name << " offset=" << offset << " n=" << n;
        const std::string src = std::string(offset, '#') + mixedCase(text.substr(offset), offset);
        Bytes out(offset + n);
        ASSERT_TRUE(path.decode(exactDigits(src).text() + offset, n, out.data() + offset))
            << path.name << " offset=" << offset << " n=" << n;
        ASSERT_EQ(Bytes(out.begin() + static_cast<std::ptrdiff_t>(offset), out.end()), want)
            << path.name << " offset=" << offset << " n=" << n;
      }
    }
  }
}

struct InvalidClass {
  const char* name;
  int first;
  int last;
};

// Every byte that is not a hex digit, by class.
const InvalidClass kInvalidClasses[] = {
    {"controls_and_before_0", 0x00, 0x2f},
    {"colon_to_at", ':', '@'},
    {"G_to_backtick", 'G', '`'},
    {"g_to_del", 'g', 0x7f},
    {"high_bytes", 0x80, 0xff},
};

TEST(HexCodec, InvalidCharacterAtEveryPositionIsRefused) {
  // 72 characters: two SIMD blocks and a tail of 8, so a bad character at
  // 0..70 lands in each lane of both blocks and in the tail.
  const Bytes base = patternBytes(36, 7);
  for (const Path& path : paths()) {
    for (const InvalidClass& cls : kInvalidClasses) {
      for (int c = cls.first; c <= cls.last; ++c) {
        // A zero byte ends the library's text instead (NulInsideTheTextEndsIt).
        if (c == 0 && path.decode == libraryDecode) continue;
        for (std::size_t pos = 0; pos <= 70; ++pos) {
          std::string text = textOf(base, static_cast<Case>(pos % 3));
          text[pos] = static_cast<char>(c);
          Bytes out(base.size());
          ASSERT_FALSE(path.decode(exactDigits(text).text(), base.size(), out.data()))
              << path.name << " " << cls.name << " byte=" << c << " pos=" << pos;
        }
      }
    }
  }
}

TEST(Hex2Bin, NulInsideTheTextEndsIt) {
  // The text ends at its first zero byte: what follows is never read as hex.
  for (std::size_t pos = 0; pos <= 70; ++pos) {
    std::string text = referenceHex(patternBytes(36, 3).data(), 36);
    text[pos] = '\0';
    Bytes out;
    const bool even = pos % 2 == 0;
    EXPECT_EQ(VSHex::hex2bin(Exact(text).text(), &out), even) << pos;
    if (even) {
      EXPECT_EQ(out.size(), pos / 2) << pos;
    }
  }
}

TEST(Hex2Bin, EveryOddLengthIsRefused) {
  const std::string full = mixedCase(referenceHex(patternBytes(36, 5).data(), 36), 1);
  for (std::size_t n = 1; n <= 71; n += 2) {
    Bytes out;
    EXPECT_FALSE(VSHex::hex2bin(Exact(full.substr(0, n)).text(), &out)) << n;
  }
}

TEST(Hex2Bin, LargeTextsRoundTrip) {
  for (std::size_t n : {std::size_t{4096}, std::size_t{1} << 20}) {
    const Bytes in = patternBytes(n, 11);
    Bytes out;
    ASSERT_TRUE(VSHex::hex2bin(Exact(textOf(in, Case::kMixed)).text(), &out)) << n;
    ASSERT_EQ(out, in) << n;
  }
}

}  // namespace
