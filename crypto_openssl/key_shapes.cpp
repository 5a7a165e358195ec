#include "crypto_openssl/key_shapes.h"

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <climits>
#include <cstddef>
#include <cstdint>

#include "crypto_openssl/der.h"
#include "crypto_openssl/ec_groups.h"
#include "crypto_openssl/ossl_scope.h"

namespace vs_shape {

namespace {

using vs_der::Reader;

// OpenSSL counts DER lengths in int; a longer input is left to the decoders
// that refuse it.
bool whole(const unsigned char* bytes, unsigned int length, Reader* outer) {
  if (length > static_cast<unsigned int>(INT_MAX)) return false;
  Reader input(bytes, bytes + length);
  return input.element(0x30, outer) && input.done();
}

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

// The id-dsa AlgorithmIdentifier with its three numbers.
bool dsaAlgorithm(Reader* in, Integer* p, Integer* q, Integer* g) {
  Reader algorithm{};
  Reader parameters{};
  return in->element(0x30, &algorithm) && algorithm.literal(vs_der::kDsaOid) &&
         algorithm.element(0x30, &parameters) && algorithm.done() &&
         positiveInteger(&parameters, p) && positiveInteger(&parameters, q) &&
         positiveInteger(&parameters, g) && parameters.done();
}

// The id-ecPublicKey AlgorithmIdentifier on a named curve other than SM2's.
const vs_ec::Curve* ecAlgorithm(Reader* in) {
  Reader algorithm{};
  Reader curveOid{};
  if (!in->element(0x30, &algorithm) || !algorithm.literal(vs_der::kEcPublicKeyOid) ||
      !algorithm.element(0x06, &curveOid) || !algorithm.done()) {
    return nullptr;
  }
  const vs_ec::Curve* const curve = vs_ec::curveByOid(curveOid.data(), curveOid.size());
  return curve && curve->nid != NID_sm2 ? curve : nullptr;
}

// A BIT STRING with no unused bits; its content after that count.
bool wholeBits(Reader* in, Reader* content) {
  return in->element(0x03, content) && content->literal(vs_der::kNoUnusedBits);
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

bool readEcPrivateKey(const unsigned char* bytes, unsigned int length, EcPrivateKey* key) {
  Reader info{};
  Reader octets{};
  Reader inner{};
  Reader scalar{};
  if (!whole(bytes, length, &info) || !info.literal(vs_der::kVersionZero)) return false;
  const vs_ec::Curve* const curve = ecAlgorithm(&info);
  if (!curve || !info.element(0x04, &octets) || !info.done() || !octets.element(0x30, &inner) ||
      !octets.done() || !inner.literal(vs_der::kVersionOne) || !inner.element(0x04, &scalar)) {
    return false;
  }
  // OpenSSL's PKCS#8 adds the public point as [1] (a BIT STRING, no unused
  // bits), and nothing else.
  if (!inner.done()) {
    Reader tagged{};
    Reader point{};
    if (!inner.element(0xa1, &tagged) || !inner.done() || !wholeBits(&tagged, &point) ||
        !tagged.done() || !isPointOn(curve->group, point.data(), point.size())) {
      return false;
    }
  }
  *key = EcPrivateKey{curve, scalar.data(), scalar.size()};
  return true;
}

bool inRange(const unsigned char* value, std::size_t valueLength, const unsigned char* bound,
             std::size_t boundLength) {
  const std::size_t longer = valueLength > boundLength ? valueLength : boundLength;
  // value - bound, a 32-bit word at a time from the lowest up, each padded
  // with zeros to the longer one's width: the last borrow says whether
  // value < bound.
  std::uint32_t borrow = 0;
  std::uint32_t nonZero = 0;
  for (std::size_t j = 0; 4 * j < longer; ++j) {
    const std::uint32_t v = wordAt(value, valueLength, j);
    const std::uint32_t b = wordAt(bound, boundLength, j);
    nonZero |= v;
    borrow = static_cast<std::uint32_t>((std::uint64_t{v} - b - borrow) >> 63);
  }
  return nonZero != 0 && borrow == 1;
}

bool scalarInRange(const EcPrivateKey& key) {
  return inRange(key.scalar, key.scalarLength, key.curve->order, key.curve->orderLength);
}

bool readEcPublicKey(const unsigned char* bytes, unsigned int length, EcPublicKey* key) {
  Reader info{};
  Reader point{};
  if (!whole(bytes, length, &info)) return false;
  const vs_ec::Curve* const curve = ecAlgorithm(&info);
  if (!curve || !wholeBits(&info, &point) || !info.done()) return false;
  *key = EcPublicKey{curve, point.data(), point.size()};
  return true;
}

bool readDsaPublicKey(const unsigned char* bytes, unsigned int length, DsaPublicKey* key) {
  Reader info{};
  Reader keyBits{};
  DsaPublicKey read;
  if (!whole(bytes, length, &info) || !dsaAlgorithm(&info, &read.p, &read.q, &read.g) ||
      !wholeBits(&info, &keyBits) || !info.done() || !positiveInteger(&keyBits, &read.y) ||
      !keyBits.done()) {
    return false;
  }
  *key = read;
  return true;
}

bool readDsaPrivateKey(const unsigned char* bytes, unsigned int length, DsaPrivateKey* key) {
  Reader info{};
  Reader octets{};
  DsaPrivateKey read;
  if (!whole(bytes, length, &info) || !info.literal(vs_der::kVersionZero) ||
      !dsaAlgorithm(&info, &read.p, &read.q, &read.g) || !info.element(0x04, &octets) ||
      !info.done() || !positiveInteger(&octets, &read.x) || !octets.done()) {
    return false;
  }
  // An even p is for OpenSSL's decoder to refuse; so is a p of one byte,
  // whose Montgomery form is a corner left to it.
  if (read.p.length < 2 || (read.p.bytes[read.p.length - 1] & 1) == 0) return false;
  *key = read;
  return true;
}

}  // namespace vs_shape
