// ECDSA verification through VSECC::PublicKey: the committed keys with
// signatures of the library and of EVP, the answer channels for signatures
// that do not hold or do not parse, and Wycheproof's vectors, each verdict as
// Wycheproof gives it.
#include <openssl/ec.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "test_support.h"

namespace {

using namespace vs_test;

bool initPublic(VSECC::PublicKey* key, const Bytes& der) {
  const Exact in(der);
  return key->initToPublicKey(in.data(), in.size());
}

// Whether the verification was carried out; *holds gets the verdict.
bool verify(const VSECC::PublicKey& key, const Bytes& data, const Bytes& sig, bool* holds) {
  *holds = false;
  const Exact message(data);
  const Exact signature(sig);
  return VSECC::verify(key, message.data(), message.size(), signature.data(), signature.size(),
                       holds);
}

struct EcPair {
  const char* pkcs8;
  const char* spki;
};

const EcPair kPairs[] = {
    {"ec_p256_pkcs8.der", "ec_p256_spki.der"},
    {"ec_p384_pkcs8.der", "ec_p384_spki.der"},
    {"ec_p521_pkcs8.der", "ec_p521_spki.der"},
    {"ec_secp256k1_pkcs8.der", "ec_secp256k1_spki.der"},
    {"ec_brainpool256_pkcs8.der", "ec_brainpool256_spki.der"},
};

class EcVerify : public CleanErrorQueue {};

TEST_F(EcVerify, SignaturesOfTheLibraryAndOfEvpHold) {
  for (const EcPair& pair : kPairs) {
    SCOPED_TRACE(pair.spki);
    VSECC::PublicKey key;
    ASSERT_TRUE(initPublic(&key, readData(pair.spki)));
    const Exact pkcs8(readData(pair.pkcs8));
    VSECC::Key signer;
    ASSERT_TRUE(signer.initToPrivateKey(pkcs8.data(), pkcs8.size()));
    const Bytes data = text(std::string("signed with ") + pair.pkcs8);
    const Exact message(data);
    std::vector<unsigned char> ours;
    ASSERT_TRUE(VSECC::sign(signer, message.data(), message.size(), &ours));
    const Pkey peer = parsePkcs8(readData(pair.pkcs8));
    for (const Bytes& sig : {Bytes(ours.begin(), ours.end()), evpSign(peer.get(), data)}) {
      bool holds = false;
      EXPECT_TRUE(verify(key, data, sig, &holds));
      EXPECT_TRUE(holds);
      EXPECT_TRUE(verify(key, cat({data, {0x00}}), sig, &holds));
      EXPECT_FALSE(holds);
    }
  }
}

// A signature that parses but does not hold is carried out with holds
// false; one that is not strict DER of two integers is not carried out.
TEST_F(EcVerify, AnswerChannels) {
  const Pkey peer = parsePkcs8(readData("ec_p256_pkcs8.der"));
  VSECC::PublicKey key;
  ASSERT_TRUE(initPublic(&key, readData("ec_p256_spki.der")));
  const Bytes data = text("answer channels");
  const Bytes sig = evpSign(peer.get(), data);
  const std::vector<Bytes> parts = elementsOf(sig);
  const Bytes r = contentOf(parts.at(0));
  Bytes s = contentOf(parts.at(1));
  const Bytes rs = cat({parts.at(0), parts.at(1)});
  Bytes flippedS = s;
  flippedS.back() ^= 0x01;
  const struct {
    const char* name;
    Bytes sig;
    bool done;
  } rows[] = {
      {"flipped_s", seq({parts.at(0), tlv(0x02, flippedS)}), true},
      {"swapped_r_s", seq({parts.at(1), parts.at(0)}), true},
      {"r_zero", seq({integerValue(0), parts.at(1)}), true},
      {"s_one", seq({parts.at(0), integerValue(1)}), true},
      {"empty", {}, false},
      {"trailing_zero", cat({sig, {0x00}}), false},
      {"truncated", prefix(sig, sig.size() - 1), false},
      {"long_form_length", cat({{0x30, 0x81, static_cast<unsigned char>(rs.size())}, rs}), false},
      {"indefinite_length", cat({{0x30, 0x80}, rs, {0x00, 0x00}}), false},
      {"padded_r", seq({tlv(0x02, cat({{0x00, 0x00}, r})), parts.at(1)}), false},
      {"one_integer", seq({parts.at(0)}), false},
      {"three_integers", seq({parts.at(0), parts.at(1), integerValue(1)}), false},
      {"r_negative", seq({integerValue(-1), parts.at(1)}), false},
      {"p1363", cat({r, s}), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    bool holds = true;
    EXPECT_EQ(verify(key, data, row.sig, &holds), row.done);
    EXPECT_FALSE(holds);
  }
  bool holds = false;
  EXPECT_TRUE(verify(key, data, sig, &holds));
  EXPECT_TRUE(holds);
  const VSECC::PublicKey none;
  EXPECT_FALSE(verify(none, data, sig, &holds));
  VSECC::PublicKey refused;
  EXPECT_FALSE(initPublic(&refused, readData("dsa1024_spki.der")));
  EXPECT_FALSE(verify(refused, data, sig, &holds));
}

TEST_F(EcVerify, PublicKeyInit) {
  const struct {
    const char* file;
    bool accepted;
  } rows[] = {
      {"ec_p256_spki.der", true},      {"ec_p256_explicit_spki.der", true},
      {"ec_p384_spki.der", true},      {"ec_p521_spki.der", true},
      {"ec_secp256k1_spki.der", true}, {"ec_brainpool256_spki.der", true},
      {"sm2_spki.der", false},         {"dsa1024_spki.der", false},
      {"rsa1024_spki.der", false},     {"ed25519_spki.der", false},
      {"x25519_spki.der", false},      {"ec_p256_pkcs8.der", false},
  };
  for (const auto& row : rows) {
    VSECC::PublicKey key;
    EXPECT_EQ(initPublic(&key, readData(row.file)), row.accepted) << row.file;
  }
  VSECC::PublicKey key;
  EXPECT_FALSE(initPublic(&key, {}));
  // A refused init leaves no key behind from an earlier one.
  ASSERT_TRUE(initPublic(&key, readData("ec_p256_spki.der")));
  EXPECT_FALSE(initPublic(&key, readData("dsa1024_spki.der")));
  EXPECT_EQ(key.impl(), nullptr);
}

Bytes unhex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

struct WycheproofFile {
  const char* name;
  bool served;
  size_t tests;  // the file's numberOfTests
};

// The DER files of the curves the library serves, and one whose curve it
// does not: there each group's key is refused and nothing is verified.
const WycheproofFile kWycheproof[] = {
    {"ecdsa_secp224r1_sha256_test.json", true, 481},
    {"ecdsa_secp256r1_sha256_test.json", true, 484},
    {"ecdsa_secp384r1_sha256_test.json", true, 472},
    {"ecdsa_secp256k1_sha256_test.json", true, 476},
    {"ecdsa_brainpoolP256r1_sha256_test.json", true, 485},
    {"ecdsa_secp192r1_sha256_test.json", false, 454},
};

class EcWycheproof : public CleanErrorQueue,
                     public ::testing::WithParamInterface<WycheproofFile> {};

// Valid vectors hold; invalid ones (BER, malleated, wrong values) do not,
// carried out or not. The ECDSA files hold no "acceptable" vector.
TEST_P(EcWycheproof, EveryVerdictAsWycheproofGivesIt) {
  const WycheproofFile& file = GetParam();
  std::ifstream in(std::string(VS_WYCHEPROOF_DIR) + "/" + file.name);
  ASSERT_TRUE(in) << file.name;
  const nlohmann::json vectors = nlohmann::json::parse(in);
  size_t run = 0;
  size_t refusedKeys = 0;
  for (const auto& group : vectors.at("testGroups")) {
    const Bytes spki = unhex(group.at("publicKeyDer").get<std::string>());
    VSECC::PublicKey key;
    const bool accepted = initPublic(&key, spki);
    EXPECT_EQ(accepted, file.served);
    if (!accepted) {
      ++refusedKeys;
      continue;
    }
    for (const auto& test : group.at("tests")) {
      const std::string result = test.at("result").get<std::string>();
      SCOPED_TRACE("tcId " + std::to_string(test.at("tcId").get<int>()) + " " + result);
      ASSERT_NE(result, "acceptable");
      bool holds = false;
      const bool done = verify(key, unhex(test.at("msg").get<std::string>()),
                               unhex(test.at("sig").get<std::string>()), &holds);
      EXPECT_EQ(done && holds, result == "valid");
      ++run;
    }
  }
  EXPECT_EQ(run, file.served ? file.tests : 0U);
  EXPECT_EQ(refusedKeys, file.served ? 0U : vectors.at("testGroups").size());
}

INSTANTIATE_TEST_SUITE_P(Files, EcWycheproof, ::testing::ValuesIn(kWycheproof),
                         [](const ::testing::TestParamInfo<WycheproofFile>& row) {
                           std::string name = row.param.name;
                           name = name.substr(6, name.find("_sha256") - 6);
                           return name;
                         });

}  // namespace
