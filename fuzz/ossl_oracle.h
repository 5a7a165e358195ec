// The targets' own view of keys and signatures, straight from OpenSSL's EVP
// layer, so that what the natives answer is judged by code that shares
// nothing with the library behind them.
#pragma once

#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz_support.h"

namespace fuzz {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A SubjectPublicKeyInfo that fills the whole input, or null.
inline Pkey publicKeyOf(const std::vector<std::uint8_t>& der) {
  const unsigned char* p = der.data();
  Pkey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (key && p != der.data() + der.size()) key.reset();
  return key;
}

// A PrivateKeyInfo that fills the whole input, or null.
inline Pkey privateKeyOf(const std::vector<std::uint8_t>& der) {
  const unsigned char* p = der.data();
  std::unique_ptr<PKCS8_PRIV_KEY_INFO, void (*)(PKCS8_PRIV_KEY_INFO*)> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size())),
      PKCS8_PRIV_KEY_INFO_free);
  if (!info || p != der.data() + der.size()) return nullptr;
  return Pkey(EVP_PKCS82PKEY(info.get()));
}

inline bool isType(const Pkey& key, int type) {
  return key && EVP_PKEY_get_base_id(key.get()) == type;
}

// A DSA key whose g and y lie strictly between 1 and p - 1, read through the
// key's DSA object (a key under an older DSA OID exports no parameters).
inline bool dsaNumbersInBounds(const Pkey& key) {
  const DSA* const dsa = key ? EVP_PKEY_get0_DSA(key.get()) : nullptr;
  ERR_clear_error();
  const BIGNUM* const p = dsa ? DSA_get0_p(dsa) : nullptr;
  const BIGNUM* const g = dsa ? DSA_get0_g(dsa) : nullptr;
  const BIGNUM* const y = dsa ? DSA_get0_pub_key(dsa) : nullptr;
  if (!p || !g || !y) return false;
  BIGNUM* const bound = BN_dup(p);
  const bool inside = bound && BN_sub_word(bound, 1) == 1 && BN_cmp(g, BN_value_one()) > 0 &&
                      BN_cmp(g, bound) < 0 && BN_cmp(y, BN_value_one()) > 0 && BN_cmp(y, bound) < 0;
  BN_free(bound);
  return inside;
}

// SHA-256 of the data, as the provider hands it to its natives.
inline std::vector<std::uint8_t> sha256(const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> digest(32);
  unsigned int length = 0;
  require(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1,
          "SHA-256 failed");
  return digest;
}

// SHA-256 with the key's own signature scheme.
inline std::vector<std::uint8_t> signSha256(EVP_PKEY* key, const std::vector<std::uint8_t>& data) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::size_t length = 0;
  require(ctx && EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestSign(ctx.get(), nullptr, &length, data.data(), data.size()) == 1,
          "the target's own signing could not start");
  std::vector<std::uint8_t> signature(length);
  require(EVP_DigestSign(ctx.get(), signature.data(), &length, data.data(), data.size()) == 1,
          "the target's own signing failed");
  signature.resize(length);
  return signature;
}

inline bool verifiesSha256(EVP_PKEY* key, const std::vector<std::uint8_t>& data,
                           const std::vector<std::uint8_t>& signature) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) {
    return false;
  }
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), data.data(),
                          data.size()) == 1;
}

// The public half of an EC private key, computed from the private scalar and
// not taken from the optional copy inside the encoding, which may lie. Null
// when OpenSSL cannot make a public key of it.
inline Pkey ecPublicFromPrivate(EVP_PKEY* privateKey) {
  const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(privateKey);
  if (!ec) return nullptr;
  const EC_GROUP* group = EC_KEY_get0_group(ec);
  const BIGNUM* scalar = EC_KEY_get0_private_key(ec);
  if (!group || !scalar) return nullptr;
  std::unique_ptr<EC_POINT, void (*)(EC_POINT*)> point(EC_POINT_new(group), EC_POINT_free);
  std::unique_ptr<EC_KEY, void (*)(EC_KEY*)> pub(EC_KEY_new(), EC_KEY_free);
  if (!point || !pub || EC_POINT_mul(group, point.get(), scalar, nullptr, nullptr, nullptr) != 1 ||
      EC_KEY_set_group(pub.get(), group) != 1 ||
      EC_KEY_set_public_key(pub.get(), point.get()) != 1) {
    return nullptr;
  }
  Pkey key(EVP_PKEY_new());
  if (!key || EVP_PKEY_set1_EC_KEY(key.get(), pub.get()) != 1) return nullptr;
  return key;
}

}  // namespace fuzz
