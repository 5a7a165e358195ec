/*
 * Reads public and private keys of several algorithms through VSAsymKey and compares the type
 * number it reports with a table. Stored .der files and freshly generated keys take the same path:
 * initPublic or initPrivate, then type(). Other cases feed the wrong half of a pair, or cut,
 * lengthened and empty bytes, and expect the init to fail.
 */
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "test_support.h"

namespace {

using namespace vs_test;

// Passes the bytes through an Exact that is gone on return, so a later type() has to work without
// it.
bool initPublic(VSAsymKey* key, const Bytes& der) {
  const Exact in(der);
  return key->initToPublicKey(in.data(), in.size());
}

bool initPrivate(VSAsymKey* key, const Bytes& der) {
  const Exact in(der);
  return key->initToPrivateKey(in.data(), in.size());
}

class AsymKey : public CleanErrorQueue {};

struct TypeCase {
  const char* file;
  int type;
};

TEST_F(AsymKey, PublicKeyTypes) {
  const TypeCase cases[] = {
      {"dsa2048_spki.der", 116},  {"dsa1024_spki.der", 116},          {"ec_p256_spki.der", 408},
      {"ec_p521_spki.der", 408},  {"ec_p256_explicit_spki.der", 408}, {"rsa1024_spki.der", 6},
      {"ed25519_spki.der", 1087}, {"x25519_spki.der", 1034},
  };
  // The init is asserted first, since the type of a key that was not read says nothing about the
  // file. ec_p256 and ec_p256_explicit both expect 408: the type must not depend on how the curve
  // is written.
  for (const TypeCase& c : cases) {
    const Bytes der = readData(c.file);
    VSAsymKey key;
    ASSERT_TRUE(initPublic(&key, der)) << c.file;
    EXPECT_EQ(key.type(), c.type) << c.file;
  }
}

TEST_F(AsymKey, PrivateKeyTypes) {
  const TypeCase cases[] = {
      {"ec_p256_pkcs8.der", 408},          {"ec_p256_nopub_pkcs8.der", 408},
      {"ec_p256_explicit_pkcs8.der", 408}, {"ec_secp256k1_pkcs8.der", 408},
      {"dsa2048_pkcs8.der", 116},          {"rsa1024_pkcs8.der", 6},
      {"ed25519_pkcs8.der", 1087},         {"x25519_pkcs8.der", 1034},
  };
  for (const TypeCase& c : cases) {
    const Bytes der = readData(c.file);
    VSAsymKey key;
    ASSERT_TRUE(initPrivate(&key, der)) << c.file;
    EXPECT_EQ(key.type(), c.type) << c.file;
  }
}

// Public bytes are no private key and the other way round; truncations and
// trailing bytes are refused by both.
TEST_F(AsymKey, RejectsWrongKindAndBrokenBytes) {
  for (const char* base : {"dsa1024", "ec_p256", "rsa1024", "ed25519"}) {
    const Bytes spki = readData(std::string(base) + "_spki.der");
    const Bytes pkcs8 = readData(std::string(base) + "_pkcs8.der");
    // One object takes both wrong inputs, so the second init also runs after a failed one.
    VSAsymKey key;
    EXPECT_FALSE(initPrivate(&key, spki)) << base;
    EXPECT_FALSE(initPublic(&key, pkcs8)) << base;
    // One byte too many and one too few, each on a fresh key.
    for (const Bytes& bad : {cat({spki, {0}}), prefix(spki, spki.size() - 1)}) {
      VSAsymKey k;
      EXPECT_FALSE(initPublic(&k, bad)) << base;
    }
    for (const Bytes& bad : {cat({pkcs8, {0}}), prefix(pkcs8, pkcs8.size() - 1)}) {
      VSAsymKey k;
      EXPECT_FALSE(initPrivate(&k, bad)) << base;
    }
  }
  VSAsymKey empty;
  EXPECT_FALSE(initPublic(&empty, {}));
  EXPECT_FALSE(initPrivate(&empty, {}));
}

TEST_F(AsymKey, FreshKeysOfEveryKind) {
  struct Fresh {
    const char* name;
    Pkey key;
    int type;
  };
  Fresh fresh[] = {{"ec", generateEc("P-384"), 408},
                   {"rsa", generateRsa(1024), 6},
                   {"ed448", generateByName("ED448"), 1088},
                   {"dsa", generateDsa(1024, 160), 116}};
  for (const Fresh& f : fresh) {
    const Bytes spki = spkiOf(f.key.get());
    const Bytes pkcs8 = pkcs8Of(f.key.get());
    VSAsymKey pub;
    ASSERT_TRUE(initPublic(&pub, spki)) << f.name;
    EXPECT_EQ(pub.type(), f.type) << f.name;
    VSAsymKey priv;
    ASSERT_TRUE(initPrivate(&priv, pkcs8)) << f.name;
    EXPECT_EQ(priv.type(), f.type) << f.name;
  }
}

TEST_F(AsymKey, TypeOfAnUninitialisedKeyNamesNoType) {
  VSAsymKey key;
  // Excludes two of the numbers used above and leaves the actual value open.
  EXPECT_NE(key.type(), 116);
  EXPECT_NE(key.type(), 408);
}

}  // namespace
