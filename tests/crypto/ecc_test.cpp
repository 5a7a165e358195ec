#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "test_support.h"

namespace {

using namespace vs_test;

bool initEc(VSECC::Key* key, const Bytes& der) {
  const Exact in(der);
  return key->initToPrivateKey(in.data(), in.size());
}

Bytes sign(const VSECC::Key& key, const Bytes& data) {
  const Exact in(data);
  std::vector<unsigned char> sig;
  EXPECT_TRUE(VSECC::sign(key, in.data(), in.size(), &sig));
  return sig;
}

// The signature is strict DER of two integers: it re-encodes to itself.
void expectStrictDer(const Bytes& sig) {
  const unsigned char* p = sig.data();
  ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(sig.size()));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(p, sig.data() + sig.size());
  unsigned char* der = nullptr;
  const int n = i2d_ECDSA_SIG(s, &der);
  EXPECT_EQ(Bytes(der, der + n), sig);
  OPENSSL_free(der);
  ECDSA_SIG_free(s);
}

class EcKeyInit : public CleanErrorQueue {};

struct EcCase {
  const char* pkcs8;
  const char* spki;  // null: verify with the public key derived from the private one
};

const EcCase kCommittedEcKeys[] = {
    {"ec_p256_pkcs8.der", "ec_p256_spki.der"},
    {"ec_p384_pkcs8.der", "ec_p384_spki.der"},
    {"ec_p521_pkcs8.der", "ec_p521_spki.der"},
    {"ec_secp256k1_pkcs8.der", "ec_secp256k1_spki.der"},
    {"ec_brainpool256_pkcs8.der", "ec_brainpool256_spki.der"},
    {"ec_p256_nopub_pkcs8.der", "ec_p256_spki.der"},
    {"ec_p256_explicit_pkcs8.der", nullptr},
};

TEST_F(EcKeyInit, AcceptsEcPkcs8OnNamedAndExplicitCurves) {
  for (const EcCase& c : kCommittedEcKeys) {
    VSECC::Key key;
    EXPECT_TRUE(initEc(&key, readData(c.pkcs8))) << c.pkcs8;
  }
}

TEST_F(EcKeyInit, RejectsOtherKeysAndBrokenBytes) {
  const Bytes good = readData("ec_p256_pkcs8.der");
  const struct {
    const char* name;
    Bytes der;
  } cases[] = {
      {"empty", {}},
      {"trailing_zero", cat({good, {0x00}})},
      {"trailing_byte", cat({good, {0xff}})},
      {"two_keys", cat({good, good})},
      {"ec_spki", readData("ec_p256_spki.der")},
      {"rsa", readData("rsa1024_pkcs8.der")},
      {"dsa", readData("dsa2048_pkcs8.der")},
      {"ed25519", readData("ed25519_pkcs8.der")},
      {"x25519", readData("x25519_pkcs8.der")},
      {"sm2", readData("sm2_pkcs8.der")},
      {"garbage", text("-----BEGIN PRIVATE KEY-----")},
  };
  for (const auto& c : cases) {
    VSECC::Key key;
    EXPECT_FALSE(initEc(&key, c.der)) << c.name;
  }
}

TEST_F(EcKeyInit, RejectsEveryTruncation) {
  for (const char* name : {"ec_p256_pkcs8.der", "ec_p256_nopub_pkcs8.der"}) {
    const Bytes good = readData(name);
    for (size_t n = 0; n < good.size(); ++n) {
      VSECC::Key key;
      EXPECT_FALSE(initEc(&key, prefix(good, n))) << name << " cut to " << n;
    }
  }
}

// The raw ECPrivateKey structure, without the PKCS#8 wrapping, is no PKCS#8.
TEST_F(EcKeyInit, RejectsTypeSpecificEncoding) {
  const Pkey key = generateEc("P-256");
  unsigned char* der = nullptr;
  const int n = i2d_PrivateKey(key.get(), &der);
  ASSERT_GT(n, 0);
  const Bytes raw(der, der + n);
  OPENSSL_free(der);
  VSECC::Key ours;
  EXPECT_FALSE(initEc(&ours, raw));
}

class EcSign : public CleanErrorQueue {};

TEST_F(EcSign, SignaturesVerifyWithEvpOnEveryCommittedKey) {
  const Bytes data = text("attack at dawn");
  for (const EcCase& c : kCommittedEcKeys) {
    VSECC::Key key;
    ASSERT_TRUE(initEc(&key, readData(c.pkcs8))) << c.pkcs8;
    const Bytes sig = sign(key, data);
    expectStrictDer(sig);
    const Pkey pub = c.spki ? parseSpki(readData(c.spki)) : parsePkcs8(readData(c.pkcs8));
    EXPECT_TRUE(evpVerify(pub.get(), data, sig)) << c.pkcs8;
    EXPECT_FALSE(evpVerify(pub.get(), text("attack at dusk"), sig)) << c.pkcs8;
  }
}

TEST_F(EcSign, FreshKeysOnEveryCurveSize) {
  for (const char* curve : {"P-224", "P-256", "P-384", "P-521", "secp256k1", "brainpoolP512r1"}) {
    const Pkey priv = generateEc(curve);
    VSECC::Key key;
    ASSERT_TRUE(initEc(&key, pkcs8Of(priv.get()))) << curve;
    for (const Bytes& data : {Bytes{}, text("x"), Bytes(100000, 0x42)}) {
      const Bytes sig = sign(key, data);
      EXPECT_TRUE(evpVerify(priv.get(), data, sig)) << curve << " " << data.size();
    }
  }
}

