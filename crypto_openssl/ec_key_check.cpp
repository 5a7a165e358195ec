#include "crypto_openssl/ec_key_check.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "crypto_openssl/curve_policy.h"

namespace vs_ec {

bool canSign(const EC_KEY* key) {
  if (!key) return false;
  const EC_GROUP* const group = EC_KEY_get0_group(key);
  const BIGNUM* const scalar = EC_KEY_get0_private_key(key);
  if (!group || !scalar || !served(EC_GROUP_get_curve_name(group))) return false;
  const BIGNUM* const order = EC_GROUP_get0_order(group);
  return order != nullptr && BN_cmp(scalar, BN_value_one()) >= 0 && BN_cmp(scalar, order) < 0;
}

bool canSign(const EVP_PKEY* key) {
  // The legacy copy is made once and cached in the key; only keys that the
  // quick decoder leaves to the generic one come here, and those are slow to
  // decode anyway.
  return key != nullptr && canSign(EVP_PKEY_get0_EC_KEY(key));
}

}  // namespace vs_ec
