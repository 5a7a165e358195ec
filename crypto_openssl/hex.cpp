#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/hex_codec.h"
#include "crypto_openssl/output_vector.h"

bool VSHex::bin2hex(const unsigned char* bytes, unsigned int length, std::vector<char>* text) {
  // With a 32-bit size_t, twice the length plus one may not fit, and from
  // 2^30 bytes on it passes what a vector<char> can count; a text that the heap
  // cannot hold fails the same way, with the vector left empty.
  const std::uint64_t size = 2 * std::uint64_t{length} + 1;
  if (size > SIZE_MAX || !vs_out::resize(text, static_cast<std::size_t>(size))) return false;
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
  if (!vs_out::resize(bytes, length / 2)) return false;
  return vs_hex::decode(text, length / 2, bytes->data());
}
