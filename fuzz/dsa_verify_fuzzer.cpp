// VSDSA.dsaVerifyNative and NativeSignatures.dsaVerifyDigest with the real
// library, each driven by runVerify (the modes and the holder are told in
// signature_targets.h) with the fixed DSA key on every input. Every outcome is
// held to the native's contract (result, both writes of j_rst[0], the facade's
// one log line, none from the provider's) and the verdict to OpenSSL's own EVP
// verification over the same bytes.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "embedded_keys.h"
#include "fuzz_support.h"
#include "ossl_oracle.h"
#include "signature_targets.h"

namespace {

const std::vector<std::uint8_t>& fixedPublic() {
  static const std::vector<std::uint8_t> key(std::begin(fuzz::kDsaPublicX509),
                                             std::end(fuzz::kDsaPublicX509));
  return key;
}

EVP_PKEY* fixedPrivate() {
  static const fuzz::Pkey key =
      fuzz::privateKeyOf({std::begin(fuzz::kDsaPrivatePkcs8), std::end(fuzz::kDsaPrivatePkcs8)});
  fuzz::require(fuzz::isType(key, EVP_PKEY_DSA), "the fixed DSA private key does not load");
  return key.get();
}

// The key as isValidX509Bytes judges it: a DSA key to OpenSSL, with g and y
// inside (1, p - 1).
bool decodesAsDsa(const fuzz::Pkey& key) {
  return fuzz::isType(key, EVP_PKEY_DSA) && fuzz::dsaNumbersInBounds(key);
}

const fuzz::VerifyTarget kTarget = {
    "dsaVerifyNative",
    Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative,
    "isValidX509Bytes",
    Java_com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey_isValidX509Bytes,
    fixedPublic,
    fixedPrivate,
    decodesAsDsa,
    "the library rejects a DSA key that OpenSSL decodes, its g and y in bounds",
    "the library accepts as DSA a key that OpenSSL does not decode as DSA, or out of bounds",
    &expected_log::dsaVerifyNative::nullInput,
    &expected_log::dsaVerifyNative::noResultSlot,
    &expected_log::dsaVerifyNative::initFailed,
    &expected_log::dsaVerifyNative::verifyFailed,
    true,
    false,
};

const fuzz::VerifyTarget kProviderTarget = {
    "dsaVerifyDigest",
    Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest,
    "isValidDSAX509Bytes",
    Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAX509Bytes,
    fixedPublic,
    fixedPrivate,
    decodesAsDsa,
    "the library rejects a DSA key that OpenSSL decodes, its g and y in bounds",
    "the library accepts as DSA a key that OpenSSL does not decode as DSA, or out of bounds",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    false,
    true,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  fuzz::runVerify(kTarget, bytes, size);
  return fuzz::runVerify(kProviderTarget, bytes, size);
}
