// NativeSignatures.ecdsaVerifyDigest with the real library, driven by
// runVerify (the modes and the holder are told in signature_targets.h) with
// the fixed P-256 key. Every outcome is held to the native's contract (result,
// both writes of j_rst[0], no log line at all), the key's acceptance to
// OpenSSL's decoder and the served curves, and the verdict to OpenSSL's own
// EVP verification over the bytes whose digest the native was given.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "embedded_keys.h"
#include "fuzz_support.h"
#include "ossl_oracle.h"
#include "signature_targets.h"

namespace {

// An X.509 EC key that OpenSSL decodes, on a curve of the list. Explicit
// parameters count as the curve they equal, which OpenSSL names as it reads
// them (as the JDK's providers do); parameters of no known curve name none.
bool servedKey(const fuzz::Pkey& key) {
  if (!fuzz::isType(key, EVP_PKEY_EC)) return false;
  const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key.get());
  const EC_GROUP* group = ec != nullptr ? EC_KEY_get0_group(ec) : nullptr;
  if (group == nullptr) return false;
  // The library's own list, by OID: the oracle's side is OpenSSL's decoder.
  const int nid = EC_GROUP_get_curve_name(group);
  VSECC::ServedCurve curve{};
  for (unsigned int i = 0; VSECC::servedCurve(i, &curve); ++i) {
    if (OBJ_txt2nid(curve.oid) == nid) return true;
  }
  return false;
}

const std::vector<std::uint8_t>& fixedPublic() {
  static const std::vector<std::uint8_t> key(std::begin(fuzz::kEcP256PublicX509),
                                             std::end(fuzz::kEcP256PublicX509));
  return key;
}

EVP_PKEY* fixedPrivate() {
  static const fuzz::Pkey key = fuzz::privateKeyOf(
      {std::begin(fuzz::kEcP256PrivatePkcs8), std::end(fuzz::kEcP256PrivatePkcs8)});
  fuzz::require(fuzz::isType(key, EVP_PKEY_EC), "the fixed P-256 private key does not load");
  return key.get();
}

const fuzz::VerifyTarget kTarget = {
    "ecdsaVerifyDigest",
    Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest,
    "isValidECX509Bytes",
    Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes,
    fixedPublic,
    fixedPrivate,
    servedKey,
    "the library rejects an EC key on a served curve that OpenSSL decodes",
    "the library accepts a key that OpenSSL does not decode as an EC key on a served named curve",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    false,
    true,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  return fuzz::runVerify(kTarget, bytes, size);
}
