#include <openssl/ec.h>
#include <openssl/evp.h>

#include <new>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/ec_key_check.h"
#include "crypto_openssl/fast_decode.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/ossl_scope.h"
#include "crypto_openssl/output_vector.h"

using vs_ossl::ErrorScope;
using vs_ossl::Owned;

// A key from the quick decoder is an EC_KEY, signed through ECDSA_sign, which
// skips the provider dispatch of EVP; one that only the generic decoder reads
// stays an EVP key.
struct VSECC::Key::Impl {
  vs_fast::EcKey ec;
  vs_generic::Pkey pkey;
};

VSECC::Key::Key() = default;

VSECC::Key::~Key() { delete impl_; }

bool VSECC::Key::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  const ErrorScope errors;
  delete impl_;
  impl_ = nullptr;
  vs_fast::EcKey ec;
  vs_generic::Pkey pkey;
  switch (vs_fast::decodeEcPrivateKey(bytes, length, &ec)) {
    case vs_fast::Verdict::kAccepted:
      if (!vs_ec::canSign(ec.get())) return false;
      break;
    case vs_fast::Verdict::kRejected:
      return false;
    case vs_fast::Verdict::kUndecided:
      pkey = vs_generic::decodePrivateKey(bytes, length);
      if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_EC || !vs_ec::canSign(pkey.get())) {
        return false;
      }
      break;
  }
  // impl_ owns the Impl; its declared type is fixed by the interface header.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
  impl_ = new (std::nothrow) Impl{std::move(ec), std::move(pkey)};
  return impl_ != nullptr;
}

namespace {

bool signDigest(const VSECC::Key::Impl& key, const unsigned char* digest, int digestLength,
                std::vector<unsigned char>* signature) {
  if (key.ec) {
    EC_KEY* const ec = key.ec.get();
    const int maxLength = ECDSA_size(ec);
    if (maxLength <= 0) return false;
    // ECDSA_sign keeps OpenSSL's hedged nonce (SHA-512 over the key, the
    // digest and fresh random bytes). Drawing the nonce through
    // ECDSA_sign_setup instead skips one provider fetch per signature, but
    // gained only about 5% at one and at eight threads: not worth giving up
    // the nonce's resistance to a weak random source.
    if (!vs_out::resize(signature, static_cast<unsigned int>(maxLength))) return false;
    unsigned int length = 0;
    if (ECDSA_sign(0, digest, digestLength, signature->data(), &length, ec) != 1) return false;
    return vs_out::resize(signature, length);
  }
  const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new(key.pkey.get(), nullptr));
  size_t length = 0;
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, digest, static_cast<size_t>(digestLength)) != 1) {
    return false;
  }
  if (!vs_out::resize(signature, length)) return false;
  if (EVP_PKEY_sign(ctx.get(), signature->data(), &length, digest,
                    static_cast<size_t>(digestLength)) != 1) {
    return false;
  }
  return vs_out::resize(signature, length);
}

}  // namespace

bool VSECC::sign(const Key& key, const unsigned char* data, unsigned int dataLength,
                 std::vector<unsigned char>* signature) {
  const ErrorScope errors;
  if (!key.impl()) return false;
  unsigned char digest[32];
  if (!vs_fast::sha256(data, dataLength, digest)) return false;
  return signDigest(*key.impl(), digest, sizeof digest, signature);
}
