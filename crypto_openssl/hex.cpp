#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/hex_codec.h"

bool VSHex::bin2hex(const unsigned char* bytes, unsigned int length, std::vector<char>* text) {
  // Twice the length plus one may not fit in a 32-bit size_t.
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    if (2 * std::uint64_t{length} + 1 > SIZE_MAX) return false;
  }
  text->resize(2 * static_cast<std::size_t>(length) + 1);
  char* out = text->data();
  vs_hex::encode(bytes, length, out);
  out[2 * static_cast<std::size_t>(length)] = '\0';
  return true;
}

bool VSHex::hex2bin(const char* text, std::vector<unsigned char>* bytes) {
  // glibc's strlen is vectorised itself; a fused scan for the terminator
  // would gain little over reading the text twice.
  const std::size_t length = std::strlen(text);
  if (length % 2 != 0) return false;
  bytes->resize(length / 2);
  return vs_hex::decode(text, length / 2, bytes->data());
}
