#include <openssl/evp.h>

#include <new>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/ossl_scope.h"

using vs_ossl::ErrorScope;

// Callers only ask for the type, so no key material is kept.
struct VSAsymKey::Impl {
  int type;
};

namespace {

bool keep(VSAsymKey::Impl** impl, const vs_generic::Pkey& key) {
  if (!key) return false;
  *impl = new (std::nothrow) VSAsymKey::Impl{EVP_PKEY_get_base_id(key.get())};
  return *impl != nullptr;
}

}  // namespace

VSAsymKey::VSAsymKey() : impl_(nullptr) {}

VSAsymKey::~VSAsymKey() { delete impl_; }

bool VSAsymKey::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  const ErrorScope errors;
  delete impl_;
  impl_ = nullptr;
  return keep(&impl_, vs_generic::decodePublicKey(bytes, length));
}

bool VSAsymKey::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  const ErrorScope errors;
  delete impl_;
  impl_ = nullptr;
  return keep(&impl_, vs_generic::decodePrivateKey(bytes, length));
}

int VSAsymKey::type() const { return impl_ ? impl_->type : EVP_PKEY_NONE; }
