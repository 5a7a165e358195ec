// OpenSSL's decoders take EC private keys that no signature can come from: a
// scalar of 0 or not below the group order, or explicit curve parameters that
// match no curve OpenSSL knows (a wrong order, say, with which OpenSSL signs
// and then fails to verify its own signature). Such a key must be refused when
// it is read, not reported as a key and then fail, or worse sign, later.
//
// Explicit parameters that equal a known curve are fine: OpenSSL names the
// group when it decodes them, as openssl and the JDK write such keys.
#pragma once

#include <openssl/ec.h>
#include <openssl/evp.h>

namespace vs_ec {

// Explicit parameters that equal a curve off the served list (curve_policy.h)
// are refused as that curve is.

// Whether the decoded key lies on a served curve with 1 <= scalar < order.
// Neither recomputes the public point: the sign path pays for this check.
bool canSign(const EC_KEY* key);

// The same for an EVP_PKEY_EC key from the generic decoder.
bool canSign(const EVP_PKEY* key);

}  // namespace vs_ec
