/*
 * Decodes whole DER key encodings into EVP keys with OpenSSL's d2i routines, which move a cursor
 * past what they read; a cursor short of the input's end means trailing bytes, and the result is
 * null.
 */
#include "crypto_openssl/generic_decode.h"

#include <openssl/x509.h>

namespace vs_generic {

Pkey decodePublicKey(const unsigned char* bytes, unsigned int length) {
  long derLength = 0;
  if (!vs_ossl::derLength(length, &derLength)) return nullptr;
  const unsigned char* p = bytes;
  Pkey key(d2i_PUBKEY(nullptr, &p, derLength));
  if (!key || p != bytes + length) return nullptr;
  return key;
}

Pkey decodePrivateKey(const unsigned char* bytes, unsigned int length) {
  long derLength = 0;
  if (!vs_ossl::derLength(length, &derLength)) return nullptr;
  // d2i_AutoPrivateKey also takes the type-specific legacy encodings; only a
  // PrivateKeyInfo that fills the input counts as PKCS#8.
  const unsigned char* probe = bytes;
  const vs_ossl::Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &probe, derLength));
  if (!info || probe != bytes + length) return nullptr;
  // The PKCS#8 structure above serves only as a gate. The key is decoded afresh from the first
  // byte with a second cursor, since probe already stands at the end.
  const unsigned char* p = bytes;
  Pkey key(d2i_AutoPrivateKey(nullptr, &p, derLength));
  if (!key || p != bytes + length) return nullptr;
  return key;
}

}  // namespace vs_generic
