#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/fast_decode.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/key_decode.h"
#include "crypto_openssl/key_shapes.h"
#include "crypto_openssl/ossl_scope.h"
#include "crypto_openssl/output_vector.h"

using vs_ossl::ErrorScope;
using vs_ossl::Owned;

// A key in the JDK's or OpenSSL's shape is read from its bytes alone
// (key_shapes.h) and keeps only its curve and its scalar; each signature
// makes its EC_KEY, so that a key check, the commonest use, makes no OpenSSL
// object (the natives sign once with each key they make). A key from the quick decoder is an EC_KEY
// already. Both sign through ECDSA_sign, which skips the provider dispatch of EVP; a key that only
// the generic decoder reads stays an EVP key.
struct VSECC::Key::Impl {
 public:
  Impl() = default;
  ~Impl() { OPENSSL_cleanse(scalar_, sizeof scalar_); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // A key read from its bytes alone: its curve and its scalar, which
  // scalarInRange took, so that it is below the order. The copy is stored at
  // the order's width, zeros on the left, and its steps depend on the
  // encoding's length and the order's alone (a longer encoding's extra
  // leading bytes are zero, as the scalar is in range). BN_bin2bn strips
  // those zeros again when the signing key is made: from there the value's
  // length is OpenSSL's to keep out of the time taken.
  void keepScalar(const vs_shape::EcPrivateKey& read) {
    const std::size_t width = read.curve->orderLength;
    const std::size_t copied = read.scalarLength < width ? read.scalarLength : width;
    std::memset(scalar_, 0, width - copied);
    std::memcpy(scalar_ + (width - copied), read.scalar + (read.scalarLength - copied), copied);
    curve_ = read.curve;
  }

  void keepKeys(vs_fast::EcKey ec, vs_generic::Pkey pkey) {
    ec_ = std::move(ec);
    pkey_ = std::move(pkey);
  }

  // The key to sign with through ECDSA_sign: the kept one, or one made into
  // *made; null when it is an EVP key or could not be made.
  [[nodiscard]] EC_KEY* signingKey(vs_fast::EcKey* made) const;

  [[nodiscard]] EVP_PKEY* evpKey() const { return pkey_.get(); }

 private:
  const vs_ec::Curve* curve_ = nullptr;
  unsigned char scalar_[vs_ec::Curve::kMaxOrderBytes] = {};  // big-endian, the order's width
  vs_fast::EcKey ec_;
  vs_generic::Pkey pkey_;
};

EC_KEY* VSECC::Key::Impl::signingKey(vs_fast::EcKey* made) const {
  if (ec_) return ec_.get();
  if (!curve_) return nullptr;
  vs_fast::EcKey built(EC_KEY_new());
  const Owned<BIGNUM, BN_clear_free> value(BN_secure_new());
  if (!built || !value || EC_KEY_set_group(built.get(), curve_->group) != 1 ||
      !BN_bin2bn(scalar_, static_cast<int>(curve_->orderLength), value.get()) ||
      EC_KEY_set_private_key(built.get(), value.get()) != 1) {
    return nullptr;
  }
  *made = std::move(built);
  return made->get();
}

VSECC::Key::Key() = default;

VSECC::Key::~Key() { delete impl_; }

namespace {

using ImplHolder = std::unique_ptr<VSECC::Key::Impl>;

VSECC::Key::Impl* privateImplOf(vs_decode::Decoded<vs_decode::EcPrivate>* read) {
  ImplHolder impl(new (std::nothrow) VSECC::Key::Impl);
  if (!impl) return nullptr;
  if (read->source == vs_decode::Source::kShape) {
    impl->keepScalar(read->shape);
  } else {
    impl->keepKeys(std::move(read->quick), std::move(read->generic));
  }
  return impl.release();
}

}  // namespace

bool VSECC::Key::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  delete impl_;
  impl_ = nullptr;
  vs_decode::Decoded<vs_decode::EcPrivate> read;
  vs_decode::decode(bytes, length, &read);
  if (!read.usable) return false;
  impl_ = privateImplOf(&read);
  return impl_ != nullptr;
}

namespace {

bool signWith(const VSECC::Key::Impl& key, const unsigned char* digest, int digestLength,
              std::vector<unsigned char>* signature) {
  if (!key.evpKey()) {
    vs_fast::EcKey made;
    EC_KEY* const ec = key.signingKey(&made);
    if (!ec) return false;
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
  const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new(key.evpKey(), nullptr));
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
  return signWith(*key.impl(), digest, sizeof digest, signature);
}

bool VSECC::signDigest(const Key& key, const unsigned char* digest, unsigned int digestLength,
                       std::vector<unsigned char>* signature) {
  const ErrorScope errors;
  if (!key.impl() || digestLength != 32) return false;
  return signWith(*key.impl(), digest, static_cast<int>(digestLength), signature);
}

// A public key holds the EC_KEY that its point was read into, whichever
// decoder read it, and verifies through ECDSA_verify.
struct VSECC::PublicKey::Impl {
  vs_fast::EcKey key;
};

VSECC::PublicKey::PublicKey() = default;

VSECC::PublicKey::~PublicKey() { delete impl_; }

bool VSECC::PublicKey::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  delete impl_;
  impl_ = nullptr;
  vs_decode::Decoded<vs_decode::EcPublic> read;
  vs_decode::decode(bytes, length, &read);
  if (!read.usable) return false;
  vs_fast::EcKey key = std::move(read.shape.key);
  if (read.source == vs_decode::Source::kGeneric) {
    const ErrorScope errors;
    key.reset(EVP_PKEY_get1_EC_KEY(read.generic.get()));
    if (!key) return false;
  }
  std::unique_ptr<Impl> impl(new (std::nothrow) Impl{std::move(key)});
  impl_ = impl.release();
  return impl_ != nullptr;
}

namespace {

bool verifyWith(const VSECC::PublicKey& key, const unsigned char* digest, int digestLength,
                const unsigned char* signature, unsigned int signatureLength, bool* holds) {
  if (!key.impl() || signatureLength > INT_MAX) return false;
  // ECDSA_verify parses the signature strictly (it re-encodes it and
  // compares) and answers -1 for what does not parse.
  const int result = ECDSA_verify(0, digest, digestLength, signature,
                                  static_cast<int>(signatureLength), key.impl()->key.get());
  if (result < 0) return false;
  *holds = result == 1;
  return true;
}

}  // namespace

bool VSECC::verify(const PublicKey& key, const unsigned char* data, unsigned int dataLength,
                   const unsigned char* signature, unsigned int signatureLength, bool* holds) {
  const ErrorScope errors;
  if (!key.impl()) return false;
  unsigned char digest[32];
  if (!vs_fast::sha256(data, dataLength, digest)) return false;
  return verifyWith(key, digest, sizeof digest, signature, signatureLength, holds);
}

bool VSECC::verifyDigest(const PublicKey& key, const unsigned char* digest,
                         unsigned int digestLength, const unsigned char* signature,
                         unsigned int signatureLength, bool* holds) {
  const ErrorScope errors;
  if (digestLength != 32) return false;
  return verifyWith(key, digest, static_cast<int>(digestLength), signature, signatureLength, holds);
}
