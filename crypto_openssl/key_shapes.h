// Readers of the key encodings that Java callers hand over nearly always (the
// JDK's KeyPairGenerator and KeyFactory write them so; OpenSSL's differ only
// by an EC private key's public point), checked from their bytes alone with
// the DER walker of der.h: no OpenSSL object is kept, so a key check costs a
// walk over a few headers. A reader answers only whether the bytes are
// exactly its shape, in plain DER and filling the input; anything else goes
// on to the decoders of fast_decode.h and generic_decode.h, which decide as
// before. So a shape read here must be one that OpenSSL's generic decoder
// takes, and the key it describes the one that decoder would make.
//
// The results point into the given bytes; callers copy what they keep.
#pragma once

#include <cstddef>

#include "crypto_openssl/ec_groups.h"

namespace vs_shape {

// PKCS#8 of an EC private key on a named curve (not SM2's, which OpenSSL types
// as a key of its own), version 0 and no attributes, around an ECPrivateKey of
// version 1 that holds the scalar and nothing else (the JDK's form) or the
// scalar and then the public point (OpenSSL's). OpenSSL's decoder takes every
// scalar of that shape, whatever its value; whether the key can sign is
// scalarInRange's to say. The point must be one that OpenSSL reads as a point
// on the curve; that check alone makes an OpenSSL object, for a moment.
struct EcPrivateKey {
  const vs_ec::Curve* curve = nullptr;
  const unsigned char* scalar = nullptr;  // big-endian, leading zeros allowed
  std::size_t scalarLength = 0;
};
bool readEcPrivateKey(const unsigned char* bytes, unsigned int length, EcPrivateKey* key);

// Whether 1 <= value < bound, both big-endian with leading zeros allowed,
// compared over the whole width of the longer, with no early exit that would
// tell how far the value matched the bound. Only the lengths steer branches.
bool inRange(const unsigned char* value, std::size_t valueLength, const unsigned char* bound,
             std::size_t boundLength);

// Whether 1 <= scalar < order, as inRange compares them.
bool scalarInRange(const EcPrivateKey& key);

// SubjectPublicKeyInfo of an EC public key under id-ecPublicKey on a named
// curve (not SM2's). The point's octets are not checked here: OpenSSL's
// decoder reads them with EC_POINT_oct2point, and so must the caller, which
// then holds the point it made.
struct EcPublicKey {
  const vs_ec::Curve* curve = nullptr;
  const unsigned char* point = nullptr;
  std::size_t pointLength = 0;
};
bool readEcPublicKey(const unsigned char* bytes, unsigned int length, EcPublicKey* key);

// A positive INTEGER's magnitude, without the sign byte.
struct Integer {
  const unsigned char* bytes = nullptr;
  std::size_t length = 0;
};

// SubjectPublicKeyInfo of a DSA public key under id-dsa with its domain
// parameters, every number a positive minimal INTEGER. OpenSSL's decoder
// takes such a key whatever the numbers' values (it checks none of them until
// a verification), so the shape alone decides.
struct DsaPublicKey {
  Integer p, q, g, y;
};
bool readDsaPublicKey(const unsigned char* bytes, unsigned int length, DsaPublicKey* key);

// PKCS#8 of a DSA private key under id-dsa with its domain parameters,
// version 0 and no attributes, the OCTET STRING holding one INTEGER, every
// number a positive minimal INTEGER and p odd: OpenSSL's decoder computes
// g^x mod p in Montgomery form, which takes every such p and no even one.
// Whether the key can sign (1 <= x < q) is inRange's to say.
struct DsaPrivateKey {
  Integer p, q, g, x;
};
bool readDsaPrivateKey(const unsigned char* bytes, unsigned int length, DsaPrivateKey* key);

}  // namespace vs_shape
