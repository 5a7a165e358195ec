// Keys that let anyone sign: DSA public keys with g or y at 0, 1 or p - 1,
// or past p, under which a signature made without the private key holds, and
// EC private keys whose ECPrivateKey names another curve than their algorithm
// identifier. Each bound is tried at its edge, which the library takes, and
// one past it, which it refuses; each forgery is shown to hold under
// OpenSSL's own decoder and verification, so that the row guards a real hole.
#include <openssl/bn.h>
#include <openssl/dsa.h>
#include <openssl/sha.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "test_support.h"

namespace {

using namespace vs_test;

struct BnFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

Bn copyOf(const BIGNUM* b) { return Bn(BN_dup(b)); }

Bn plus(const BIGNUM* b, long delta) {
  Bn out = copyOf(b);
  if (delta >= 0) {
    EXPECT_EQ(BN_add_word(out.get(), static_cast<BN_ULONG>(delta)), 1);
  } else {
    EXPECT_EQ(BN_sub_word(out.get(), static_cast<BN_ULONG>(-delta)), 1);
  }
  return out;
}

Bn word(unsigned long value) {
  Bn out(BN_new());
  EXPECT_EQ(BN_set_word(out.get(), value), 1);
  return out;
}

Bytes magnitude(const BIGNUM* b) {
  Bytes out(static_cast<size_t>(BN_num_bytes(b)));
  BN_bn2bin(b, out.data());
  if (out.empty()) out.push_back(0);
  return out;
}

constexpr char kDsa[] = "1.2.840.10040.4.1";

// The DSA key's numbers, and the signature (r, s) that a forger makes for a
// message under the public key's g and y alone.
class DsaBounds : public CleanErrorQueue {
 protected:
  void SetUp() override {
    CleanErrorQueue::SetUp();
    const Pkey priv = parsePkcs8(readData("dsa2048_pkcs8.der"));
    const DSA* dsa = EVP_PKEY_get0_DSA(priv.get());
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    DSA_get0_pqg(dsa, &p, &q, &g);
    p_ = copyOf(p);
    q_ = copyOf(q);
    g_ = copyOf(g);
    y_ = copyOf(DSA_get0_pub_key(dsa));
    ASSERT_EQ(BN_num_bits(q_.get()), 256);
  }

  [[nodiscard]] Bytes spki(const BIGNUM* g, const BIGNUM* y) const {
    return seq(
        {seq({oid(kDsa), seq({integerBytes(magnitude(p_.get())), integerBytes(magnitude(q_.get())),
                              integerBytes(magnitude(g))})}),
         bits(integerBytes(magnitude(y)))});
  }

  // v = (g^u1 y^u2 mod p) mod q with u1 = H/s and u2 = r/s. With y = 1 or
  // y = p - 1 and u2 even, v = g^u1 mod p mod q: pick u1 = k and r = g^k; with
  // g = 1 or g = p - 1 and u1 even, pick u2 = k and r = y^k. The loop moves k
  // until the exponent that must be even is.
  [[nodiscard]] Bytes forge(const Bytes& data, const BIGNUM* g, const BIGNUM* y,
                            bool throughY) const {
    const std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(data.data(), data.size(), digest);
    const Bn h(BN_bin2bn(digest, sizeof digest, nullptr));
    EXPECT_EQ(BN_nnmod(h.get(), h.get(), q_.get(), ctx.get()), 1);
    const Bn r(BN_new());
    const Bn s(BN_new());
    const Bn kInverse(BN_new());
    const Bn other(BN_new());
    for (unsigned long k = 3;; ++k) {
      const Bn kk = word(k);
      // r = (base^k mod p) mod q.
      EXPECT_EQ(BN_mod_exp(r.get(), throughY ? y : g, kk.get(), p_.get(), ctx.get()), 1);
      EXPECT_EQ(BN_nnmod(r.get(), r.get(), q_.get(), ctx.get()), 1);
      if (BN_is_zero(r.get())) continue;
      EXPECT_NE(BN_mod_inverse(kInverse.get(), kk.get(), q_.get(), ctx.get()), nullptr);
      // Through y: u2 = r/s = k, so s = r/k, and u1 = H/s = H k / r must be
      // even. Through g: u1 = H/s = k, so s = H/k, and u2 = r k / H must be.
      EXPECT_EQ(
          BN_mod_mul(s.get(), throughY ? r.get() : h.get(), kInverse.get(), q_.get(), ctx.get()),
          1);
      const Bn sInverse(BN_mod_inverse(nullptr, s.get(), q_.get(), ctx.get()));
      EXPECT_EQ(BN_mod_mul(other.get(), throughY ? h.get() : r.get(), sInverse.get(), q_.get(),
                           ctx.get()),
                1);
      if (!BN_is_odd(other.get())) break;
    }
    return seq({integerBytes(magnitude(r.get())), integerBytes(magnitude(s.get()))});
  }