// The scalar is kept at the order's width whatever its leading zero bytes:
// keys whose scalar has none, one or many, written at that width, shorter or
// longer, all sign, and the signatures verify under the point of that scalar.
TEST_F(EcSign, ScalarsWithLeadingZeroBytes) {
  const struct {
    int nid;
    const char* oid;
  } curves[] = {{NID_X9_62_prime256v1, "1.2.840.10045.3.1.7"}, {NID_secp521r1, "1.3.132.0.35"}};
  for (const auto& curve : curves) {
    EC_GROUP* const group = EC_GROUP_new_by_curve_name(curve.nid);
    ASSERT_NE(group, nullptr);
    const size_t width = static_cast<size_t>(BN_num_bytes(EC_GROUP_get0_order(group)));
    for (size_t zeros : {size_t{0}, size_t{1}, size_t{2}, width / 2, width - 1}) {
      // A scalar whose first zeros bytes at the order's width are zero and
      // whose next byte is not.
      Bytes scalar(width, 0);
      for (size_t i = zeros; i < width; ++i) scalar[i] = static_cast<unsigned char>(0x11 + i);
      if (zeros == 0) scalar[0] = 0x01;  // below the order of both curves
      BIGNUM* const d = BN_bin2bn(scalar.data(), static_cast<int>(width), nullptr);
      EC_POINT* const point = EC_POINT_new(group);
      ASSERT_EQ(EC_POINT_mul(group, point, d, nullptr, nullptr, nullptr), 1);
      unsigned char encoded[160];
      const size_t pointLength = EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED,
                                                    encoded, sizeof encoded, nullptr);
      EC_POINT_free(point);
      BN_free(d);
      const Bytes algorithm = seq({oid("1.2.840.10045.2.1"), oid(curve.oid)});
      const Bytes spki = seq({algorithm, bits(Bytes(encoded, encoded + pointLength))});
      const Pkey peer = parseSpki(spki);
      VSECC::PublicKey verifier;
      const Exact publicKey(spki);
      ASSERT_TRUE(verifier.initToPublicKey(publicKey.data(), publicKey.size()));
      const Bytes minimal(scalar.begin() + static_cast<long>(zeros), scalar.end());
      for (const Bytes& written : {scalar, minimal, cat({Bytes(3, 0), scalar})}) {
        SCOPED_TRACE(std::string(OBJ_nid2sn(curve.nid)) + " " + std::to_string(zeros) +
                     " leading zeros, written in " + std::to_string(written.size()) + " bytes");
        VSECC::Key key;
        ASSERT_TRUE(initEc(&key, seq({integerValue(0), algorithm,
                                      octets(seq({integerValue(1), octets(written)}))})));
        const Bytes data = text("leading zeros");
        const Bytes sig = sign(key, data);
        EXPECT_TRUE(evpVerify(peer.get(), data, sig));
        bool holds = false;
        const Exact message(data);
        EXPECT_TRUE(VSECC::verify(verifier, message.data(), message.size(), sig.data(),
                                  static_cast<unsigned int>(sig.size()), &holds));
        EXPECT_TRUE(holds);
      }
    }
    EC_GROUP_free(group);
  }
}

TEST_F(EcSign, EachSignatureIsFresh) {
  VSECC::Key key;
  ASSERT_TRUE(initEc(&key, readData("ec_p256_pkcs8.der")));
  const Bytes data = text("same message");
  EXPECT_NE(sign(key, data), sign(key, data)) << "ECDSA nonces must differ";
}

TEST_F(EcSign, UninitialisedKeyFails) {
  VSECC::Key key;
  const unsigned char data = 1;
  std::vector<unsigned char> sig;
  EXPECT_FALSE(VSECC::sign(key, &data, 1, &sig));
}

// The key is built for signing only when it first signs, from what the
// initialiser copied: the caller's bytes may be gone by then, and threads
// that share one key may all be the first at once.
TEST_F(EcSign, KeyOutlivesTheBytesItWasReadFrom) {
  const Bytes data = text("after the bytes are gone");
  for (const char* file : {"ec_p256_nopub_pkcs8.der", "ec_p256_pkcs8.der"}) {
    const Bytes der = readData(file);
    auto bytes = std::make_unique<Bytes>(der);
    VSECC::Key key;
    ASSERT_TRUE(key.initToPrivateKey(bytes->data(), static_cast<unsigned int>(bytes->size())))
        << file;
    std::fill(bytes->begin(), bytes->end(), 0xff);
    bytes.reset();
    const Pkey pub = parseSpki(readData("ec_p256_spki.der"));
    EXPECT_TRUE(evpVerify(pub.get(), data, sign(key, data))) << file;
  }
}

TEST_F(EcSign, ThreadsShareOneKey) {
  const Bytes data = text("from many threads");
  const Pkey pub = parseSpki(readData("ec_p256_spki.der"));
  for (const char* file : {"ec_p256_nopub_pkcs8.der", "ec_p256_pkcs8.der"}) {
    VSECC::Key key;
    ASSERT_TRUE(initEc(&key, readData(file))) << file;
    const Exact message(data);
    std::vector<std::vector<unsigned char>> signatures(8);
    std::atomic<int> signedCount{0};
    std::vector<std::thread> threads;
    for (auto& signature : signatures) {
      threads.emplace_back([&] {
        if (VSECC::sign(key, message.data(), message.size(), &signature)) ++signedCount;
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(signedCount.load(), 8) << file;
    for (const auto& signature : signatures) {
      EXPECT_TRUE(evpVerify(pub.get(), data, Bytes(signature.begin(), signature.end()))) << file;
    }
  }
}

}  // namespace
