#include <openssl/evp.h>

#include <new>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/fast_decode.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/ossl_scope.h"

using vs_ossl::ErrorScope;

// Callers only ask for the type, so no key material is kept.
struct VSAsymKey::Impl {
  int type;
};

namespace {

// Whether the bytes are a key of that kind, and its type. The quick decoder
// answers for the one type it reads; every other type is the generic
// decoder's to tell. OpenSSL accepts some keys whose type it cannot name (SM2
// keys report EVP_PKEY_NONE), so the type alone does not say "accepted".
template <typename Key>
bool typeOf(vs_fast::Verdict (*quick)(const unsigned char*, unsigned int, Key*), int quickType,
            vs_generic::Pkey (*generic)(const unsigned char*, unsigned int),
            const unsigned char* bytes, unsigned int length, int* type) {
  Key key;
  switch (quick(bytes, length, &key)) {
    case vs_fast::Verdict::kAccepted:
      *type = quickType;
      return true;
    case vs_fast::Verdict::kRejected:
      return false;
    case vs_fast::Verdict::kUndecided:
      break;
  }
  const vs_generic::Pkey pkey = generic(bytes, length);
  if (!pkey) return false;
  *type = EVP_PKEY_get_base_id(pkey.get());
  return true;
}

bool keep(VSAsymKey::Impl** impl, bool accepted, int type) {
  if (!accepted) return false;
  // impl_ owns the Impl; its declared type is fixed by the interface header.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  *impl = new (std::nothrow) VSAsymKey::Impl{type};
  return *impl != nullptr;
}

}  // namespace

VSAsymKey::VSAsymKey() = default;

VSAsymKey::~VSAsymKey() { delete impl_; }

bool VSAsymKey::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  const ErrorScope errors;
  delete impl_;
  impl_ = nullptr;
  int type = EVP_PKEY_NONE;
  const bool accepted = typeOf(vs_fast::decodeDsaPublicKey, EVP_PKEY_DSA,
                               vs_generic::decodePublicKey, bytes, length, &type);
  return keep(&impl_, accepted, type);
}

bool VSAsymKey::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  const ErrorScope errors;
  delete impl_;
  impl_ = nullptr;
  int type = EVP_PKEY_NONE;
  const bool accepted = typeOf(vs_fast::decodeEcPrivateKey, EVP_PKEY_EC,
                               vs_generic::decodePrivateKey, bytes, length, &type);
  return keep(&impl_, accepted, type);
}

int VSAsymKey::type() const { return impl_ ? impl_->type : EVP_PKEY_NONE; }
