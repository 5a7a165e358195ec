// Per-type decoders for the two keys that the natives use on every call.
// OpenSSL's generic decoders (generic_decode.h) cost 100-450 us per key and
// serialise threads on the provider store's locks; these call the same
// type-specific routines that the generic decoders end in, without the
// provider machinery, and take a shared group instead of building one. The
// readers of key_shapes.h, which make no OpenSSL object at all, come first for
// the shapes that the JDK writes; these take the rest of the two types.
//
// Each says whether it accepted or rejected the bytes, or that it cannot tell
// (an encoding it does not handle itself); then the generic decoder decides.
// Where it decides, it must decide as the generic decoder would.
#pragma once

#include <openssl/dsa.h>
#include <openssl/ec.h>

#include "crypto_openssl/ossl_scope.h"

namespace vs_fast {

enum class Verdict { kAccepted, kRejected, kUndecided };

using EcKey = vs_ossl::Owned<EC_KEY, EC_KEY_free>;
using DsaKey = vs_ossl::Owned<DSA, DSA_free>;

// PKCS#8 of an EC private key (on a curve other than SM2's, which OpenSSL
// types as a key of its own). On kAccepted *key holds the key, which may lack
// its public point (a key without one in the encoding only gets its scalar):
// it is for signing and for vs_ec::canSign, not for exporting or verifying.
Verdict decodeEcPrivateKey(const unsigned char* bytes, unsigned int length, EcKey* key);

// SubjectPublicKeyInfo of a DSA public key. On kAccepted *key holds the key.
Verdict decodeDsaPublicKey(const unsigned char* bytes, unsigned int length, DsaKey* key);

// The SHA-256 digest through the low-level interface: the one-shot SHA256()
// of OpenSSL 3 fetches the algorithm from the provider store on every call.
bool sha256(const unsigned char* data, unsigned int length, unsigned char digest[32]);

}  // namespace vs_fast
