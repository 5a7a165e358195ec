#include <openssl/evp.h>

#include <new>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/ec_key_check.h"
#include "crypto_openssl/fast_decode.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/key_shapes.h"
#include "crypto_openssl/ossl_scope.h"

using vs_ossl::ErrorScope;

// Callers only ask for the type, so no key material is kept.
struct VSAsymKey::Impl {
  int type;
};

namespace {

// The two encodings that the quick decoders read, each with its test of
// whether a decoded key of that type is one the library would use.
struct EcPrivate {
  using Key = vs_fast::EcKey;
  static constexpr int kType = EVP_PKEY_EC;
  // Whether the bytes are a shape read from the bytes alone, and then whether
  // the key can sign.
  static bool read(const unsigned char* bytes, unsigned int length, bool* usable) {
    vs_shape::EcPrivateKey key;
    if (!vs_shape::readEcPrivateKey(bytes, length, &key)) return false;
    *usable = vs_shape::scalarInRange(key);
    return true;
  }
  static vs_fast::Verdict quick(const unsigned char* bytes, unsigned int length, Key* key) {
    return vs_fast::decodeEcPrivateKey(bytes, length, key);
  }
  static vs_generic::Pkey generic(const unsigned char* bytes, unsigned int length) {
    return vs_generic::decodePrivateKey(bytes, length);
  }
  // VSECC::Key takes exactly these EC keys, so that an EC key named here is
  // one it can sign with.
  static bool usable(const Key& key) { return vs_ec::canSign(key.get()); }
  static bool usable(const EVP_PKEY* key) { return vs_ec::canSign(key); }
};

struct DsaPublic {
  using Key = vs_fast::DsaKey;
  static constexpr int kType = EVP_PKEY_DSA;
  static bool read(const unsigned char* bytes, unsigned int length, bool* usable) {
    vs_shape::DsaPublicKey key;
    *usable = true;
    return vs_shape::readDsaPublicKey(bytes, length, &key);
  }
  static vs_fast::Verdict quick(const unsigned char* bytes, unsigned int length, Key* key) {
    return vs_fast::decodeDsaPublicKey(bytes, length, key);
  }
  static vs_generic::Pkey generic(const unsigned char* bytes, unsigned int length) {
    return vs_generic::decodePublicKey(bytes, length);
  }
  static bool usable(const Key& /*key*/) { return true; }
  static bool usable(const EVP_PKEY* /*key*/) { return true; }
};

// Whether the bytes are a key of that kind, and its type. The shape reader
// and then the quick decoder answer for the one type they read; every other
// type is the generic decoder's to tell. OpenSSL accepts some keys whose type
// it cannot name (SM2 keys report EVP_PKEY_NONE), so the type alone does not
// say "accepted".
template <typename Kind>
bool typeOf(const unsigned char* bytes, unsigned int length, int* type) {
  bool usable = false;
  if (Kind::read(bytes, length, &usable)) {
    *type = Kind::kType;
    return usable;
  }
  // The shape readers leave the error queue as they found it; OpenSSL's
  // decoders do not.
  const ErrorScope errors;
  typename Kind::Key key;
  switch (Kind::quick(bytes, length, &key)) {
    case vs_fast::Verdict::kAccepted:
      *type = Kind::kType;
      return Kind::usable(key);
    case vs_fast::Verdict::kRejected:
      return false;
    case vs_fast::Verdict::kUndecided:
      break;
  }
  const vs_generic::Pkey pkey = Kind::generic(bytes, length);
  if (!pkey) return false;
  *type = EVP_PKEY_get_base_id(pkey.get());
  return *type != Kind::kType || Kind::usable(pkey.get());
}

// The two types that callers ask about are answered with one shared Impl
// each, never written after it is made, so that checking a key of either
// allocates nothing; any other type gets an Impl of its own.
VSAsymKey::Impl* sharedImpl(int type) {
  static VSAsymKey::Impl ec{EVP_PKEY_EC};
  static VSAsymKey::Impl dsa{EVP_PKEY_DSA};
  if (type == EVP_PKEY_EC) return &ec;
  if (type == EVP_PKEY_DSA) return &dsa;
  return nullptr;
}

void release(VSAsymKey::Impl** impl) {
  if (*impl && *impl != sharedImpl((*impl)->type)) {
    // impl_ owns the Impls that are not shared.
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
    delete *impl;
  }
  *impl = nullptr;
}

bool keep(VSAsymKey::Impl** impl, bool accepted, int type) {
  if (!accepted) return false;
  *impl = sharedImpl(type);
  if (*impl) return true;
  // impl_ owns the Impl; its declared type is fixed by the interface header.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  *impl = new (std::nothrow) VSAsymKey::Impl{type};
  return *impl != nullptr;
}

}  // namespace

VSAsymKey::VSAsymKey() = default;

VSAsymKey::~VSAsymKey() { release(&impl_); }

bool VSAsymKey::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  release(&impl_);
  int type = EVP_PKEY_NONE;
  const bool accepted = typeOf<DsaPublic>(bytes, length, &type);
  return keep(&impl_, accepted, type);
}

bool VSAsymKey::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  release(&impl_);
  int type = EVP_PKEY_NONE;
  const bool accepted = typeOf<EcPrivate>(bytes, length, &type);
  return keep(&impl_, accepted, type);
}

int VSAsymKey::type() const { return impl_ ? impl_->type : EVP_PKEY_NONE; }
