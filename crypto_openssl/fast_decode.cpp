#include "crypto_openssl/fast_decode.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <climits>
#include <cstddef>

#include "crypto_openssl/der.h"
#include "crypto_openssl/ec_groups.h"
#include "crypto_openssl/ossl_scope.h"

namespace vs_fast {

namespace {

using vs_ossl::Owned;

using vs_der::Reader;

// Whether the bytes are, in plain DER, a SEQUENCE filling the whole input
// whose first element is an AlgorithmIdentifier for id-dsa. The older DSA OIDs
// that OpenSSL also takes, and BER framing, are left to the generic decoder.
bool startsAsDsaSpki(const unsigned char* bytes, unsigned int length) {
  Reader input(bytes, bytes + length);
  Reader outer{};
  Reader algorithm{};
  return input.element(0x30, &outer) && input.done() && outer.element(0x30, &algorithm) &&
         algorithm.startsWith(vs_der::kDsaOid);
}

// Whether the bytes are, in plain DER and exactly, an ECPrivateKey of version
// 1 that holds the scalar and nothing else, as the JDK writes it. On success
// *scalar gives the scalar's octets. Every other shape (parameters or a
// public point inside, BER, trailing bytes, another version or its encoding)
// goes to OpenSSL's own decoder.
bool isBareEcPrivateKey(const unsigned char* bytes, std::size_t length, Reader* scalar) {
  Reader input(bytes, bytes + length);
  Reader body{};
  return input.element(0x30, &body) && input.done() && body.literal(vs_der::kVersionOne) &&
         body.element(0x04, scalar) && body.done();
}

// For such a key d2i_ECPrivateKey takes the scalar as it is (no range check,
// any length) and then derives the public point: a scalar multiplication that
// is most of the decode's cost, for a point that signing never reads. The
// verdict stays the same: a scalar outside [1, order) is refused by the
// caller's vs_ec::canSign whether or not d2i would have taken it, and on a
// named curve d2i derives the point from every scalar inside it (the edge
// tests try each curve that OpenSSL builds in).
Verdict setScalarOnly(EC_KEY* key, const unsigned char* scalar, std::size_t scalarLength) {
  if (scalarLength > static_cast<std::size_t>(INT_MAX)) return Verdict::kUndecided;
  const Owned<BIGNUM, BN_clear_free> value(BN_secure_new());
  if (!value || !BN_bin2bn(scalar, static_cast<int>(scalarLength), value.get()) ||
      EC_KEY_set_private_key(key, value.get()) != 1) {
    return Verdict::kUndecided;
  }
  return Verdict::kAccepted;
}

}  // namespace

Verdict decodeEcPrivateKey(const unsigned char* bytes, unsigned int length, EcKey* key) {
  long derLength = 0;
  if (!vs_ossl::derLength(length, &derLength)) return Verdict::kRejected;
  const unsigned char* p = bytes;
  const Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(
      d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, derLength));
  if (!info || p != bytes + length) return Verdict::kRejected;

  const ASN1_OBJECT* algorithm = nullptr;
  const unsigned char* inner = nullptr;
  int innerLength = 0;
  const X509_ALGOR* algorithmId = nullptr;
  if (PKCS8_pkey_get0(&algorithm, &inner, &innerLength, &algorithmId, info.get()) != 1 ||
      OBJ_obj2nid(algorithm) != NID_X9_62_id_ecPublicKey) {
    return Verdict::kUndecided;
  }
  int parameterType = 0;
  const void* parameters = nullptr;
  X509_ALGOR_get0(nullptr, &parameterType, &parameters, algorithmId);

  // From here on the steps are those of OpenSSL's own EC PKCS#8 decoder: the
  // curve from the algorithm's parameters, then the ECPrivateKey structure
  // read into that key; only the JDK's shape of that structure on a named
  // curve is read here instead. OpenSSL lets the structure's own optional
  // parameters replace the algorithm's curve; RFC 5915 has them agree, and a
  // key whose two curves differ is refused here, or a caller that reads the
  // curve from the algorithm identifier (as the JDK does) would have the
  // library sign on another curve than the one it expects.
  EcKey made(EC_KEY_new());
  if (!made) return Verdict::kUndecided;
  EC_KEY* raw = made.get();
  vs_ossl::Owned<EC_GROUP, EC_GROUP_free> ownOuter;
  const EC_GROUP* outer = nullptr;
  if (parameterType == V_ASN1_OBJECT) {
    const EC_GROUP* const group =
        vs_ec::sharedGroup(OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(parameters)));
    if (!group || EC_KEY_set_group(raw, group) != 1) return Verdict::kUndecided;
    outer = group;
    Reader scalar{};
    if (EC_GROUP_get_curve_name(group) != NID_sm2 &&
        isBareEcPrivateKey(inner, static_cast<std::size_t>(innerLength), &scalar)) {
      const Verdict verdict = setScalarOnly(raw, scalar.data(), scalar.size());
      if (verdict == Verdict::kAccepted) *key = std::move(made);
      return verdict;
    }
  } else if (parameterType == V_ASN1_SEQUENCE) {
    const auto* const explicitParameters = static_cast<const ASN1_STRING*>(parameters);
    const unsigned char* q = ASN1_STRING_get0_data(explicitParameters);
    if (!d2i_ECParameters(&raw, &q, ASN1_STRING_length(explicitParameters))) {
      return Verdict::kRejected;
    }
    ownOuter.reset(EC_GROUP_dup(EC_KEY_get0_group(raw)));
    if (!ownOuter) return Verdict::kUndecided;
    outer = ownOuter.get();
  } else {
    return Verdict::kRejected;
  }
  const unsigned char* q = inner;
  if (!d2i_ECPrivateKey(&raw, &q, innerLength)) return Verdict::kRejected;
  // OpenSSL types a key that ends on SM2's curve as a key of its own, whose
  // type the generic decoder tells.
  if (EC_GROUP_get_curve_name(EC_KEY_get0_group(raw)) == NID_sm2) return Verdict::kUndecided;
  // EC_GROUP_cmp compares the curves' numbers, so parameters written out in
  // full that equal the named curve agree with it.
  if (EC_GROUP_cmp(outer, EC_KEY_get0_group(raw), nullptr) != 0) return Verdict::kRejected;
  *key = std::move(made);
  return Verdict::kAccepted;
}

Verdict decodeDsaPublicKey(const unsigned char* bytes, unsigned int length, DsaKey* key) {
  long derLength = 0;
  if (!vs_ossl::derLength(length, &derLength)) return Verdict::kRejected;
  if (!startsAsDsaSpki(bytes, length)) return Verdict::kUndecided;
  const unsigned char* p = bytes;
  DsaKey made(d2i_DSA_PUBKEY(nullptr, &p, derLength));
  if (!made || p != bytes + length) return Verdict::kRejected;
  // The legacy decoder takes a key without domain parameters (absent or
  // NULL); the generic decoder asks for the key with its parameters and finds
  // them missing.
  if (!DSA_get0_p(made.get()) || !DSA_get0_g(made.get())) return Verdict::kRejected;
  *key = std::move(made);
  return Verdict::kAccepted;
}

bool sha256(const unsigned char* data, unsigned int length, unsigned char digest[32]) {
  SHA256_CTX ctx;
  const bool ok = SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, data, length) == 1 &&
                  SHA256_Final(digest, &ctx) == 1;
  OPENSSL_cleanse(&ctx, sizeof ctx);
  return ok;
}

}  // namespace vs_fast
