// The curves the library serves: every curve that OpenSSL builds in, each
// key read by every reader that takes EC keys, explicit parameters equal to
// a served curve and to others, and the OIDs next to the listed ones. A key off the list is refused
// as a key that cannot sign is: by the private key init, by the type query (no type) and by the
// public key init.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/ec_groups.h"
#include "crypto_openssl/ossl_scope.h"
#include "test_support.h"

namespace {

using namespace vs_test;

using EcKey = vs_ossl::Owned<EC_KEY, EC_KEY_free>;

// A fresh key on the curve, its parameters named or written out.
Pkey keyOn(int nid, bool explicitParameters) {
  EcKey ec(EC_KEY_new_by_curve_name(nid));
  if (!ec || EC_KEY_generate_key(ec.get()) != 1) return nullptr;
  if (explicitParameters) EC_KEY_set_asn1_flag(ec.get(), OPENSSL_EC_EXPLICIT_CURVE);
  Pkey key(EVP_PKEY_new());
  if (!key || EVP_PKEY_assign_EC_KEY(key.get(), ec.get()) != 1) return nullptr;
  static_cast<void>(ec.release());
  return key;
}

struct Answers {
  bool privateKey;
  bool typeQuery;
  bool publicKey;
  bool signsAndVerifies;
};

// Every reader's answer for the key, and whether a signature of the library
// verifies under the library's public key and under EVP.
// The three readers' answers for one key's two encodings; the reading keys
// stay with the caller.
Answers readersAnswers(const Exact& pkcs8, const Exact& spki, VSECC::Key& signer,
                       VSECC::PublicKey& verifier) {
  Answers out{};
  out.privateKey = signer.initToPrivateKey(pkcs8.data(), pkcs8.size());
  VSAsymKey asym;
  out.typeQuery = asym.initToPrivateKey(pkcs8.data(), pkcs8.size()) && asym.type() == EVP_PKEY_EC;
  out.publicKey = verifier.initToPublicKey(spki.data(), spki.size());
  return out;
}

Answers answersFor(EVP_PKEY* key) {
  const Exact pkcs8(pkcs8Of(key));
  const Exact spki(spkiOf(key));
  VSECC::Key signer;
  VSECC::PublicKey verifier;
  Answers out = readersAnswers(pkcs8, spki, signer, verifier);
  if (out.privateKey && out.publicKey) {
    const Bytes data = text("curve policy");
    const Exact message(data);
    std::vector<unsigned char> sig;
    bool holds = false;
    out.signsAndVerifies = VSECC::sign(signer, message.data(), message.size(), &sig) &&
                           VSECC::verify(verifier, message.data(), message.size(), sig.data(),
                                         static_cast<unsigned int>(sig.size()), &holds) &&
                           holds && evpVerify(key, data, Bytes(sig.begin(), sig.end()));
  }
  return out;
}

class CurvePolicy : public CleanErrorQueue {};

TEST_F(CurvePolicy, EveryBuiltInCurve) {
  const size_t count = EC_get_builtin_curves(nullptr, 0);
  std::vector<EC_builtin_curve> curves(count);
  ASSERT_EQ(EC_get_builtin_curves(curves.data(), count), count);
  size_t served = 0;
  size_t refused = 0;
  for (const EC_builtin_curve& curve : curves) {
    const std::string name = OBJ_nid2sn(curve.nid);
    SCOPED_TRACE(name);
    // SM2's keys are a type of their own to OpenSSL, and its curve's keys
    // the type query names as such.
    if (curve.nid == NID_sm2) continue;
    const Pkey key = keyOn(curve.nid, false);
    ERR_clear_error();
    if (!key) continue;
    const bool listed = onServedList(curve.nid);
    const Answers answers = answersFor(key.get());
    EXPECT_EQ(answers.privateKey, listed);
    EXPECT_EQ(answers.typeQuery, listed);
    EXPECT_EQ(answers.publicKey, listed);
    EXPECT_EQ(answers.signsAndVerifies, listed);
    ++(listed ? served : refused);
  }
  EXPECT_EQ(served, 9U);
  EXPECT_GT(refused, 60U);
}

// The library's list, which the provider and the tests read: each line's OID
// is a curve that OpenSSL builds in, under that name (SEC 2's where OpenSSL
// files P-256 under X9.62's) and that NIST name, with an order of that size,
// and the curve keeps to the list's rule: a prime field, an order of at least
// 224 bits. The provider serves P-256, P-384 and P-521 by default, so the list
// has them.
TEST_F(CurvePolicy, TheListIsOpenSSLsCurves) {
  std::vector<std::string> names;
  VSECC::ServedCurve curve{};
  for (unsigned int i = 0; VSECC::servedCurve(i, &curve); ++i) {
    ASSERT_NE(curve.name, nullptr);
    ASSERT_NE(curve.oid, nullptr);
    SCOPED_TRACE(curve.name);
    names.emplace_back(curve.name);
    const int nid = OBJ_txt2nid(curve.oid);
    ASSERT_NE(nid, NID_undef);
    char dotted[80];
    ASSERT_GT(OBJ_obj2txt(dotted, sizeof dotted, OBJ_nid2obj(nid), 1), 0);
    EXPECT_STREQ(dotted, curve.oid);
    const std::string name = curve.name;
    EXPECT_TRUE(name == OBJ_nid2sn(nid) || (nid == NID_X9_62_prime256v1 && name == "secp256r1"));
    const char* const nist = EC_curve_nid2nist(nid);
    EXPECT_STREQ(curve.nistName ? curve.nistName : "(none)", nist ? nist : "(none)");
    const vs_ossl::Owned<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(nid));
    ASSERT_TRUE(group);
    EXPECT_EQ(static_cast<unsigned int>(EC_GROUP_order_bits(group.get())), curve.orderBits);
    EXPECT_GE(curve.orderBits, 224U);
    EXPECT_EQ(EC_GROUP_get_field_type(group.get()), NID_X9_62_prime_field);
  }
  EXPECT_FALSE(VSECC::servedCurve(static_cast<unsigned int>(names.size()) + 1, &curve));
  for (const char* jdk : {"secp256r1", "secp384r1", "secp521r1"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), jdk), names.end()) << jdk;
  }
}

