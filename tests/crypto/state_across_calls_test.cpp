// The library keeps state across calls: a table of one group per named
// curve, filled by the keys read so far and never emptied, and the hex
// codec's choice of path, made on the first call. Hostile bytes must be
// refused alike in a process that has read nothing yet and in one whose
// table holds every curve; for keys, as OpenSSL's generic decoder refuses
// them.
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <cstdio>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/generic_decode.h"
#include "test_support.h"

namespace {

using namespace vs_test;

constexpr char kEcPublicKey[] = "1.2.840.10045.2.1";
constexpr char kP256[] = "1.2.840.10045.3.1.7";

struct Named {
  const char* what;
  const char* oid;
};

// OpenSSL looks a curve up by the NID of its OID: unknown OIDs all come out
// as NID_undef, known ones that are no curve as NIDs among and around those
// of the curves (ecdsa-with-SHA1 is the one right after P-256's).
const Named kNoCurves[] = {
    {"unknown", "1.2.3.4"},
    {"unknown_among_prime_curves", "1.2.840.10045.3.1.99"},
    {"prime_curves_arc", "1.2.840.10045.3.1"},
    {"p256_extended", "1.2.840.10045.3.1.7.1"},
    {"unknown_among_secg_curves", "1.3.132.0.99"},
    {"secg_curves_arc", "1.3.132.0"},
    {"unknown_among_brainpool_curves", "1.3.36.3.3.2.8.1.1.99"},
    {"unknown_top_arc", "2.999"},
    {"ec_public_key", kEcPublicKey},
    {"ecdsa_with_sha1", "1.2.840.10045.4.1"},
    {"ecdsa_with_sha256", "1.2.840.10045.4.3.2"},
    {"prime_field", "1.2.840.10045.1.1"},
    {"rsa_encryption", "1.2.840.113549.1.1.1"},
    {"dsa", "1.2.840.10040.4.1"},
    {"sha256", "2.16.840.1.101.3.4.2.1"},
    {"x25519", "1.3.101.110"},
    {"ed25519", "1.3.101.112"},
    {"common_name", "2.5.4.3"},
};

Bytes pkcs8(const Bytes& curve, const Bytes& inner) {
  return seq({integerValue(0), seq({oid(kEcPublicKey), curve}), octets(inner)});
}

// A scalar below the order of every curve, so that a key read on whatever
// group the library picks would be one it can sign with.
const Bytes kSmallScalar = {0x05};

// Each key shape that names the curve: the JDK's bare form, which the
// library reads itself; the same with the curve repeated inside, which goes
// through OpenSSL's own reader; and the curve named inside alone.
std::vector<Input> keysNaming(const Named& curve) {
  const Bytes named = oid(curve.oid);
  const std::string what = curve.what;
  return {
      {what + " bare", pkcs8(named, seq({integerValue(1), octets(kSmallScalar)}))},
      {what + " repeated inside",
       pkcs8(named, seq({integerValue(1), octets(kSmallScalar), explicitTag(0, named)}))},
      {what + " inside only",
       pkcs8(oid(kP256), seq({integerValue(1), octets(kSmallScalar), explicitTag(0, named)}))},
  };
}

const char* const kHexTexts[] = {"0g", "abc", "zz", "0x00", " 0", "\xc3\xa9"};

// Every place where hostile bytes were taken: by the library, or by the
// reference (then the row itself is wrong).
std::vector<std::string> acceptedHostileInputs() {
  std::vector<std::string> accepted;
  for (const Named& curve : kNoCurves) {
    for (const Input& key : keysNaming(curve)) {
      const Exact in(key.bytes);
      VSECC::Key ec;
      if (ec.initToPrivateKey(in.data(), in.size())) accepted.push_back(key.name + " as EC key");
      VSAsymKey asym;
      if (asym.initToPrivateKey(in.data(), in.size())) {
        accepted.push_back(key.name + " by the type query, type " + std::to_string(asym.type()));
      }
      ERR_clear_error();
      if (referenceAcceptsPrivate(vs_generic::decodePrivateKey(in.data(), in.size()).get(),
                                  in.data(), in.size())) {
        accepted.push_back(key.name + " by OpenSSL's decoder");
      }
      ERR_clear_error();
    }
  }
  for (const char* text : kHexTexts) {
    std::vector<unsigned char> bytes;
    if (VSHex::hex2bin(Exact(std::string(text)).text(), &bytes)) {
      accepted.push_back(std::string("hex text ") + text);
    }
  }
  return accepted;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

[[noreturn]] void refuseHostileInputsAndExit() {
  const std::vector<std::string> accepted = acceptedHostileInputs();
  fprintf(stderr, "%s", joined(accepted).c_str());
  fflush(stderr);
  _exit(accepted.empty() ? 0 : 1);
}

// Fills the table: a key with a small scalar on every built-in curve that
// has an OID. Returns how many were read.
size_t readAKeyOnEveryCurve() {
  const size_t count = EC_get_builtin_curves(nullptr, 0);
  std::vector<EC_builtin_curve> curves(count);
  EC_get_builtin_curves(curves.data(), count);
  size_t read = 0;
  for (const EC_builtin_curve& curve : curves) {
    const ASN1_OBJECT* const object = OBJ_nid2obj(curve.nid);
    char dotted[80];
    if (!object || OBJ_obj2txt(dotted, sizeof dotted, object, 1) <= 0) continue;
    const Exact in(pkcs8(oid(dotted), seq({integerValue(1), octets(kSmallScalar)})));
    VSECC::Key key;
    // Each read fills the curve's entry, though only the served curves' keys
    // are taken.
    EXPECT_EQ(key.initToPrivateKey(in.data(), in.size()), onServedList(curve.nid)) << dotted;
    ++read;
  }
  ERR_clear_error();
  return read;
}

TEST(StateAcrossCalls, ColdProcessRefusesKeysOfNoKnownCurve) {
  // A child forked from this process inherits whatever table earlier tests
  // filled; the "threadsafe" style starts the child afresh instead, running
  // this test alone, so that the hostile keys are the first it reads.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(refuseHostileInputsAndExit(), ::testing::ExitedWithCode(0), "")
      << "hostile inputs accepted in a process that had read nothing before them";
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(StateAcrossCalls, WarmTableRefusesKeysOfNoKnownCurve) {
  EXPECT_GT(readAKeyOnEveryCurve(), 60U);
  std::vector<unsigned char> decoded;
  EXPECT_TRUE(VSHex::hex2bin(Exact(std::string("00ff")).text(), &decoded));
  const std::vector<std::string> accepted = acceptedHostileInputs();
  EXPECT_TRUE(accepted.empty()) << "accepted with a group of every curve made:\n"
                                << joined(accepted);
}

}  // namespace
