// The one walker over DER that the library's own readers use: a window of the
// input consumed from the front, one element at a time. It takes plain DER
// only (definite, minimally encoded lengths of at most four bytes) and never
// reads outside its window; whatever it does not take is for OpenSSL's
// decoders to judge.
#pragma once

#include <cstddef>
#include <cstring>

namespace vs_der {

// Reads one header with this tag and checks that the content lies within
// [*p, end). On success *p points at the content and *contentLength is its
// length.
inline bool readHeader(const unsigned char** p, const unsigned char* end, unsigned char tag,
                       std::size_t* contentLength) {
  const unsigned char* q = *p;
  if (end - q < 2 || q[0] != tag) return false;
  std::size_t length = q[1];
  q += 2;
  if ((length & 0x80) != 0) {
    const std::size_t count = length & 0x7f;
    if (count == 0 || count > 4 || static_cast<std::size_t>(end - q) < count || q[0] == 0) {
      return false;
    }
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | q[i];
    q += count;
    if (length < 0x80) return false;
  }
  if (static_cast<std::size_t>(end - q) < length) return false;
  *p = q;
  *contentLength = length;
  return true;
}

class Reader {
 public:
  Reader() = default;
  Reader(const unsigned char* begin, const unsigned char* end) : p_(begin), end_(end) {}

  // The next element's content, which must carry this tag and lie inside the
  // window; the window moves past it.
  bool element(unsigned char tag, Reader* content) {
    std::size_t length = 0;
    if (!readHeader(&p_, end_, tag, &length)) return false;
    *content = Reader(p_, p_ + length);
    p_ += length;
    return true;
  }

  // The next bytes, which must equal the given ones exactly.
  template <std::size_t N>
  bool literal(const unsigned char (&bytes)[N]) {
    if (size() < N || std::memcmp(p_, bytes, N) != 0) return false;
    p_ += N;
    return true;
  }

  // Whether the window starts with these bytes, without moving it.
  template <std::size_t N>
  [[nodiscard]] bool startsWith(const unsigned char (&bytes)[N]) const {
    return size() >= N && std::memcmp(p_, bytes, N) == 0;
  }

  [[nodiscard]] const unsigned char* data() const { return p_; }
  [[nodiscard]] bool done() const { return p_ == end_; }
  [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const unsigned char* p_ = nullptr;
  const unsigned char* end_ = nullptr;
};

// The DER of the OIDs and small INTEGERs that the key encodings start with.
constexpr unsigned char kVersionZero[] = {0x02, 0x01, 0x00};
constexpr unsigned char kVersionOne[] = {0x02, 0x01, 0x01};
constexpr unsigned char kNoUnusedBits[] = {0x00};
// id-ecPublicKey, 1.2.840.10045.2.1.
constexpr unsigned char kEcPublicKeyOid[] = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
// id-dsa, 1.2.840.10040.4.1.
constexpr unsigned char kDsaOid[] = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};

}  // namespace vs_der
