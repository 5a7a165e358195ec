#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/dsa.h>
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

// A key in the JDK's shape is read from its bytes alone (key_shapes.h) and
// keeps a copy of its four numbers; each verification makes its DSA object,
// so that a key check makes no OpenSSL object (the natives verify once with
// each key they make). A key from the quick
// decoder is a DSA object already; one that only the generic decoder reads
// stays an EVP key.
struct VSDSA::Key::Impl {
 public:
  Impl() = default;
  ~Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // A key read from its bytes alone: a copy of its four numbers.
  bool keepNumbers(const vs_shape::DsaPublicKey& read);

  void keepKeys(vs_fast::DsaKey dsa, vs_generic::Pkey pkey) {
    dsa_ = std::move(dsa);
    pkey_ = std::move(pkey);
  }

  // The key to verify with through DSA_verify: the kept one, or one made into
  // *made; null when it is an EVP key or could not be made.
  [[nodiscard]] DSA* verifyingKey(vs_fast::DsaKey* made) const;

  [[nodiscard]] EVP_PKEY* evpKey() const { return pkey_.get(); }

 private:
  // p, q, g and y one after the other, each a big-endian magnitude.
  std::unique_ptr<unsigned char[]> numbers_;
  std::size_t lengths_[4] = {};
  vs_fast::DsaKey dsa_;
  vs_generic::Pkey pkey_;
};

namespace {

using Bignum = Owned<BIGNUM, BN_free>;

// The DSA object of the four numbers, as OpenSSL's decoder makes it of the
// same bytes.
vs_fast::DsaKey dsaOf(const unsigned char* numbers, const std::size_t (&lengths)[4]) {
  Bignum values[4];
  for (std::size_t i = 0; i < 4; ++i) {
    values[i].reset(BN_bin2bn(numbers, static_cast<int>(lengths[i]), nullptr));
    if (!values[i]) return nullptr;
    numbers += lengths[i];
  }
  vs_fast::DsaKey key(DSA_new());
  if (!key || DSA_set0_pqg(key.get(), values[0].get(), values[1].get(), values[2].get()) != 1) {
    return nullptr;
  }
  static_cast<void>(values[0].release());
  static_cast<void>(values[1].release());
  static_cast<void>(values[2].release());
  if (DSA_set0_key(key.get(), values[3].get(), nullptr) != 1) return nullptr;
  static_cast<void>(values[3].release());
  return key;
}

// The four numbers of a key in one block, one after the other, each a
// big-endian magnitude, and each one's length; null when no block is to be had.
std::unique_ptr<unsigned char[]> packed(const vs_shape::Integer* const (&parts)[4],
                                        std::size_t (&lengths)[4], std::size_t* total) {
  std::size_t sum = 0;
  for (const vs_shape::Integer* part : parts) sum += part->length;
  std::unique_ptr<unsigned char[]> numbers(new (std::nothrow) unsigned char[sum]);
  if (!numbers) return nullptr;
  unsigned char* out = numbers.get();
  for (std::size_t i = 0; i < 4; ++i) {
    std::memcpy(out, parts[i]->bytes, parts[i]->length);
    out += parts[i]->length;
    lengths[i] = parts[i]->length;
  }
  *total = sum;
  return numbers;
}

}  // namespace

bool VSDSA::Key::Impl::keepNumbers(const vs_shape::DsaPublicKey& read) {
  const vs_shape::Integer* const parts[4] = {&read.p, &read.q, &read.g, &read.y};
  std::size_t total = 0;
  std::unique_ptr<unsigned char[]> numbers = packed(parts, lengths_, &total);
  if (!numbers) return false;
  numbers_ = std::move(numbers);
  return true;
}

DSA* VSDSA::Key::Impl::verifyingKey(vs_fast::DsaKey* made) const {
  if (dsa_) return dsa_.get();
  if (!numbers_) return nullptr;
  *made = dsaOf(numbers_.get(), lengths_);
  return made->get();
}

VSDSA::Key::Key() = default;

VSDSA::Key::~Key() { delete impl_; }

