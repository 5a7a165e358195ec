#include "crypto_openssl/key_shapes.h"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto_openssl/ec_groups.h"
#include "crypto_openssl/ossl_scope.h"

namespace vs_shape {

namespace {

// A window of the input, consumed from the front.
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

  [[nodiscard]] const unsigned char* data() const { return p_; }
  [[nodiscard]] bool done() const { return p_ == end_; }
  [[nodiscard]] std::size_t size() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const unsigned char* p_ = nullptr;
  const unsigned char* end_ = nullptr;
};

// OpenSSL counts DER lengths in int; a longer input is left to the decoders
// that refuse it.
bool whole(const unsigned char* bytes, unsigned int length, Reader* outer) {
  if (length > static_cast<unsigned int>(INT_MAX)) return false;
  Reader input(bytes, bytes + length);
  return input.element(0x30, outer) && input.done();
}

// The DER of the PKCS#8 version 0 and of the id-ecPublicKey OID.
constexpr unsigned char kVersionZero[] = {0x02, 0x01, 0x00};
constexpr unsigned char kEcPublicKeyOid[] = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
// The DER of the ECPrivateKey version 1.
constexpr unsigned char kVersionOne[] = {0x02, 0x01, 0x01};
// The DER of the id-dsa OID, 1.2.840.10040.4.1.
constexpr unsigned char kDsaOid[] = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};

// An INTEGER, positive and minimally encoded: a leading zero byte only where
// the next byte has its high bit set.
bool positiveInteger(Reader* in, Integer* value) {
  Reader content{};
  if (!in->element(0x02, &content) || content.size() == 0) return false;
  const unsigned char* bytes = content.data();
  std::size_t length = content.size();
  if (bytes[0] == 0x00) {
    if (length < 2 || bytes[1] < 0x80) return false;
    ++bytes;
    --length;
  } else if (bytes[0] >= 0x80) {
    return false;
  }
  *value = Integer{bytes, length};
  return true;
}

// Whether OpenSSL's decoder takes the octets as a point of the group: it
// reads them through the same call, which checks that the point lies on the
// curve (a field computation left to OpenSSL). It does not check that the
// point belongs to the scalar, and signing never reads it.
bool isPointOn(const EC_GROUP* group, const unsigned char* octets, std::size_t length) {
  const vs_ossl::ErrorScope errors;
  const vs_ossl::Owned<EC_POINT, EC_POINT_free> point(EC_POINT_new(group));
  return point && EC_POINT_oct2point(group, point.get(), octets, length, nullptr) == 1;
}

// The j-th 32-bit word, counted from the low end, of a big-endian number of
// that many bytes; zeros above its top. Only the lengths steer the branches.
std::uint32_t wordAt(const unsigned char* bytes, std::size_t length, std::size_t j) {
  if (4 * j + 4 <= length) {
    const unsigned char* const w = bytes + (length - 4 * j - 4);
    return std::uint32_t{w[0]} << 24 | std::uint32_t{w[1]} << 16 | std::uint32_t{w[2]} << 8 |
           std::uint32_t{w[3]};
  }
  std::uint32_t word = 0;
  for (std::size_t fromEnd = 4 * j + 4; fromEnd > 4 * j; --fromEnd) {
    word = word << 8 | (fromEnd <= length ? std::uint32_t{bytes[length - fromEnd]} : 0U);
  }
  return word;
}

}  // namespace

bool readHeader(const unsigned char** p, const unsigned char* end, unsigned char tag,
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

bool readEcPrivateKey(const unsigned char* bytes, unsigned int length, EcPrivateKey* key) {
  Reader info{};
  Reader algorithm{};
  Reader curveOid{};
  Reader octets{};
  Reader inner{};
  Reader scalar{};
  if (!whole(bytes, length, &info) || !info.literal(kVersionZero) ||
      !info.element(0x30, &algorithm) || !algorithm.literal(kEcPublicKeyOid) ||
      !algorithm.element(0x06, &curveOid) || !algorithm.done() || !info.element(0x04, &octets) ||
      !info.done() || !octets.element(0x30, &inner) || !octets.done() ||
      !inner.literal(kVersionOne) || !inner.element(0x04, &scalar)) {
    return false;
  }
  // OpenSSL's PKCS#8 adds the public point as [1] (a BIT STRING, no unused
  // bits), and nothing else.
  Reader point{};
  if (!inner.done()) {
    Reader tagged{};
    Reader pointBits{};
    constexpr unsigned char kNoUnusedBits[] = {0x00};
    if (!inner.element(0xa1, &tagged) || !inner.done() || !tagged.element(0x03, &pointBits) ||
        !tagged.done() || !pointBits.literal(kNoUnusedBits)) {
      return false;
    }
    point = pointBits;
  }
  const vs_ec::Curve* const curve = vs_ec::curveByOid(curveOid.data(), curveOid.size());
  if (!curve || curve->nid == NID_sm2) return false;
  if (point.data() && !isPointOn(curve->group, point.data(), point.size())) return false;
  *key = EcPrivateKey{curve, scalar.data(), scalar.size()};
  return true;
}

bool scalarInRange(const EcPrivateKey& key) {
  const std::size_t scalarLength = key.scalarLength;
  const std::size_t orderLength = key.curve->orderLength;
  const std::size_t longer = scalarLength > orderLength ? scalarLength : orderLength;
  // scalar - order, a 32-bit word at a time from the lowest up, each padded
  // with zeros to the longer one's width: the last borrow says whether
  // scalar < order.
  std::uint32_t borrow = 0;
  std::uint32_t nonZero = 0;
  for (std::size_t j = 0; 4 * j < longer; ++j) {
    const std::uint32_t s = wordAt(key.scalar, scalarLength, j);
    const std::uint32_t o = wordAt(key.curve->order, orderLength, j);
    nonZero |= s;
    borrow = static_cast<std::uint32_t>((std::uint64_t{s} - o - borrow) >> 63);
  }
  return nonZero != 0 && borrow == 1;
}

bool readDsaPublicKey(const unsigned char* bytes, unsigned int length, DsaPublicKey* key) {
  Reader info{};
  Reader algorithm{};
  Reader parameters{};
  Reader keyBits{};
  DsaPublicKey read;
  if (!whole(bytes, length, &info) || !info.element(0x30, &algorithm) ||
      !algorithm.literal(kDsaOid) || !algorithm.element(0x30, &parameters) || !algorithm.done() ||
      !positiveInteger(&parameters, &read.p) || !positiveInteger(&parameters, &read.q) ||
      !positiveInteger(&parameters, &read.g) || !parameters.done() ||
      !info.element(0x03, &keyBits) || !info.done()) {
    return false;
  }
  constexpr unsigned char kNoUnusedBits[] = {0x00};
  if (!keyBits.literal(kNoUnusedBits) || !positiveInteger(&keyBits, &read.y) || !keyBits.done()) {
    return false;
  }
  *key = read;
  return true;
}

}  // namespace vs_shape
