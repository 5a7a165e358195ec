#include <openssl/bn.h>
#include <openssl/dsa.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "test_support.h"

namespace {

using namespace vs_test;

bool initDsa(VSDSA::Key* key, const Bytes& der) {
  const Exact in(der);
  return key->initToPublicKey(in.data(), in.size());
}

// Returns whether verify was carried out; *holds gets the verdict.
bool verify(const Bytes& spki, const Bytes& data, const Bytes& sig, bool* holds) {
  VSDSA::Key key;
  EXPECT_TRUE(initDsa(&key, spki));
  *holds = false;
  const Exact message(data);
  const Exact signature(sig);
  return VSDSA::verify(key, message.data(), message.size(), signature.data(), signature.size(),
                       holds);
}

class DsaKeyInit : public CleanErrorQueue {};

TEST_F(DsaKeyInit, AcceptsDsaSubjectPublicKeyInfo) {
  for (const char* name : {"dsa2048_spki.der", "dsa1024_spki.der"}) {
    VSDSA::Key key;
    EXPECT_TRUE(initDsa(&key, readData(name))) << name;
  }
  const Pkey fresh = generateDsa(2048, 224);
  VSDSA::Key key;
  EXPECT_TRUE(initDsa(&key, spkiOf(fresh.get())));
}

TEST_F(DsaKeyInit, RejectsOtherKeysAndBrokenBytes) {
  const Bytes good = readData("dsa2048_spki.der");
  const struct {
    const char* name;
    Bytes der;
  } cases[] = {
      {"empty", {}},
      {"one_byte", {0x30}},
      {"trailing_zero", cat({good, {0x00}})},
      {"trailing_byte", cat({good, {0x5a}})},
      {"two_keys", cat({good, good})},
      {"dsa_pkcs8", readData("dsa2048_pkcs8.der")},
      {"rsa", readData("rsa1024_spki.der")},
      {"ec_p256", readData("ec_p256_spki.der")},
      {"ec_explicit", readData("ec_p256_explicit_spki.der")},
      {"sm2", readData("sm2_spki.der")},
      {"ed25519", readData("ed25519_spki.der")},
      {"x25519", readData("x25519_spki.der")},
      {"ec_pkcs8", readData("ec_p256_pkcs8.der")},
      {"garbage", text("this is not a key at all")},
  };
  for (const auto& c : cases) {
    VSDSA::Key key;
    EXPECT_FALSE(initDsa(&key, c.der)) << c.name;
  }
}

TEST_F(DsaKeyInit, RejectsEveryTruncation) {
  const Bytes good = readData("dsa1024_spki.der");
  for (size_t n = 0; n < good.size(); ++n) {
    VSDSA::Key key;
    EXPECT_FALSE(initDsa(&key, prefix(good, n))) << "prefix of " << n << " bytes";
  }
}

// A signature made by EVP with the committed private key, and its pieces.
class DsaVerify : public CleanErrorQueue {
 protected:
  void SetUp() override {
    CleanErrorQueue::SetUp();
    priv_ = parsePkcs8(readData("dsa2048_pkcs8.der"));
    spki_ = readData("dsa2048_spki.der");
    data_ = text("the quick brown fox jumps over the lazy dog");
    sig_ = evpSign(priv_.get(), data_);
    const unsigned char* p = sig_.data();
    DSA_SIG* s = d2i_DSA_SIG(nullptr, &p, static_cast<long>(sig_.size()));
    ASSERT_NE(s, nullptr);
    const BIGNUM* r = nullptr;
    const BIGNUM* sv = nullptr;
    DSA_SIG_get0(s, &r, &sv);
    r_ = magnitude(r);
    s_ = magnitude(sv);
    DSA_SIG_free(s);
    const BIGNUM* q = nullptr;
    DSA_get0_pqg(EVP_PKEY_get0_DSA(priv_.get()), nullptr, &q, nullptr);
    q_ = magnitude(q);
  }

