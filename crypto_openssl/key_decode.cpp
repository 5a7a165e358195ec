/*
 * Decides whether a key that a decoder has read may be used. The usable() overloads take the forms
 * a key arrives in: numbers found in the bytes, a legacy OpenSSL object or an EVP key. The DSA
 * public overloads all end in one bounds test on p, g and y, and the EC public ones in canVerify.
 * The EC public shape also receives the EC_KEY built for its check, which the public key in
 * ecc.cpp then takes over.
 */
#include "crypto_openssl/key_decode.h"

#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <utility>

#include "crypto_openssl/curve_policy.h"
#include "crypto_openssl/ec_key_check.h"

namespace vs_decode {

namespace {

// A null key leaves group and point null and so fails, which lets callers pass on a failed lookup
// unchecked.
bool canVerify(const EC_KEY* key) {
  const EC_GROUP* const group = key ? EC_KEY_get0_group(key) : nullptr;
  const EC_POINT* const point = key ? EC_KEY_get0_public_key(key) : nullptr;
  return group != nullptr && point != nullptr && vs_ec::served(EC_GROUP_get_curve_name(group)) &&
         EC_POINT_is_at_infinity(group, point) == 0;
}

using Bignum = vs_ossl::Owned<BIGNUM, BN_free>;

// 1 < value < p - 1.
bool insideUnitBounds(const BIGNUM* value, const BIGNUM* pMinusOne) {
  // With p = 23 the bound is 22, so 2 to 21 pass. The values 1 and p - 1 are refused because their
  // powers modulo p are only 1 and p - 1.
  return BN_cmp(value, BN_value_one()) > 0 && BN_cmp(value, pMinusOne) < 0;
}

bool dsaNumbersUsable(const BIGNUM* p, const BIGNUM* g, const BIGNUM* y) {
  // A conversion that failed in bignumOf arrives here as null and is refused.
  if (!p || !g || !y) return false;
  const vs_ossl::ErrorScope errors;
  const Bignum pMinusOne(BN_dup(p));
  return pMinusOne && BN_sub_word(pMinusOne.get(), 1) == 1 &&
         insideUnitBounds(g, pMinusOne.get()) && insideUnitBounds(y, pMinusOne.get());
}

bool dsaNumbersUsable(const DSA* dsa) {
  if (!dsa) return false;
  const BIGNUM* p = nullptr;
  const BIGNUM* g = nullptr;
  DSA_get0_pqg(dsa, &p, nullptr, &g);
  return dsaNumbersUsable(p, g, DSA_get0_pub_key(dsa));
}

Bignum bignumOf(const vs_shape::Integer& value) {
  return Bignum(BN_bin2bn(value.bytes, static_cast<int>(value.length), nullptr));
}

}  // namespace

bool DsaPublic::usable(Shape* key) {
  // The shape's numbers are at most INT_MAX bytes long: whole() refused any
  // longer input.
  const vs_ossl::ErrorScope errors;
  const Bignum p = bignumOf(key->p);
  const Bignum g = bignumOf(key->g);
  const Bignum y = bignumOf(key->y);
  return dsaNumbersUsable(p.get(), g.get(), y.get());
}

bool DsaPublic::usable(const Quick& key) { return dsaNumbersUsable(key.get()); }

bool DsaPublic::usable(const EVP_PKEY* key) {
  const vs_ossl::ErrorScope errors;
  return dsaNumbersUsable(EVP_PKEY_get0_DSA(key));
}

bool EcPrivate::usable(Shape* key) {
  return vs_ec::served(key->curve->nid) && vs_shape::scalarInRange(*key);
}

bool EcPrivate::usable(const Quick& key) { return vs_ec::canSign(key.get()); }

bool EcPrivate::usable(const EVP_PKEY* key) { return vs_ec::canSign(key); }

bool EcPublic::usable(Shape* key) {
  const vs_ec::Curve* const curve = key->read.curve;
  if (!vs_ec::served(curve->nid)) return false;
  // OpenSSL's decoder reads the point through this same call, which takes
  // each form it can put on the curve and refuses any other.
  const vs_ossl::ErrorScope errors;
  vs_fast::EcKey made(EC_KEY_new());
  // The group must be set before the point is read, because the octets are decoded against it.
  if (!made || EC_KEY_set_group(made.get(), curve->group) != 1 ||
      EC_KEY_oct2key(made.get(), key->read.point, key->read.pointLength, nullptr) != 1 ||
      !canVerify(made.get())) {
    return false;
  }
  // Stored only after every check has passed, so a refused key leaves the shape's key as it was.
  key->key = std::move(made);
  return true;
}

bool EcPublic::usable(const EVP_PKEY* key) {
  // As with vs_ec::canSign, the legacy copy is made once and cached in the key.
  return canVerify(EVP_PKEY_get0_EC_KEY(key));
}

bool DsaPrivate::usable(Shape* key) {
  return vs_shape::inRange(key->x.bytes, key->x.length, key->q.bytes, key->q.length);
}

bool DsaPrivate::usable(const EVP_PKEY* key) {
  const DSA* const dsa = EVP_PKEY_get0_DSA(key);
  if (!dsa) return false;
  const BIGNUM* p = nullptr;
  const BIGNUM* q = nullptr;
  const BIGNUM* g = nullptr;
  DSA_get0_pqg(dsa, &p, &q, &g);
  const BIGNUM* const x = DSA_get0_priv_key(dsa);
  // x must lie in [1, q): with q = 11, 1 to 10 pass while 0 and 11 fail. Of p and g only the
  // presence is tested.
  return p != nullptr && q != nullptr && g != nullptr && x != nullptr &&
         BN_cmp(x, BN_value_one()) >= 0 && BN_cmp(x, q) < 0;
}

}  // namespace vs_decode
