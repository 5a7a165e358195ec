// The curves the library serves: every curve that OpenSSL builds in, each
// key read by every reader that takes EC keys, and explicit parameters equal
// to a served curve and to others. A key off the list is refused as a key
// that cannot sign is: by the private key init, by the type query (no type)
// and by the public key init.
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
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
Answers answersFor(EVP_PKEY* key) {
  const Exact pkcs8(pkcs8Of(key));
  const Exact spki(spkiOf(key));
  Answers out{};
  VSECC::Key signer;
  out.privateKey = signer.initToPrivateKey(pkcs8.data(), pkcs8.size());
  VSAsymKey asym;
  out.typeQuery = asym.initToPrivateKey(pkcs8.data(), pkcs8.size()) && asym.type() == EVP_PKEY_EC;
  VSECC::PublicKey verifier;
  out.publicKey = verifier.initToPublicKey(spki.data(), spki.size());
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

}  // namespace
