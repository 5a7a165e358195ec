// Readers of the key encodings that Java callers hand over nearly always (the
// JDK's KeyPairGenerator and KeyFactory write them so; OpenSSL's EC keys
// differ only by their public point), checked from their bytes alone: no
// OpenSSL object is kept, so a key check costs a walk over a few headers. A
// reader answers only whether the bytes are exactly its shape, in plain DER
// and filling the input; anything else goes on to the decoders of
// fast_decode.h and generic_decode.h, which decide as before. So a shape read
// here must be one that OpenSSL's generic decoder takes, and the key it
// describes the one that decoder would make.
//
// The results point into the given bytes; callers copy what they keep.
#pragma once

#include <cstddef>

#include "crypto_openssl/ec_groups.h"

namespace vs_shape {

// Reads one DER header with a definite, minimally encoded length of at most
// four bytes, and checks that the content lies within [*p, end). On success *p
// points at the content and *contentLength is its length.
bool readHeader(const unsigned char** p, const unsigned char* end, unsigned char tag,
                std::size_t* contentLength);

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

// Whether 1 <= scalar < order, compared over the whole width, with no early
// exit that would tell how far the scalar matched the order.
bool scalarInRange(const EcPrivateKey& key);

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

}  // namespace vs_shape
