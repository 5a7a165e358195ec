#include "crypto_openssl/hex_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace vs_hex {
namespace {

using DigitPair = std::array<char, 2>;

// Both digits of every byte, so that the scalar encoder makes one lookup and
// one two-byte store per byte.
constexpr std::array<DigitPair, 256> makeDigitPairs() {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<DigitPair, 256> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    pairs[i] = DigitPair{kDigits[i >> 4], kDigits[i & 0x0f]};
  }
  return pairs;
}

constexpr std::array<DigitPair, 256> kDigitPairs = makeDigitPairs();

constexpr signed char kNotHex = -1;

// Value of each byte as a hex digit of either case, kNotHex for every other
// byte, so that decoding takes one lookup and one test per character.
constexpr std::array<signed char, 256> makeHexValues() {
  std::array<signed char, 256> value{};
  for (signed char& v : value) v = kNotHex;
  for (std::size_t i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
  for (std::size_t i = 0; i < 6; ++i) {
    value['a' + i] = static_cast<signed char>(10 + i);
    value['A' + i] = static_cast<signed char>(10 + i);
  }
  return value;
}

constexpr std::array<signed char, 256> kHexValues = makeHexValues();

int hexValue(char c) { return kHexValues[static_cast<unsigned char>(c)]; }

#if defined(__x86_64__) || defined(__i386__)

constexpr std::size_t kBlock = 16;

// The -m32 build's default target may lack SSE2, so the vector code is
// compiled for it explicitly and only reached after the CPU check.
#define VS_HEX_SSE2 __attribute__((target("sse2")))

// The unaligned load and store intrinsics read and write memory of any type
// through __m128i pointers (a type that may alias anything).
VS_HEX_SSE2 __m128i loadBlock(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

VS_HEX_SSE2 void storeBlock(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Digit characters of 16 nibbles (each lane 0..15).
VS_HEX_SSE2 __m128i nibblesToDigits(__m128i nibbles) {
  const __m128i above9 = _mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9));
  const __m128i letterGap = _mm_and_si128(above9, _mm_set1_epi8('a' - '0' - 10));
  return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letterGap);
}

// Values 0..15 of 16 characters; *valid gets 0xff in the lanes that hold a
// hex digit and 0 elsewhere. Each range test first moves its range to the
// bottom of the signed bytes (-128 up), so one signed compare decides it;
// since the move is a bijection, no other byte, 0x80..0xff included, lands
// there.
VS_HEX_SSE2 __m128i charsToNibbles(__m128i chars, __m128i* valid) {
  const __m128i digit = _mm_add_epi8(chars, _mm_set1_epi8(0x80 - '0'));
  const __m128i isDigit = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 10), digit);
  // Setting bit 5 folds 'A'..'F' onto 'a'..'f' and nothing else onto them.
  const __m128i letter =
      _mm_add_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x80 - 'a'));
  const __m128i isLetter = _mm_cmpgt_epi8(_mm_set1_epi8(-128 + 6), letter);
  *valid = _mm_or_si128(isDigit, isLetter);
  // The low nibble of a digit is its value, of a letter of either case its
  // value less 9.
  const __m128i letterOffset = _mm_and_si128(isLetter, _mm_set1_epi8(9));
  return _mm_add_epi8(_mm_and_si128(chars, _mm_set1_epi8(0x0f)), letterOffset);
}

// Each 16-bit lane holds the high nibble in its low byte and the low nibble
// in its high byte (text order); the result is the byte value in the lane.
VS_HEX_SSE2 __m128i joinPairs(__m128i nibbles) {
  const __m128i high = _mm_and_si128(_mm_slli_epi16(nibbles, 4), _mm_set1_epi16(0x00f0));
  return _mm_or_si128(high, _mm_srli_epi16(nibbles, 8));
}

#endif

}  // namespace

void encodeScalar(const unsigned char* bytes, std::size_t length, char* text) {
  for (std::size_t i = 0; i < length; ++i) {
    std::memcpy(text + 2 * i, kDigitPairs[bytes[i]].data(), 2);
  }
}

bool decodeScalar(const char* text, std::size_t length, unsigned char* bytes) {
  for (std::size_t i = 0; i < length; ++i) {
    const int high = hexValue(text[2 * i]);
    const int low = hexValue(text[2 * i + 1]);
    if ((high | low) < 0) return false;
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

#if defined(__x86_64__) || defined(__i386__)

bool cpuHasSse2() {
#if defined(__SSE2__)
  return true;
#else
  static const bool kHas = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse2") != 0;
  }();
  return kHas;
#endif
}

VS_HEX_SSE2 void encodeSse2(const unsigned char* bytes, std::size_t length, char* text) {
  const __m128i lowNibble = _mm_set1_epi8(0x0f);
  std::size_t i = 0;
  for (; length - i >= kBlock; i += kBlock) {
    const __m128i in = loadBlock(bytes + i);
    const __m128i high = nibblesToDigits(_mm_and_si128(_mm_srli_epi16(in, 4), lowNibble));
    const __m128i low = nibblesToDigits(_mm_and_si128(in, lowNibble));
    char* out = text + 2 * i;
    storeBlock(out, _mm_unpacklo_epi8(high, low));
    storeBlock(out + kBlock, _mm_unpackhi_epi8(high, low));
  }
  encodeScalar(bytes + i, length - i, text + 2 * i);
}

VS_HEX_SSE2 bool decodeSse2(const char* text, std::size_t length, unsigned char* bytes) {
  std::size_t i = 0;
  for (; length - i >= kBlock; i += kBlock) {
    const char* in = text + 2 * i;
    __m128i validFirst;
    __m128i validSecond;
    const __m128i first = charsToNibbles(loadBlock(in), &validFirst);
    const __m128i second = charsToNibbles(loadBlock(in + kBlock), &validSecond);
    if (_mm_movemask_epi8(_mm_and_si128(validFirst, validSecond)) != 0xffff) return false;
    const __m128i out = _mm_packus_epi16(joinPairs(first), joinPairs(second));
    storeBlock(bytes + i, out);
  }
  return decodeScalar(text + 2 * i, length - i, bytes + i);
}

#endif

void encode(const unsigned char* bytes, std::size_t length, char* text) {
#if defined(__x86_64__) || defined(__i386__)
  if (cpuHasSse2()) {
    encodeSse2(bytes, length, text);
    return;
  }
#endif
  encodeScalar(bytes, length, text);
}

bool decode(const char* text, std::size_t length, unsigned char* bytes) {
#if defined(__x86_64__) || defined(__i386__)
  if (cpuHasSse2()) return decodeSse2(text, length, bytes);
#endif
  return decodeScalar(text, length, bytes);
}

}  // namespace vs_hex
