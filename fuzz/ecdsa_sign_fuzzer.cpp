// VSECC.ecdsaSignNative and NativeSignatures.ecdsaSignDigest with the real
// library, twice per input each: the input as the private key over fixed data,
// and the input as the data under the fixed P-256 key (the provider's native
// over its SHA-256 digest). A signature must come back exactly when the
// library's check (isValidPKCS8Bytes, isValidECPKCS8Bytes) accepts the key,
// and it must verify, through OpenSSL's EVP layer, under the public key
// computed from the private scalar; only the facade's refusal writes a line.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "embedded_keys.h"
#include "fuzz_support.h"
#include "ossl_oracle.h"
#include "signature_targets.h"

namespace {

const ExpectedLogLine& kInitFailed = expected_log::ecdsaSignNative::initFailed;

// Built on first use: a vector made before main could only fail by aborting.
const std::vector<std::uint8_t>& fixedData() {
  static const std::vector<std::uint8_t> data = {'s', 'i', 'g', 'n', 'e',  'd',  ' ',  'b',
                                                 'y', 't', 'e', 's', 0x00, 0xff, 0x80, 0x7f};
  return data;
}

const std::vector<std::uint8_t>& fixedKey() {
  static const std::vector<std::uint8_t> key(std::begin(fuzz::kEcP256PrivatePkcs8),
                                             std::end(fuzz::kEcP256PrivatePkcs8));
  return key;
}

fuzz::Signed sign(fuzz::Session& s, const std::vector<std::uint8_t>& data,
                  const std::vector<std::uint8_t>& key) {
  return fuzz::signOnce(s, "ecdsaSignNative",
                        Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative, data,
                        key);
}

bool valid(fuzz::Session& s, const std::vector<std::uint8_t>& key) {
  return fuzz::keyAccepted(
      s, "isValidPKCS8Bytes",
      Java_com_quenvar_trovelis_common_veilsmith_VSECCPrivateKey_isValidPKCS8Bytes, key);
}

fuzz::Signed signDigest(fuzz::Session& s, const std::vector<std::uint8_t>& data,
                        const std::vector<std::uint8_t>& key) {
  const fuzz::Signed out = fuzz::signOnce(
      s, "ecdsaSignDigest", Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest,
      fuzz::sha256(data), key);
  fuzz::requireLines(s, "ecdsaSignDigest", {});
  return out;
}

bool validForTheProvider(fuzz::Session& s, const std::vector<std::uint8_t>& key) {
  return fuzz::keyAccepted(s, "isValidECPKCS8Bytes",
                           Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECPKCS8Bytes,
                           key);
}

void requireVerifies(const std::vector<std::uint8_t>& key, const std::vector<std::uint8_t>& data,
                     const std::vector<std::uint8_t>& signature, const char* which) {
  const fuzz::Pkey privateKey = fuzz::privateKeyOf(key);
  fuzz::require(fuzz::isType(privateKey, EVP_PKEY_EC),
                std::string(which) +
                    ": the library signed with a key that OpenSSL does not "
                    "decode as an EC PKCS#8 key");
  const fuzz::Pkey publicKey = fuzz::ecPublicFromPrivate(privateKey.get());
  fuzz::require(publicKey != nullptr,
                std::string(which) + ": the library signed with an EC key that has no public key");
  fuzz::require(fuzz::verifiesSha256(publicKey.get(), data, signature),
                std::string(which) + ": the signature " + fuzz::hex(signature) +
                    " does not verify under the key's public half");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::Session& s = fuzz::fresh();
  const std::vector<std::uint8_t> input(bytes, bytes + size);

  // The input as the key.
  const bool accepted = valid(s, input);
  const fuzz::Signed withInputKey = sign(s, fixedData(), input);
  if (!accepted) {
    fuzz::require(!withInputKey.made,
                  "ecdsaSignNative signed with a key that isValidPKCS8Bytes rejects");
    fuzz::requireLines(s, "ecdsaSignNative", {fuzz::logged(kInitFailed)});
  } else {
    fuzz::require(withInputKey.made,
                  "ecdsaSignNative could not sign with a key that "
                  "isValidPKCS8Bytes accepts");
    fuzz::requireLines(s, "ecdsaSignNative", {});
    requireVerifies(input, fixedData(), withInputKey.signature, "input as key");
  }

  // The input as the data.
  const fuzz::Signed withFixedKey = sign(s, input, fixedKey());
  fuzz::require(withFixedKey.made, "ecdsaSignNative could not sign with the fixed P-256 key");
  fuzz::requireLines(s, "ecdsaSignNative", {});
  requireVerifies(fixedKey(), input, withFixedKey.signature, "input as data");

  // The provider's native, over the digest: the same key judgement, no line.
  const bool providerAccepts = validForTheProvider(s, input);
  fuzz::require(providerAccepts == accepted,
                "isValidECPKCS8Bytes and isValidPKCS8Bytes judge a key differently");
  const fuzz::Signed overDigest = signDigest(s, fixedData(), input);
  fuzz::require(overDigest.made == accepted,
                accepted ? "ecdsaSignDigest could not sign with a key that the check accepts"
                         : "ecdsaSignDigest signed with a key that the check rejects");
  if (overDigest.made) {
    requireVerifies(input, fixedData(), overDigest.signature, "input as key, over the digest");
  }
  const fuzz::Signed dataOverDigest = signDigest(s, input, fixedKey());
  fuzz::require(dataOverDigest.made, "ecdsaSignDigest could not sign with the fixed P-256 key");
  requireVerifies(fixedKey(), input, dataOverDigest.signature, "input as data, over the digest");
  return 0;
}
