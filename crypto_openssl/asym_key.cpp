#include <openssl/evp.h>

#include <new>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/key_decode.h"

// Callers only ask for the type, so no key material is kept.
struct VSAsymKey::Impl {
  int type;
};

namespace {

// Whether the bytes are a key of the kind's encoding, and its type. The shape
// reader and then the quick decoder answer for the one type they read; every
// other type is the generic decoder's to tell. A key of the kind's own type
// counts only when the library would use it (VSECC::Key takes exactly these
// EC keys, so an EC key named here is one it can sign with). OpenSSL accepts
// some keys whose type it cannot name (SM2 keys report EVP_PKEY_NONE), so the
// type alone does not say "accepted".
template <typename Kind>
bool typeOf(const unsigned char* bytes, unsigned int length, int* type) {
  vs_decode::Decoded<Kind> read;
  vs_decode::decode(bytes, length, &read);
  if (read.source == vs_decode::Source::kNone) return false;
  *type = read.type;
  return read.type != Kind::kType || read.usable;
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
  const bool accepted = typeOf<vs_decode::DsaPublic>(bytes, length, &type);
  return keep(&impl_, accepted, type);
}

bool VSAsymKey::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  release(&impl_);
  int type = EVP_PKEY_NONE;
  const bool accepted = typeOf<vs_decode::EcPrivate>(bytes, length, &type);
  return keep(&impl_, accepted, type);
}

int VSAsymKey::type() const { return impl_ ? impl_->type : EVP_PKEY_NONE; }
