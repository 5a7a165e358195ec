// The one order in which every key reader of the library decides: the shape
// read from the bytes alone (key_shapes.h), then the quick per-type decoder
// (fast_decode.h), then OpenSSL's generic decoder (generic_decode.h), which
// alone defines what counts as a key. Each kind of key names its three steps
// and, for each step's result, whether it is a key the library takes; the
// key classes and the type query both read their keys through decode().
#pragma once

#include <openssl/evp.h>

#include "crypto_openssl/fast_decode.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/key_shapes.h"
#include "crypto_openssl/ossl_scope.h"

namespace vs_decode {

enum class Source { kNone, kShape, kQuick, kGeneric };

// A kind with no quick decoder of its own: every key goes from its shape
// straight to the generic decoder.
struct NoQuick {};

// EC private keys in PKCS#8, for signing: on a served curve, 1 <= scalar <
// order. The quick decoder's key may lack its public point.
struct EcPrivate {
  static constexpr int kType = EVP_PKEY_EC;
  using Shape = vs_shape::EcPrivateKey;
  using Quick = vs_fast::EcKey;
  static bool shape(const unsigned char* bytes, unsigned int length, Shape* key) {
    return vs_shape::readEcPrivateKey(bytes, length, key);
  }
  static vs_fast::Verdict quick(const unsigned char* bytes, unsigned int length, Quick* key) {
    return vs_fast::decodeEcPrivateKey(bytes, length, key);
  }
  static vs_generic::Pkey generic(const unsigned char* bytes, unsigned int length) {
    return vs_generic::decodePrivateKey(bytes, length);
  }
  static bool usable(Shape* key);
  static bool usable(const Quick& key);
  static bool usable(const EVP_PKEY* key);
};

// EC public keys in X.509, for verifying: on a served curve, the point not at
// infinity. The shape's point is read into an EC_KEY, as OpenSSL's decoder
// reads it, when its use is judged.
struct EcPublic {
  static constexpr int kType = EVP_PKEY_EC;
  struct Shape {
    vs_shape::EcPublicKey read;
    vs_fast::EcKey key;
  };
  using Quick = NoQuick;
  static bool shape(const unsigned char* bytes, unsigned int length, Shape* key) {
    return vs_shape::readEcPublicKey(bytes, length, &key->read);
  }
  static vs_fast::Verdict quick(const unsigned char* /*bytes*/, unsigned int /*length*/,
                                Quick* /*key*/) {
    return vs_fast::Verdict::kUndecided;
  }
  static vs_generic::Pkey generic(const unsigned char* bytes, unsigned int length) {
    return vs_generic::decodePublicKey(bytes, length);
  }
  static bool usable(Shape* key);
  static bool usable(const Quick& /*key*/) { return false; }
  static bool usable(const EVP_PKEY* key);
};

// DSA public keys in X.509, for verifying: p and g present, 1 < g < p - 1
// and 1 < y < p - 1. OpenSSL's decoder checks none of the numbers, and its
// verification none but r and s; with g or y at 0, 1 or p - 1, or not reduced
// mod p, a signature holds that no private key made. No real key falls
// outside these bounds. Whether g and y lie in the subgroup of order q costs
// two exponentiations, which a caller that checks a key once and then uses it
// many times adds itself.
struct DsaPublic {
  static constexpr int kType = EVP_PKEY_DSA;
  using Shape = vs_shape::DsaPublicKey;
  using Quick = vs_fast::DsaKey;
  static bool shape(const unsigned char* bytes, unsigned int length, Shape* key) {
    return vs_shape::readDsaPublicKey(bytes, length, key);
  }
  static vs_fast::Verdict quick(const unsigned char* bytes, unsigned int length, Quick* key) {
    return vs_fast::decodeDsaPublicKey(bytes, length, key);
  }
  static vs_generic::Pkey generic(const unsigned char* bytes, unsigned int length) {
    return vs_generic::decodePublicKey(bytes, length);
  }
  static bool usable(Shape* key);
  static bool usable(const Quick& key);
  static bool usable(const EVP_PKEY* key);
};

// DSA private keys in PKCS#8, for signing: p, q and g present, 1 <= x < q.
struct DsaPrivate {
  static constexpr int kType = EVP_PKEY_DSA;
  using Shape = vs_shape::DsaPrivateKey;
  using Quick = NoQuick;
  static bool shape(const unsigned char* bytes, unsigned int length, Shape* key) {
    return vs_shape::readDsaPrivateKey(bytes, length, key);
  }
  static vs_fast::Verdict quick(const unsigned char* /*bytes*/, unsigned int /*length*/,
                                Quick* /*key*/) {
    return vs_fast::Verdict::kUndecided;
  }
  static vs_generic::Pkey generic(const unsigned char* bytes, unsigned int length) {
    return vs_generic::decodePrivateKey(bytes, length);
  }
  static bool usable(Shape* key);
  static bool usable(const Quick& /*key*/) { return false; }
  static bool usable(const EVP_PKEY* key);
};

template <typename Kind>
struct Decoded {
  Source source = Source::kNone;
  // The type that the deciding step gave; another type than the kind's is
  // only ever the generic decoder's answer.
  int type = EVP_PKEY_NONE;
  // Of the kind's type and a key the library takes.
  bool usable = false;
  typename Kind::Shape shape;
  typename Kind::Quick quick;
  vs_generic::Pkey generic;
};

template <typename Kind>
void decode(const unsigned char* bytes, unsigned int length, Decoded<Kind>* out) {
  if (Kind::shape(bytes, length, &out->shape)) {
    out->source = Source::kShape;
    out->type = Kind::kType;
    out->usable = Kind::usable(&out->shape);
    return;
  }
  // The shape readers leave the error queue as they found it; OpenSSL's
  // decoders do not.
  const vs_ossl::ErrorScope errors;
  switch (Kind::quick(bytes, length, &out->quick)) {
    case vs_fast::Verdict::kAccepted:
      out->source = Source::kQuick;
      out->type = Kind::kType;
      out->usable = Kind::usable(out->quick);
      return;
    case vs_fast::Verdict::kRejected:
      return;
    case vs_fast::Verdict::kUndecided:
      break;
  }
  out->generic = Kind::generic(bytes, length);
  if (!out->generic) return;
  out->source = Source::kGeneric;
  out->type = EVP_PKEY_get_base_id(out->generic.get());
  out->usable = out->type == Kind::kType && Kind::usable(out->generic.get());
}

}  // namespace vs_decode