  static Bytes magnitude(const BIGNUM* bn) {
    Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    return out;
  }

  Pkey priv_;
  Bytes spki_, data_, sig_, r_, s_, q_;
};

TEST_F(DsaVerify, JdkStyleSignatureHolds) {
  bool holds = false;
  ASSERT_TRUE(verify(spki_, data_, sig_, &holds));
  EXPECT_TRUE(holds);
  // The hand-built form of the same (r, s) is byte-identical.
  EXPECT_EQ(seq({integerBytes(r_), integerBytes(s_)}), sig_);
}

// The key is built for verifying only when it first verifies, from what the
// initialiser copied: the caller's bytes may be gone by then, and threads
// that share one key may all be the first at once.
TEST_F(DsaVerify, KeyOutlivesTheBytesItWasReadFrom) {
  auto bytes = std::make_unique<Bytes>(spki_);
  VSDSA::Key key;
  ASSERT_TRUE(key.initToPublicKey(bytes->data(), static_cast<unsigned int>(bytes->size())));
  std::fill(bytes->begin(), bytes->end(), 0xff);
  bytes.reset();
  bool holds = false;
  const Exact message(data_);
  const Exact signature(sig_);
  ASSERT_TRUE(VSDSA::verify(key, message.data(), message.size(), signature.data(), signature.size(),
                            &holds));
  EXPECT_TRUE(holds);
}

TEST_F(DsaVerify, ThreadsShareOneKey) {
  VSDSA::Key key;
  ASSERT_TRUE(initDsa(&key, spki_));
  const Exact message(data_);
  const Exact signature(sig_);
  std::atomic<int> held{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      bool holds = false;
      if (VSDSA::verify(key, message.data(), message.size(), signature.data(), signature.size(),
                        &holds) &&
          holds) {
        ++held;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(held.load(), 8);
}

TEST_F(DsaVerify, EmptyAndLargeData) {
  for (const Bytes& data : {Bytes{}, Bytes(1 << 20, 0xa5)}) {
    const Bytes sig = evpSign(priv_.get(), data);
    bool holds = false;
    ASSERT_TRUE(verify(spki_, data, sig, &holds)) << data.size();
    EXPECT_TRUE(holds) << data.size();
  }
}

TEST_F(DsaVerify, KeySizes1024And2048x224) {
  const Bytes spki1024 = readData("dsa1024_spki.der");
  const Pkey priv1024 = parsePkcs8(readData("dsa1024_pkcs8.der"));
  bool holds = false;
  ASSERT_TRUE(verify(spki1024, data_, evpSign(priv1024.get(), data_), &holds));
  EXPECT_TRUE(holds);
  const Pkey fresh = generateDsa(2048, 224);
  holds = false;
  ASSERT_TRUE(verify(spkiOf(fresh.get()), data_, evpSign(fresh.get(), data_), &holds));
  EXPECT_TRUE(holds);
}

// Well-formed signatures that do not hold: the verification is carried out and
// says no.
TEST_F(DsaVerify, WellFormedButWrong) {
  Bytes flippedS = s_;
  flippedS.back() ^= 0x01;
  Bytes qPlusR = q_;
  const struct {
    const char* name;
    Bytes data;
    Bytes sig;
    Bytes spki;
  } cases[] = {
      {"tampered_data", cat({data_, {0x00}}), sig_, spki_},
      {"other_data", text("another message"), sig_, spki_},
      {"flipped_s", data_, seq({integerBytes(r_), integerBytes(flippedS)}), spki_},
      {"swapped_r_s", data_, seq({integerBytes(s_), integerBytes(r_)}), spki_},
      {"r_zero", data_, seq({integerValue(0), integerBytes(s_)}), spki_},
      {"s_zero", data_, seq({integerBytes(r_), integerValue(0)}), spki_},
      {"r_equals_q", data_, seq({integerBytes(q_), integerBytes(s_)}), spki_},
      {"s_equals_q", data_, seq({integerBytes(r_), integerBytes(q_)}), spki_},
      {"other_key", data_, sig_, readData("dsa1024_spki.der")},
  };
  for (const auto& c : cases) {
    bool holds = true;
    EXPECT_TRUE(verify(c.spki, c.data, c.sig, &holds)) << c.name;
    EXPECT_FALSE(holds) << c.name;
  }
}

// Signatures that are not strict DER of two integers: not carried out.
TEST_F(DsaVerify, UnparseableSignatures) {
  const Bytes rs = cat({integerBytes(r_), integerBytes(s_)});
  // One more leading zero than minimal DER allows.
  const Bytes r = integerBytes(r_);
  const Bytes padded_r = tlv(0x02, cat({{0x00}, Bytes(r.begin() + 2, r.end())}));
  const struct {
    const char* name;
    Bytes sig;
  } cases[] = {
      {"empty", {}},
      {"trailing_zero", cat({sig_, {0x00}})},
      {"trailing_byte", cat({sig_, {0x01}})},
      {"truncated", prefix(sig_, sig_.size() - 1)},
      {"header_only", prefix(sig_, 2)},
      {"long_form_length", cat({{0x30, 0x81, static_cast<unsigned char>(rs.size())}, rs})},
      {"indefinite_length", cat({{0x30, 0x80}, rs, {0x00, 0x00}})},
      {"set_not_sequence", tlv(0x31, rs)},
      {"padded_integer", seq({padded_r, integerBytes(s_)})},
      {"one_integer", seq({integerBytes(r_)})},
      {"three_integers", seq({integerBytes(r_), integerBytes(s_), integerValue(1)})},
      {"octet_string_r", seq({octets(r_), integerBytes(s_)})},
      {"empty_sequence", seq({})},
      {"bare_integer", integerBytes(r_)},
      {"r_negative", seq({integerValue(-1), integerBytes(s_)})},
  };
  for (const auto& c : cases) {
    bool holds = false;
    EXPECT_FALSE(verify(spki_, data_, c.sig, &holds)) << c.name;
    EXPECT_FALSE(holds) << c.name;
  }
}

// Keys in BER framing or under an older DSA OID are read by the generic
// decoder only; verification through that key answers the same way.
TEST_F(DsaVerify, KeysThatOnlyTheGenericDecoderReads) {
  const Bytes body(spki_.begin() + 4, spki_.end());  // after 30 82 hi lo
  const Bytes indefinite = cat({{0x30, 0x80}, body, {0x00, 0x00}});
  Bytes wrong = sig_;
  wrong.back() ^= 0x01;
  const struct {
    const char* name;
    Bytes sig;
    bool done;
    bool holds;
  } cases[] = {
      {"good", sig_, true, true},
      {"wrong", wrong, true, false},
      {"trailing", cat({sig_, {0x00}}), false, false},
      {"empty", {}, false, false},
  };
  for (const auto& c : cases) {
    bool holds = false;
    EXPECT_EQ(verify(indefinite, data_, c.sig, &holds), c.done) << c.name;
    EXPECT_EQ(holds, c.holds) << c.name;
  }
}

TEST_F(DsaVerify, UninitialisedKeyIsNotCarriedOut) {
  VSDSA::Key key;
  bool holds = false;
  EXPECT_FALSE(VSDSA::verify(key, data_.data(), static_cast<unsigned int>(data_.size()),
                             sig_.data(), static_cast<unsigned int>(sig_.size()), &holds));
  EXPECT_FALSE(holds);
}

// Errors the caller had queued before the call are still there afterwards,
// and nothing of the library's is added.
TEST(DsaErrorQueue, CallerErrorsSurviveAFailingCall) {
  ERR_clear_error();
  ERR_raise_data(ERR_LIB_USER, 42, "caller's own");
  VSDSA::Key key;
  const Bytes rsa = readData("rsa1024_spki.der");
  EXPECT_FALSE(initDsa(&key, rsa));
  EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 42);
  EXPECT_EQ(ERR_get_error(), 0UL);
}

}  // namespace
