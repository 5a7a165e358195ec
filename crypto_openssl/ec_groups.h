// One EC_GROUP per named curve, made on first use and shared by all threads.
// A group is immutable once made, and building one from the curve tables
// costs more than decoding the rest of a key, so keys copy from the shared one
// instead of building their own.
#pragma once

#include <openssl/ec.h>

#include <cstddef>

namespace vs_ec {

// What a reader of key bytes needs of a named curve without making objects of
// its own: the group to build a key on later, and the order as big-endian
// bytes without leading zeros, to compare a scalar's bytes with.
struct Curve {
  static constexpr std::size_t kMaxOrderBytes = 80;  // sect571's order is 72
  int nid = 0;
  const EC_GROUP* group = nullptr;
  unsigned char order[kMaxOrderBytes] = {};
  std::size_t orderLength = 0;
};

// The curve's shared group, or null when OpenSSL knows no such curve (or it
// could not be made). Never freed: it lives as long as the process.
const EC_GROUP* sharedGroup(int curveNid);

// The built-in curve whose OID has these content octets (the bytes after the
// OBJECT IDENTIFIER's header), as OpenSSL's decoder would name it; null when
// there is none or it could not be made. Lives as long as the process.
const Curve* curveByOid(const unsigned char* oid, std::size_t length);

}  // namespace vs_ec
