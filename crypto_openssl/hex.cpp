#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto_api/veilsmith.h"

namespace {

constexpr char kDigits[] = "0123456789abcdef";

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

}  // namespace

bool VSHex::bin2hex(const unsigned char* bytes, unsigned int length, std::vector<char>* text) {
  // Twice the length plus one may not fit in a 32-bit size_t.
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    if (2 * std::uint64_t{length} + 1 > SIZE_MAX) return false;
  }
  text->resize(2 * static_cast<std::size_t>(length) + 1);
  char* out = text->data();
  for (unsigned int i = 0; i < length; ++i) {
    *out++ = kDigits[bytes[i] >> 4];
    *out++ = kDigits[bytes[i] & 0x0f];
  }
  *out = '\0';
  return true;
}

bool VSHex::hex2bin(const char* text, std::vector<unsigned char>* bytes) {
  const std::size_t length = std::strlen(text);
  if (length % 2 != 0) return false;
  bytes->resize(length / 2);
  unsigned char* out = bytes->data();
  for (std::size_t i = 0; i < length; i += 2) {
    const int high = hexValue(text[i]);
    const int low = hexValue(text[i + 1]);
    if ((high | low) < 0) return false;
    *out++ = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}
