#include "crypto_openssl/curve_policy.h"

#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace vs_ec {

namespace {

// Binary-field curves are left out (deprecated for new use, and served by no
// JDK provider), and so is every curve below 224 bits (short of 112-bit
// security; discrete logarithms on the 112-bit curves have been computed).
constexpr ServedCurve kServed[] = {
    // NIST's curves, which X.509, TLS and the JDK use nearly always.
    {NID_secp224r1, "secp224r1"},
    {NID_X9_62_prime256v1, "prime256v1"},
    {NID_secp384r1, "secp384r1"},
    {NID_secp521r1, "secp521r1"},
    // The Koblitz curve of blockchain signatures, which the JDK's users bring.
    {NID_secp256k1, "secp256k1"},
    // The brainpool r1 curves of 256 bits and up, for the European
    // profiles that ask for curves with verifiably random parameters.
    {NID_brainpoolP256r1, "brainpoolP256r1"},
    {NID_brainpoolP320r1, "brainpoolP320r1"},
    {NID_brainpoolP384r1, "brainpoolP384r1"},
    {NID_brainpoolP512r1, "brainpoolP512r1"},
};

}  // namespace

const ServedCurve* servedCurves(std::size_t* count) {
  *count = sizeof kServed / sizeof kServed[0];
  return kServed;
}

bool served(int curveNid) {
  return std::any_of(std::begin(kServed), std::end(kServed),
                     [curveNid](const ServedCurve& curve) { return curve.nid == curveNid; });
}

}  // namespace vs_ec