namespace {

using ImplHolder = std::unique_ptr<VSDSA::Key::Impl>;

VSDSA::Key::Impl* publicImplOf(vs_decode::Decoded<vs_decode::DsaPublic>* read) {
  ImplHolder impl(new (std::nothrow) VSDSA::Key::Impl);
  if (!impl) return nullptr;
  if (read->source == vs_decode::Source::kShape) {
    if (!impl->keepNumbers(read->shape)) return nullptr;
  } else {
    impl->keepKeys(std::move(read->quick), std::move(read->generic));
  }
  return impl.release();
}

}  // namespace

bool VSDSA::Key::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  delete impl_;
  impl_ = nullptr;
  vs_decode::Decoded<vs_decode::DsaPublic> read;
  vs_decode::decode(bytes, length, &read);
  if (!read.usable) return false;
  impl_ = publicImplOf(&read);
  return impl_ != nullptr;
}

namespace {

// 1 holds, 0 does not hold, negative: the signature does not parse or the
// verification could not be made.
int verifyWith(const VSDSA::Key::Impl& key, const unsigned char* digest, int digestLength,
               const unsigned char* signature, int signatureLength) {
  if (!key.evpKey()) {
    vs_fast::DsaKey made;
    DSA* const dsa = key.verifyingKey(&made);
    if (!dsa) return -1;
    // DSA_verify parses the signature strictly (it re-encodes it and
    // compares) and answers -1 for what does not parse.
    return DSA_verify(0, digest, digestLength, signature, signatureLength, dsa);
  }
  const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> ctx(EVP_PKEY_CTX_new(key.evpKey(), nullptr));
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
  const int result =
      verifyWith(*key.impl(), digest, sizeof digest, signature, static_cast<int>(signatureLength));
  if (result < 0) return false;
  *holds = result == 1;
  return true;
}

bool VSDSA::verifyDigest(const Key& key, const unsigned char* digest, unsigned int digestLength,
                         const unsigned char* signature, unsigned int signatureLength,
                         bool* holds) {
  const ErrorScope errors;
  if (!key.impl() || digestLength != 32 || signatureLength > INT_MAX) return false;
  const int result = verifyWith(*key.impl(), digest, static_cast<int>(digestLength), signature,
                                static_cast<int>(signatureLength));
  if (result < 0) return false;
  *holds = result == 1;
  return true;
}

// A private key in the JDK's or OpenSSL's shape keeps a copy of p, q, g and x
// (wiped when the key goes) and builds its DSA object for each signature,
// which costs little beside the signature's exponentiation and leaves nothing
// shared between threads; one that only the generic decoder reads keeps the
// DSA object that decoder made.
struct VSDSA::PrivateKey::Impl {
 public:
  Impl() = default;
  ~Impl() {
    if (numbers_) OPENSSL_cleanse(numbers_.get(), total_);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  bool keepNumbers(const vs_shape::DsaPrivateKey& read);

  void keepKey(vs_fast::DsaKey dsa) { dsa_ = std::move(dsa); }

  // The key's DSA object: the kept one, or one made into *made.
  [[nodiscard]] DSA* signingKey(vs_fast::DsaKey* made) const;

 private:
  // p, q, g and x one after the other, each a big-endian magnitude.
  std::unique_ptr<unsigned char[]> numbers_;
  std::size_t lengths_[4] = {};
  std::size_t total_ = 0;
  vs_fast::DsaKey dsa_;
};

bool VSDSA::PrivateKey::Impl::keepNumbers(const vs_shape::DsaPrivateKey& read) {
  const vs_shape::Integer* const parts[4] = {&read.p, &read.q, &read.g, &read.x};
  std::size_t total = 0;
  std::unique_ptr<unsigned char[]> numbers = packed(parts, lengths_, &total);
  if (!numbers) return false;
  numbers_ = std::move(numbers);
  total_ = total;
  return true;
}

DSA* VSDSA::PrivateKey::Impl::signingKey(vs_fast::DsaKey* made) const {
  if (dsa_) return dsa_.get();
  const unsigned char* numbers = numbers_.get();
  Bignum values[3];
  for (std::size_t i = 0; i < 3; ++i) {
    values[i].reset(BN_bin2bn(numbers, static_cast<int>(lengths_[i]), nullptr));
    if (!values[i]) return nullptr;
    numbers += lengths_[i];
  }
  Owned<BIGNUM, BN_clear_free> x(BN_secure_new());
  // Signing never reads y, but DSA_set0_key wants one; OpenSSL's decoder
  // spends an exponentiation on it.
  Bignum y(BN_new());
  vs_fast::DsaKey key(DSA_new());
  if (!x || !y || !key || !BN_bin2bn(numbers, static_cast<int>(lengths_[3]), x.get()) ||
      BN_one(y.get()) != 1 ||
      DSA_set0_pqg(key.get(), values[0].get(), values[1].get(), values[2].get()) != 1) {
    return nullptr;
  }
  static_cast<void>(values[0].release());
  static_cast<void>(values[1].release());
  static_cast<void>(values[2].release());
  BN_set_flags(x.get(), BN_FLG_CONSTTIME);
  if (DSA_set0_key(key.get(), y.get(), x.get()) != 1) return nullptr;
  static_cast<void>(y.release());
  static_cast<void>(x.release());
  *made = std::move(key);
  return made->get();
}

VSDSA::PrivateKey::PrivateKey() = default;

VSDSA::PrivateKey::~PrivateKey() { delete impl_; }

namespace {

VSDSA::PrivateKey::Impl* privateImplOf(vs_decode::Decoded<vs_decode::DsaPrivate>* read) {
  std::unique_ptr<VSDSA::PrivateKey::Impl> impl(new (std::nothrow) VSDSA::PrivateKey::Impl);
  if (!impl) return nullptr;
  if (read->source == vs_decode::Source::kShape) {
    if (!impl->keepNumbers(read->shape)) return nullptr;
  } else {
    const ErrorScope errors;
    vs_fast::DsaKey dsa(EVP_PKEY_get1_DSA(read->generic.get()));
    if (!dsa) return nullptr;
    impl->keepKey(std::move(dsa));
  }
  return impl.release();
}

}  // namespace

bool VSDSA::PrivateKey::initToPrivateKey(const unsigned char* bytes, unsigned int length) {
  delete impl_;
  impl_ = nullptr;
  vs_decode::Decoded<vs_decode::DsaPrivate> read;
  vs_decode::decode(bytes, length, &read);
  if (!read.usable) return false;
  impl_ = privateImplOf(&read);
  return impl_ != nullptr;
}

namespace {

bool signWith(const VSDSA::PrivateKey& key, const unsigned char* digest, int digestLength,
              std::vector<unsigned char>* signature) {
  vs_fast::DsaKey made;
  DSA* const dsa = key.impl()->signingKey(&made);
  if (!dsa) return false;
  const int maxLength = DSA_size(dsa);
  if (maxLength <= 0) return false;
  // DSA_sign draws a fresh nonce for every signature (OpenSSL hedges it with
  // the key and the digest) and truncates the digest to q's width.
  if (!vs_out::resize(signature, static_cast<unsigned int>(maxLength))) return false;
  unsigned int length = 0;
  if (DSA_sign(0, digest, digestLength, signature->data(), &length, dsa) != 1) return false;
  return vs_out::resize(signature, length);
}

}  // namespace

bool VSDSA::sign(const PrivateKey& key, const unsigned char* data, unsigned int dataLength,
                 std::vector<unsigned char>* signature) {
  const ErrorScope errors;
  if (!key.impl()) return false;
  unsigned char digest[32];
  if (!vs_fast::sha256(data, dataLength, digest)) return false;
  return signWith(key, digest, sizeof digest, signature);
}

bool VSDSA::signDigest(const PrivateKey& key, const unsigned char* digest,
                       unsigned int digestLength, std::vector<unsigned char>* signature) {
  const ErrorScope errors;
  if (!key.impl() || digestLength != 32) return false;
  return signWith(key, digest, static_cast<int>(digestLength), signature);
}
