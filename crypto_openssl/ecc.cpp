#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <new>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/ossl_scope.h"

using vs_ossl::ErrorScope;
using vs_ossl::Owned;

struct VSECC::Key::Impl {
  Owned<EC_KEY, EC_KEY_free> ec;
};

VSECC::Key::Key() : impl_(nullptr) {}

VSECC::Key::~Key() { delete impl_; }

bool VSECC::Key::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  const ErrorScope errors;
  delete impl_;
  impl_ = nullptr;
  const vs_generic::Pkey key = vs_generic::decodePrivateKey(bytes, length);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return false;
  Owned<EC_KEY, EC_KEY_free> ec(EVP_PKEY_get1_EC_KEY(key.get()));
  if (!ec) return false;
  impl_ = new (std::nothrow) Impl{std::move(ec)};
  return impl_ != nullptr;
}

bool VSECC::sign(const Key& key, const unsigned char* data, unsigned int dataLength,
                 std::vector<unsigned char>* signature) {
  const ErrorScope errors;
  if (!key.impl()) return false;
  EC_KEY* const ec = key.impl()->ec.get();
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (!SHA256(data, dataLength, digest)) return false;
  const int maxLength = ECDSA_size(ec);
  if (maxLength <= 0) return false;
  signature->resize(static_cast<unsigned int>(maxLength));
  unsigned int length = 0;
  if (ECDSA_sign(0, digest, sizeof digest, signature->data(), &length, ec) != 1) return false;
  signature->resize(length);
  return true;
}
