// NativeSignatures.dsaSignDigest with the real library, on each input: the
// input as the private key over fixed data, and the input as the data under
// the fixed DSA key, twice, each time over the data's SHA-256 digest as the
// provider computes it. A signature comes back only for a key that
// isValidDSAPKCS8Bytes accepts and OpenSSL decodes as a DSA PKCS#8 key, and
// always for an accepted key whose parameters make signatures verifiable at
// all; then it must verify through OpenSSL's EVP layer under the public key
// that OpenSSL computes from the private x. Two signatures of the same data
// differ: each takes a fresh nonce.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "embedded_keys.h"
#include "fuzz_support.h"
#include "ossl_oracle.h"
#include "signature_targets.h"

namespace {

// Built on first use: a vector made before main could only fail by aborting.
const std::vector<std::uint8_t>& fixedData() {
  static const std::vector<std::uint8_t> data = {'s', 'i', 'g', 'n', 'e',  'd',  ' ',  'b',
                                                 'y', ' ', 'D', 'S', 0x00, 0xff, 0x80, 0x7f};
  return data;
}

const std::vector<std::uint8_t>& fixedKey() {
  static const std::vector<std::uint8_t> key(std::begin(fuzz::kDsaPrivatePkcs8),
                                             std::end(fuzz::kDsaPrivatePkcs8));
  return key;
}

fuzz::Signed sign(fuzz::Session& s, const std::vector<std::uint8_t>& data,
                  const std::vector<std::uint8_t>& key) {
  const fuzz::Signed out = fuzz::signOnce(
      s, "dsaSignDigest", Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest,
      fuzz::sha256(data), key);
  fuzz::requireLines(s, "dsaSignDigest", {});
  return out;
}

bool valid(fuzz::Session& s, const std::vector<std::uint8_t>& key) {
  return fuzz::keyAccepted(s, "isValidDSAPKCS8Bytes",
                           Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes,
                           key);
}

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn parameter(EVP_PKEY* key, const char* name) {
  BIGNUM* value = nullptr;
  return Bn(EVP_PKEY_get_bn_param(key, name, &value) == 1 ? value : nullptr);
}

// Whether every signature made with the key's parameters verifies: q prime and
// g of order q in the group of p (1 < g < p, g^q = 1 mod p). OpenSSL signs with
// other parameters too, as the library may, but nobody can verify what comes
// out, and a fuzzer soon finds g changed in a valid key.
bool consistentDomain(EVP_PKEY* key) {
  const Bn p = parameter(key, OSSL_PKEY_PARAM_FFC_P);
  const Bn q = parameter(key, OSSL_PKEY_PARAM_FFC_Q);
  const Bn g = parameter(key, OSSL_PKEY_PARAM_FFC_G);
  std::unique_ptr<BN_CTX, void (*)(BN_CTX*)> ctx(BN_CTX_new(), BN_CTX_free);
  const Bn power(BN_new());
  if (!p || !q || !g || !ctx || !power || !BN_is_odd(p.get()) ||
      BN_cmp(g.get(), BN_value_one()) <= 0 || BN_cmp(g.get(), p.get()) >= 0 ||
      BN_check_prime(q.get(), ctx.get(), nullptr) != 1 ||
      BN_mod_exp(power.get(), g.get(), q.get(), p.get(), ctx.get()) != 1) {
    return false;
  }
  return BN_is_one(power.get());
}

// OpenSSL's DSA PKCS#8 reader computes y = g^x mod p itself: the encoding
// holds no public value that could lie.
void requireVerifies(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& data,
                     const std::vector<std::uint8_t>& signature, const char* which) {
  const fuzz::Pkey privateKey = fuzz::privateKeyOf(key);
  fuzz::require(fuzz::isType(privateKey, EVP_PKEY_DSA),
                std::string(which) +
                    ": the library signed with a key that OpenSSL does not decode as a DSA "
                    "PKCS#8 key");
  if (!consistentDomain(privateKey.get())) {
    return;
  }
  fuzz::require(fuzz::verifiesSha256(privateKey.get(), data, signature),
                std::string(which) + ": the signature " + fuzz::hex(signature) +
                    " does not verify under the key's public half");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::Session& s = fuzz::fresh();
  const std::vector<std::uint8_t> input(bytes, bytes + size);

  // The input as the key. Parameters that cannot make a verifiable signature
  // may also make signing fail after the key was taken.
  const bool accepted = valid(s, input);
  const fuzz::Signed withInputKey = sign(s, fixedData(), input);
  fuzz::require(accepted || !withInputKey.made,
                "dsaSignDigest signed with a key that isValidDSAPKCS8Bytes rejects");
  if (withInputKey.made) {
    requireVerifies(input, fixedData(), withInputKey.signature, "input as key");
  } else if (accepted) {
    const fuzz::Pkey privateKey = fuzz::privateKeyOf(input);
    fuzz::require(!fuzz::isType(privateKey, EVP_PKEY_DSA) || !consistentDomain(privateKey.get()),
                  "dsaSignDigest could not sign with a key of sound parameters that "
                  "isValidDSAPKCS8Bytes accepts");
  }

  // The input as the data, signed twice.
  const fuzz::Signed first = sign(s, input, fixedKey());
  const fuzz::Signed second = sign(s, input, fixedKey());
  fuzz::require(first.made && second.made, "dsaSignDigest could not sign with the fixed DSA key");
  requireVerifies(fixedKey(), input, first.signature, "input as data");
  requireVerifies(fixedKey(), input, second.signature, "input as data, again");
  fuzz::require(first.signature != second.signature,
                "two signatures of the same data are the same: " + fuzz::hex(first.signature));
  return 0;
}
