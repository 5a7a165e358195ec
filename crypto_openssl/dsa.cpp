#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/fast_decode.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/key_shapes.h"
#include "crypto_openssl/ossl_scope.h"

using vs_ossl::ErrorScope;
using vs_ossl::Owned;

// A key in the JDK's shape is read from its bytes alone (key_shapes.h) and
// keeps a copy of its four numbers; it becomes a DSA object when it first
// verifies, so that a key check makes no OpenSSL object. A key from the quick
// decoder is a DSA object already; one that only the generic decoder reads
// stays an EVP key.
struct VSDSA::Key::Impl {
 public:
  Impl() = default;
  ~Impl() { DSA_free(made_.load(std::memory_order_acquire)); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // A key read from its bytes alone: a copy of its four numbers.
  bool keepNumbers(const vs_shape::DsaPublicKey& read);

  void keepKeys(vs_fast::DsaKey dsa, vs_generic::Pkey pkey) {
    dsa_ = std::move(dsa);
    pkey_ = std::move(pkey);
  }

  // The key to verify with through DSA_verify, or null when it is an EVP key
  // or could not be made. Made once: the interface lets threads verify with
  // one key at the same time.
  [[nodiscard]] DSA* verifyingKey() const;

  [[nodiscard]] EVP_PKEY* evpKey() const { return pkey_.get(); }

 private:
  // p, q, g and y one after the other, each a big-endian magnitude.
  std::unique_ptr<unsigned char[]> numbers_;
  std::size_t lengths_[4] = {};
  mutable std::atomic<DSA*> made_{nullptr};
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

}  // namespace

bool VSDSA::Key::Impl::keepNumbers(const vs_shape::DsaPublicKey& read) {
  const vs_shape::Integer* const parts[4] = {&read.p, &read.q, &read.g, &read.y};
  std::size_t total = 0;
  for (const vs_shape::Integer* part : parts) total += part->length;
  std::unique_ptr<unsigned char[]> numbers(new (std::nothrow) unsigned char[total]);
  if (!numbers) return false;
  unsigned char* out = numbers.get();
  for (std::size_t i = 0; i < 4; ++i) {
    std::memcpy(out, parts[i]->bytes, parts[i]->length);
    out += parts[i]->length;
    lengths_[i] = parts[i]->length;
  }
  numbers_ = std::move(numbers);
  return true;
}

DSA* VSDSA::Key::Impl::verifyingKey() const {
  if (dsa_) return dsa_.get();
  DSA* key = made_.load(std::memory_order_acquire);
  if (key || !numbers_) return key;
  vs_fast::DsaKey built = dsaOf(numbers_.get(), lengths_);
  if (!built) return nullptr;
  // Two threads may race to make it; the loser frees its copy.
  if (made_.compare_exchange_strong(key, built.get(), std::memory_order_acq_rel)) {
    return built.release();
  }
  return key;
}

VSDSA::Key::Key() = default;

VSDSA::Key::~Key() { delete impl_; }

namespace {

using ImplHolder = std::unique_ptr<VSDSA::Key::Impl>;

VSDSA::Key::Impl* fromShape(const vs_shape::DsaPublicKey& read) {
  ImplHolder impl(new (std::nothrow) VSDSA::Key::Impl);
  if (!impl || !impl->keepNumbers(read)) return nullptr;
  return impl.release();
}

VSDSA::Key::Impl* fromKey(vs_fast::DsaKey dsa, vs_generic::Pkey pkey) {
  ImplHolder impl(new (std::nothrow) VSDSA::Key::Impl);
  if (!impl) return nullptr;
  impl->keepKeys(std::move(dsa), std::move(pkey));
  return impl.release();
}

}  // namespace

bool VSDSA::Key::initToPublicKey(const unsigned char* bytes, unsigned int length) {
  delete impl_;
  impl_ = nullptr;
  vs_shape::DsaPublicKey read;
  if (vs_shape::readDsaPublicKey(bytes, length, &read)) {
    impl_ = fromShape(read);
    return impl_ != nullptr;
  }
  // The shape reader leaves the error queue as it found it; OpenSSL's
  // decoders do not.
  const ErrorScope errors;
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
  impl_ = fromKey(std::move(dsa), std::move(pkey));
  return impl_ != nullptr;
}

namespace {

// 1 holds, 0 does not hold, negative: the signature does not parse or the
// verification could not be made.
int verifyDigest(const VSDSA::Key::Impl& key, const unsigned char* digest, int digestLength,
                 const unsigned char* signature, int signatureLength) {
  if (!key.evpKey()) {
    DSA* const dsa = key.verifyingKey();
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
  const int result = verifyDigest(*key.impl(), digest, sizeof digest, signature,
                                  static_cast<int>(signatureLength));
  if (result < 0) return false;
  *holds = result == 1;
  return true;
}
