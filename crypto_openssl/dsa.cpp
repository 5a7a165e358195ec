#include <openssl/dsa.h>
#include <openssl/evp.h>

#include <climits>
#include <new>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/fast_decode.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/ossl_scope.h"

using vs_ossl::ErrorScope;
using vs_ossl::Owned;

// A key from the quick decoder is a DSA object; one that only the generic
// decoder reads stays an EVP key.
struct VSDSA::Key::Impl {
  vs_fast::DsaKey dsa;
  vs_generic::Pkey pkey;
};

VSDSA::Key::Key() = default;

VSDSA::Key::~Key() { delete impl_; }

bool VSDSA::Key::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  const ErrorScope errors;
  delete impl_;
  impl_ = nullptr;
  vs_fast::DsaKey dsa;
  vs_generic::Pkey pkey;
  switch (vs_fast::decodeDsaPublicKey(bytes, length, &dsa)) {
    case vs_fast::Verdict::kAccepted:
      break;
    case vs_fast::Verdict::kRejected:
      return false;
    case vs_fast::Verdict::kUndecided:
      pkey = vs_generic::decodePublicKey(bytes, length);
      if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_DSA) return false;
      break;
  }
  // impl_ owns the Impl; its declared type is fixed by the interface header.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  impl_ = new (std::nothrow) Impl{std::move(dsa), std::move(pkey)};
  return impl_ != nullptr;
}

namespace {

// 1 holds, 0 does not hold, negative: the signature does not parse or the
// verification could not be made.
int verifyDigest(const VSDSA::Key::Impl& key, const unsigned char* digest, int digestLength,
                 const unsigned char* signature, int signatureLength) {
  if (key.dsa) {
    // DSA_verify parses the signature strictly (it re-encodes it and
    // compares) and answers -1 for what does not parse.
    return DSA_verify(0, digest, digestLength, signature, signatureLength, key.dsa.get());
  }
  const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new(key.pkey.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1) {
    return -1;
  }
  return EVP_PKEY_verify(ctx.get(), signature, static_cast<size_t>(signatureLength), digest,
                         static_cast<size_t>(digestLength));
}

}  // namespace

bool VSDSA::verify(const Key& key, const unsigned char* data, unsigned int dataLength,
                   const unsigned char* signature, unsigned int signatureLength, bool* holds) {
  const ErrorScope errors;
  if (!key.impl() || signatureLength > INT_MAX) return false;
  unsigned char digest[32];
  if (!vs_fast::sha256(data, dataLength, digest)) return false;
  const int result = verifyDigest(*key.impl(), digest, sizeof digest, signature,
                                  static_cast<int>(signatureLength));
  if (result < 0) return false;
  *holds = result == 1;
  return true;
}
