// DSA signing through VSDSA::PrivateKey: signatures that OpenSSL's EVP and
// the library's own verification take, a fresh nonce for each, and keys that
// cannot sign refused when they are read (the edge encodings are the
// differential tests').
#include <openssl/bn.h>
#include <openssl/dsa.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "test_support.h"

namespace {

using namespace vs_test;

bool initPrivate(VSDSA::PrivateKey* key, const Bytes& der) {
  const Exact in(der);
  return key->initToPrivateKey(in.data(), in.size());
}

bool sign(const VSDSA::PrivateKey& key, const Bytes& data, Bytes* sig) {
  const Exact message(data);
  std::vector<unsigned char> out;
  const bool ok = VSDSA::sign(key, message.data(), message.size(), &out);
  sig->assign(out.begin(), out.end());
  return ok;
}

bool libraryHolds(const Bytes& spki, const Bytes& data, const Bytes& sig) {
  VSDSA::Key key;
  const Exact in(spki);
  const Exact message(data);
  const Exact signature(sig);
  bool holds = false;
  EXPECT_TRUE(key.initToPublicKey(in.data(), in.size()));
  return VSDSA::verify(key, message.data(), message.size(), signature.data(), signature.size(),
                       &holds) &&
         holds;
}

struct DsaPair {
  const char* pkcs8;
  const char* spki;
};

// 1024/160 (the digest cut to q's width), 2048/256, and 2048/256 with a y
// whose top bit is set.
const DsaPair kPairs[] = {
    {"dsa1024_pkcs8.der", "dsa1024_spki.der"},
    {"dsa2048_pkcs8.der", "dsa2048_spki.der"},
    {"dsa2048_high_y_pkcs8.der", "dsa2048_high_y_spki.der"},
};

class DsaSign : public CleanErrorQueue {};

TEST_F(DsaSign, SignaturesVerifyWithEvpAndTheLibrary) {
  for (const DsaPair& pair : kPairs) {
    SCOPED_TRACE(pair.pkcs8);
    VSDSA::PrivateKey key;
    ASSERT_TRUE(initPrivate(&key, readData(pair.pkcs8)));
    const Bytes spki = readData(pair.spki);
    const Pkey peer = parseSpki(spki);
    for (const Bytes& data : {Bytes{}, text("DSA over SHA-256"), Bytes(100000, 0xa5)}) {
      Bytes sig;
      ASSERT_TRUE(sign(key, data, &sig));
      EXPECT_TRUE(evpVerify(peer.get(), data, sig));
      EXPECT_TRUE(libraryHolds(spki, data, sig));
      EXPECT_FALSE(evpVerify(peer.get(), cat({data, {0x00}}), sig));
      EXPECT_FALSE(libraryHolds(spki, cat({data, {0x00}}), sig));
    }
  }
}

// No two signatures share a nonce: each r differs, for the same key and data.
TEST_F(DsaSign, EachSignatureHasAFreshNonce) {
  VSDSA::PrivateKey key;
  ASSERT_TRUE(initPrivate(&key, readData("dsa2048_pkcs8.der")));
  const Bytes data = text("the same message");
  std::set<Bytes> rs;
  for (int i = 0; i < 8; ++i) {
    Bytes sig;
    ASSERT_TRUE(sign(key, data, &sig));
    rs.insert(elementsOf(sig).at(0));
  }
  EXPECT_EQ(rs.size(), 8U);
}

TEST_F(DsaSign, KeysOfOtherKindsAndNoKeyAreRefused) {
  for (const char* file : {"dsa2048_spki.der", "dsa1024_traditional.der", "ec_p256_pkcs8.der",
                           "rsa1024_pkcs8.der", "ed25519_pkcs8.der"}) {
    VSDSA::PrivateKey key;
    EXPECT_FALSE(initPrivate(&key, readData(file))) << file;
    Bytes sig;
    EXPECT_FALSE(sign(key, text("x"), &sig)) << file;
  }
  VSDSA::PrivateKey key;
  EXPECT_FALSE(initPrivate(&key, {}));
  // A refused init leaves no key behind from an earlier one.
  ASSERT_TRUE(initPrivate(&key, readData("dsa1024_pkcs8.der")));
  EXPECT_FALSE(initPrivate(&key, readData("ec_p256_pkcs8.der")));
  Bytes sig;
  EXPECT_FALSE(sign(key, text("x"), &sig));
}

// The key copies what it needs: the caller's bytes may be gone before it
// signs, and threads may sign with one key at once.
TEST_F(DsaSign, ThreadsShareOneKeyThatOutlivesItsBytes) {
  VSDSA::PrivateKey key;
  {
    Bytes der = readData("dsa2048_pkcs8.der");
    ASSERT_TRUE(initPrivate(&key, der));
    std::fill(der.begin(), der.end(), 0);
  }
  const Pkey peer = parseSpki(readData("dsa2048_spki.der"));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        const Bytes data = text("thread " + std::to_string(t) + " " + std::to_string(i));
        Bytes sig;
        if (!sign(key, data, &sig) || !evpVerify(peer.get(), data, sig)) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
