// OpenSSL's own decoders for whole public and private key encodings. They are
// slow (each call walks the provider decoder chains under shared locks), but
// they define which encodings count as keys: the quicker per-type decoders
// elsewhere in the library must accept and reject exactly what these do.
#pragma once

#include <openssl/evp.h>

#include "crypto_openssl/ossl_scope.h"

namespace vs_generic {

using Pkey = vs_ossl::Owned<EVP_PKEY, EVP_PKEY_free>;

// A DER SubjectPublicKeyInfo of any key type that OpenSSL decodes, filling the
// whole input; null otherwise. Errors stay on the queue for the caller's scope.
Pkey decodePublicKey(const unsigned char* bytes, unsigned int length);

// A DER PKCS#8 PrivateKeyInfo of any key type that OpenSSL decodes, filling
// the whole input; null otherwise.
Pkey decodePrivateKey(const unsigned char* bytes, unsigned int length);

}  // namespace vs_generic
