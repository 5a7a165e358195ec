#include "crypto_openssl/curve_policy.h"

#include <openssl/obj_mac.h>

#include <algorithm>
#include <iterator>

#include "crypto_api/veilsmith.h"

namespace vs_ec {

namespace {

struct Listed {
  int nid;
  VSECC::ServedCurve shown;
};

// The one list of curves: the library, the provider (through its native), the
// tests and the fuzzers all read it from here. Binary-field curves are left
// out (deprecated for new use, and served by no JDK provider), and so is every
// curve below 224 bits (short of 112-bit security; discrete logarithms on the
// 112-bit curves have been computed). curve_policy_test holds each line's
// names, OID and order size to OpenSSL's.
constexpr Listed kServed[] = {
    // NIST's curves, which X.509, TLS and the JDK use nearly always.
    {NID_secp224r1, {"secp224r1", "P-224", "1.3.132.0.33", 224}},
    {NID_X9_62_prime256v1, {"secp256r1", "P-256", "1.2.840.10045.3.1.7", 256}},
    {NID_secp384r1, {"secp384r1", "P-384", "1.3.132.0.34", 384}},
    {NID_secp521r1, {"secp521r1", "P-521", "1.3.132.0.35", 521}},
    // The Koblitz curve of blockchain signatures, which the JDK's users bring.
    {NID_secp256k1, {"secp256k1", nullptr, "1.3.132.0.10", 256}},
    // The brainpool r1 curves of 256 bits and up, for the European
    // profiles that ask for curves with verifiably random parameters.
    {NID_brainpoolP256r1, {"brainpoolP256r1", nullptr, "1.3.36.3.3.2.8.1.1.7", 256}},
    {NID_brainpoolP320r1, {"brainpoolP320r1", nullptr, "1.3.36.3.3.2.8.1.1.9", 320}},
    {NID_brainpoolP384r1, {"brainpoolP384r1", nullptr, "1.3.36.3.3.2.8.1.1.11", 384}},
    {NID_brainpoolP512r1, {"brainpoolP512r1", nullptr, "1.3.36.3.3.2.8.1.1.13", 512}},
};

}  // namespace

bool served(int curveNid) {
  return std::any_of(std::begin(kServed), std::end(kServed),
                     [curveNid](const Listed& curve) { return curve.nid == curveNid; });
}

}  // namespace vs_ec

bool VSECC::servedCurve(unsigned int index, ServedCurve* curve) {
  if (index >= std::size(vs_ec::kServed)) return false;
  *curve = vs_ec::kServed[index].shown;
  return true;
}