// Explicit parameters are read as the curve they equal: served or not as
// that curve is, and refused when they equal no named curve.
TEST_F(CurvePolicy, ExplicitParameters) {
  const struct {
    int nid;
    bool served;
  } rows[] = {
      {NID_X9_62_prime256v1, true},  {NID_secp384r1, true},         {NID_secp256k1, true},
      {NID_brainpoolP256r1, true},   {NID_X9_62_prime192v1, false}, {NID_secp224k1, false},
      {NID_X9_62_prime239v1, false}, {NID_sect233k1, false},        {NID_sect571r1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(OBJ_nid2sn(row.nid));
    const Pkey key = keyOn(row.nid, true);
    ASSERT_NE(key, nullptr);
    // The encoding really holds the parameters, not the curve's name.
    const std::vector<Bytes> algorithm = elementsOf(elementsOf(pkcs8Of(key.get())).at(1));
    ASSERT_EQ(algorithm.at(1).at(0), 0x30);
    const Answers answers = answersFor(key.get());
    EXPECT_EQ(answers.privateKey, row.served);
    EXPECT_EQ(answers.typeQuery, row.served);
    EXPECT_EQ(answers.publicKey, row.served);
    EXPECT_EQ(answers.signsAndVerifies, row.served);
  }
  for (const char* file : {"ec_p256_explicit_pkcs8.der"}) {
    const Exact in(readData(file));
    VSECC::Key key;
    EXPECT_TRUE(key.initToPrivateKey(in.data(), in.size())) << file;
  }
  const Exact spki(readData("ec_p256_explicit_spki.der"));
  VSECC::PublicKey key;
  EXPECT_TRUE(key.initToPublicKey(spki.data(), spki.size()));
}

// A curve is found by its OID's octets exactly: an OID that is a proper
// prefix of a listed one, or differs from it in its last byte, names no
// listed curve, and a key under it is refused by every reader that takes EC
// keys. The scalar 1 and the generator fit any curve, so that a reader which
// took the wrong OID for a listed curve would take the key.
TEST_F(CurvePolicy, OnlyTheListedOidsNameTheirCurves) {
  std::vector<Bytes> listed;
  VSECC::ServedCurve curve{};
  for (unsigned int i = 0; VSECC::servedCurve(i, &curve); ++i) {
    listed.push_back(contentOf(oid(curve.oid)));
  }
  ASSERT_FALSE(listed.empty());
  const auto isListed = [&listed](const Bytes& octets) {
    return std::find(listed.begin(), listed.end(), octets) != listed.end();
  };
  const auto answersUnder = [](const Bytes& curveOid, const Bytes& generator) {
    const Bytes algorithm = seq({oid("1.2.840.10045.2.1"), tlv(0x06, curveOid)});
    const Exact pkcs8(
        seq({integerValue(0), algorithm, octets(seq({integerValue(1), octets({0x01})}))}));
    const Exact spki(seq({algorithm, bits(generator)}));
    VSECC::Key signer;
    VSECC::PublicKey verifier;
    const Answers out = readersAnswers(pkcs8, spki, signer, verifier);
    ERR_clear_error();
    return out;
  };
  size_t refusedRows = 0;
  for (unsigned int i = 0; VSECC::servedCurve(i, &curve); ++i) {
    SCOPED_TRACE(curve.name);
    const vs_ossl::Owned<EC_GROUP, EC_GROUP_free> group(
        EC_GROUP_new_by_curve_name(OBJ_txt2nid(curve.oid)));
    ASSERT_TRUE(group);
    Bytes generator(EC_POINT_point2oct(group.get(), EC_GROUP_get0_generator(group.get()),
                                       POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr));
    ASSERT_FALSE(generator.empty());
    ASSERT_EQ(EC_POINT_point2oct(group.get(), EC_GROUP_get0_generator(group.get()),
                                 POINT_CONVERSION_UNCOMPRESSED, generator.data(), generator.size(),
                                 nullptr),
              generator.size());
    const Bytes own = listed.at(i);
    // The listed OID itself, so that a refusal below is the OID's alone.
    const Answers served = answersUnder(own, generator);
    EXPECT_TRUE(served.privateKey);
    EXPECT_TRUE(served.typeQuery);
    EXPECT_TRUE(served.publicKey);
    std::vector<std::pair<std::string, Bytes>> others;
    for (size_t n = 1; n < own.size(); ++n) {
      others.emplace_back("prefix_" + std::to_string(n), prefix(own, n));
    }
    for (const int delta : {0x01, 0xff, 0x80}) {
      Bytes changed = own;
      changed.back() = static_cast<unsigned char>(changed.back() + delta);
      others.emplace_back("last_byte_plus_" + std::to_string(delta), changed);
    }
    for (const auto& [name, octetsOfOid] : others) {
      SCOPED_TRACE(name);
      // A neighbour that is itself on the list names that curve.
      if (isListed(octetsOfOid)) continue;
      const Answers answers = answersUnder(octetsOfOid, generator);
      EXPECT_FALSE(answers.privateKey);
      EXPECT_FALSE(answers.typeQuery);
      EXPECT_FALSE(answers.publicKey);
      ++refusedRows;
    }
  }
  EXPECT_GE(refusedRows, 9U * 7U);
}

// The lookup that the readers above go through, on its own: each listed OID
// finds its curve, and any other octets find at most the built-in curve that
// OpenSSL names by exactly those octets. The neighbours of a listed OID are
// mostly other built-in curves, off the list, so a lookup that matched too
// loosely could still have every key above refused.
TEST_F(CurvePolicy, TheCurveLookupMatchesOidsExactly) {
  const auto octetsOf = [](int nid) {
    const ASN1_OBJECT* const object = OBJ_nid2obj(nid);
    const unsigned char* const data = object ? OBJ_get0_data(object) : nullptr;
    return data ? Bytes(data, data + OBJ_length(object)) : Bytes{};
  };
  size_t probes = 0;
  VSECC::ServedCurve curve{};
  for (unsigned int i = 0; VSECC::servedCurve(i, &curve); ++i) {
    SCOPED_TRACE(curve.name);
    const Bytes own = contentOf(oid(curve.oid));
    const vs_ec::Curve* const found = vs_ec::curveByOid(own.data(), own.size());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->nid, OBJ_txt2nid(curve.oid));
    std::vector<Bytes> others;
    for (size_t n = 1; n < own.size(); ++n) others.push_back(prefix(own, n));
    for (int last = 0; last < 256; ++last) {
      const Bytes changed = cat({prefix(own, own.size() - 1), {static_cast<unsigned char>(last)}});
      if (changed != own) others.push_back(changed);
    }
    others.push_back(cat({own, {0x01}}));
    for (const Bytes& other : others) {
      const vs_ec::Curve* const named = vs_ec::curveByOid(other.data(), other.size());
      if (named) {
        EXPECT_EQ(octetsOf(named->nid), other) << OBJ_nid2sn(named->nid);
      }
      ++probes;
    }
  }
  EXPECT_GE(probes, 9U * 255U);
  ERR_clear_error();
}

}  // namespace
