#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <climits>
#include <new>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/ossl_scope.h"

using vs_ossl::ErrorScope;
using vs_ossl::Owned;

struct VSDSA::Key::Impl {
  Owned<DSA, DSA_free> dsa;
};

VSDSA::Key::Key() : impl_(nullptr) {}

VSDSA::Key::~Key() { delete impl_; }

bool VSDSA::Key::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  const ErrorScope errors;
  delete impl_;
  impl_ = nullptr;
  const vs_generic::Pkey key = vs_generic::decodePublicKey(bytes, length);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_DSA) return false;
  Owned<DSA, DSA_free> dsa(EVP_PKEY_get1_DSA(key.get()));
  if (!dsa) return false;
  impl_ = new (std::nothrow) Impl{std::move(dsa)};
  return impl_ != nullptr;
}

bool VSDSA::verify(const Key& key, const unsigned char* data, unsigned int dataLength,
                   const unsigned char* signature, unsigned int signatureLength, bool* holds) {
  const ErrorScope errors;
  if (!key.impl() || signatureLength > INT_MAX) return false;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  if (!SHA256(data, dataLength, digest)) return false;
  // DSA_verify parses the signature strictly (it re-encodes it and compares)
  // and answers -1 for what does not parse, 0 for a signature that fails.
  const int result = DSA_verify(0, digest, sizeof digest, signature,
                                static_cast<int>(signatureLength), key.impl()->dsa.get());
  if (result < 0) return false;
  *holds = result == 1;
  return true;
}