  Bn p_, q_, g_, y_;
};

bool libraryTakes(const Bytes& spki) {
  const Exact in(spki);
  VSDSA::Key key;
  const bool dsa = key.initToPublicKey(in.data(), in.size());
  VSAsymKey asym;
  const bool named = asym.initToPublicKey(in.data(), in.size()) && asym.type() == EVP_PKEY_DSA;
  EXPECT_EQ(dsa, named) << "the key check and the type query disagree";
  return dsa;
}

TEST_F(DsaBounds, GAndYAtTheirEdgeAndOnePast) {
  const Bn one = word(1);
  const Bn two = word(2);
  const Bn pMinus1 = plus(p_.get(), -1);
  const Bn pMinus2 = plus(p_.get(), -2);
  const Bn pPlus1 = plus(p_.get(), 1);
  const Bn zero = word(0);
  const BIGNUM* const g = g_.get();
  const BIGNUM* const y = y_.get();
  const Bytes data = text("signed by nobody");
  // forge: whether a signature holds without the private key, and through
  // which of the two numbers it is made.
  enum class Forge { kNo, kThroughG, kThroughY };
  const struct {
    const char* name;
    const BIGNUM* g;
    const BIGNUM* y;
    bool taken;
    Forge forge;
  } rows[] = {
      {"real_key", g, y, true, Forge::kNo},
      {"y_zero", g, zero.get(), false, Forge::kNo},
      {"y_one", g, one.get(), false, Forge::kThroughG},
      {"y_two", g, two.get(), true, Forge::kNo},
      {"y_p_minus_2", g, pMinus2.get(), true, Forge::kNo},
      {"y_p_minus_1", g, pMinus1.get(), false, Forge::kThroughG},
      {"y_p", g, p_.get(), false, Forge::kNo},
      {"y_p_plus_1", g, pPlus1.get(), false, Forge::kThroughG},
      {"g_zero", zero.get(), y, false, Forge::kNo},
      {"g_one", one.get(), y, false, Forge::kThroughY},
      {"g_two", two.get(), y, true, Forge::kNo},
      {"g_p_minus_2", pMinus2.get(), y, true, Forge::kNo},
      {"g_p_minus_1", pMinus1.get(), y, false, Forge::kThroughY},
      {"g_p_plus_1", pPlus1.get(), y, false, Forge::kThroughY},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes der = spki(row.g, row.y);
    EXPECT_EQ(libraryTakes(der), row.taken);
    if (row.forge == Forge::kNo) continue;
    const Bytes forged = forge(data, row.g, row.y, row.forge == Forge::kThroughY);
    // OpenSSL alone takes the key and the forgery: the hole the bound closes.
    const Pkey generic = parseSpki(der);
    ASSERT_NE(generic, nullptr);
    EXPECT_TRUE(evpVerify(generic.get(), data, forged));
    ERR_clear_error();
  }
}

// The forger's method needs the bad number: under the real key the same
// construction gives a signature that does not hold, so the rows above show
// the numbers' fault and not the forger's luck.
TEST_F(DsaBounds, ForgeryFailsUnderTheRealKey) {
  const Bytes data = text("signed by nobody");
  const Bytes der = spki(g_.get(), y_.get());
  const Exact in(der);
  VSDSA::Key key;
  ASSERT_TRUE(key.initToPublicKey(in.data(), in.size()));
  for (const bool throughY : {false, true}) {
    const Bytes forged = forge(data, g_.get(), y_.get(), throughY);
    const Exact message(data);
    const Exact signature(forged);
    bool holds = false;
    ASSERT_TRUE(VSDSA::verify(key, message.data(), message.size(), signature.data(),
                              signature.size(), &holds));
    EXPECT_FALSE(holds);
  }
}

// PKCS#8 keys whose ECPrivateKey carries parameters: the same curve (named,
// or written out in full) is taken; another one, which OpenSSL's decoder
// would sign on in place of the algorithm identifier's, is refused by every
// reader.
TEST(EcInnerParameters, AgreeOrRefused) {
  const Pkey p256 = generateEc("P-256");
  const Bytes pkcs8 = pkcs8Of(p256.get());
  const std::vector<Bytes> outer = elementsOf(pkcs8);
  const Bytes algorithmP256 = outer.at(1);
  const Bytes algorithmP384 = seq({oid("1.2.840.10045.2.1"), oid("1.3.132.0.34")});
  const Bytes algorithmK256 = seq({oid("1.2.840.10045.2.1"), oid("1.3.132.0.10")});
  const std::vector<Bytes> inner = elementsOf(contentOf(outer.at(2)));
  const Bytes scalar = inner.at(1);
  const Bytes explicitP256 = elementsOf(readData("ec_p256_explicit_spki.der")).at(0);
  const Bytes explicitParams = elementsOf(explicitP256).at(1);
  auto key = [&](const Bytes& algorithm, const Bytes& innerParameters) {
    Bytes body = cat({integerValue(1), scalar});
    if (!innerParameters.empty()) body = cat({body, explicitTag(0, innerParameters)});
    return seq({integerValue(0), algorithm, octets(tlv(0x30, body))});
  };
  const struct {
    const char* name;
    Bytes der;
    bool taken;
  } rows[] = {
      {"no_inner_parameters", key(algorithmP256, {}), true},
      {"inner_same_curve", key(algorithmP256, oid("1.2.840.10045.3.1.7")), true},
      {"inner_same_curve_explicit", key(algorithmP256, explicitParams), true},
      {"inner_p384_outer_p256", key(algorithmP256, oid("1.3.132.0.34")), false},
      {"inner_p256_outer_p384", key(algorithmP384, oid("1.2.840.10045.3.1.7")), false},
      {"inner_p256_outer_secp256k1", key(algorithmK256, oid("1.2.840.10045.3.1.7")), false},
      {"inner_secp256k1_outer_p256", key(algorithmP256, oid("1.3.132.0.10")), false},
      {"inner_explicit_p256_outer_p384", key(algorithmP384, explicitParams), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Exact in(row.der);
    VSECC::Key ec;
    EXPECT_EQ(ec.initToPrivateKey(in.data(), in.size()), row.taken);
    VSAsymKey asym;
    EXPECT_EQ(asym.initToPrivateKey(in.data(), in.size()), row.taken);
    // OpenSSL takes every row, on the inner curve.
    EXPECT_NE(parsePkcs8(row.der), nullptr);
    ERR_clear_error();
  }
}

}  // namespace
