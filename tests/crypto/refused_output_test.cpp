// Outputs that the heap refuses, in every build, through the program's own
// operator new (refusing_heap.h). The sanitizers' operator new ends the
// process instead of throwing, so in their builds only a refusal made here
// reaches the library's answer; the plain builds meet a real shortage too
// (output_vector_test.cpp). A resize that bypassed vs_out::resize would let
// the exception out of the library, and the test would fail on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/output_vector.h"
#include "refusing_heap.h"
#include "test_support.h"

namespace {

using vs_test::Bytes;

TEST(RefusedOutput, TheHelperLeavesTheVectorAsItWas) {
  std::vector<unsigned char> v{1, 2, 3};
  bool grown = true;
  bool shrunk = false;
  {
    const NoHeap none;
    grown = vs_out::resize(&v, 4096);
  }
  EXPECT_FALSE(grown);
  EXPECT_EQ(v, (std::vector<unsigned char>{1, 2, 3}));
  // Within the capacity nothing is asked of the heap.
  {
    const NoHeap none;
    shrunk = vs_out::resize(&v, 1);
  }
  EXPECT_TRUE(shrunk);
  EXPECT_EQ(v, std::vector<unsigned char>{1});
  ASSERT_TRUE(vs_out::resize(&v, 4096));
  EXPECT_EQ(v.size(), 4096U);
}

class RefusedLibraryOutput : public vs_test::CleanErrorQueue {};

TEST_F(RefusedLibraryOutput, Bin2HexFailsWithTheTextEmptyAndThenAnswers) {
  const unsigned char bytes[] = {0x0f, 0xa0};
  std::vector<char> text;
  bool made = true;
  {
    const NoHeap none;
    made = VSHex::bin2hex(bytes, sizeof bytes, &text);
  }
  EXPECT_FALSE(made);
  EXPECT_TRUE(text.empty());
  ASSERT_TRUE(VSHex::bin2hex(bytes, sizeof bytes, &text));
  EXPECT_EQ(std::string(text.data()), "0fa0");
}

TEST_F(RefusedLibraryOutput, Hex2BinFailsWithTheBytesEmptyAndThenAnswers) {
  std::vector<unsigned char> bytes;
  bool made = true;
  {
    const NoHeap none;
    made = VSHex::hex2bin("0fA0", &bytes);
  }
  EXPECT_FALSE(made);
  EXPECT_TRUE(bytes.empty());
  ASSERT_TRUE(VSHex::hex2bin("0fA0", &bytes));
  EXPECT_EQ(bytes, (Bytes{0x0f, 0xa0}));
}

// The JDK's P-256 key under the SM2 algorithm OID: still an EC key to
// OpenSSL, and one that only the generic decoder reads, so that it signs
// through EVP.
Bytes genericOnly() {
  const std::vector<Bytes> parts = vs_test::elementsOf(vs_test::readData("ec_p256_pkcs8.der"));
  return vs_test::seq(
      {parts.at(0),
       vs_test::seq({vs_test::oid("1.2.156.10197.1.301"), vs_test::oid("1.2.840.10045.3.1.7")}),
       parts.at(2)});
}

// One key for each way of signing: through ECDSA_sign and through EVP.
TEST_F(RefusedLibraryOutput, SignFailsWithTheSignatureEmptyAndThenAnswers) {
  const Bytes data = vs_test::text("attack at dawn");
  const vs_test::Pkey pub = vs_test::parseSpki(vs_test::readData("ec_p256_spki.der"));
  const struct {
    const char* name;
    Bytes der;
  } keys[] = {{"jdk", vs_test::readData("ec_p256_pkcs8.der")}, {"generic_only", genericOnly()}};
  for (const auto& [name, der] : keys) {
    SCOPED_TRACE(name);
    VSECC::Key key;
    ASSERT_TRUE(key.initToPrivateKey(der.data(), static_cast<unsigned int>(der.size())));
    std::vector<unsigned char> signature;
    bool made = true;
    {
      const NoHeap none;
      made = VSECC::sign(key, data.data(), static_cast<unsigned int>(data.size()), &signature);
    }
    EXPECT_FALSE(made);
    EXPECT_TRUE(signature.empty());
    ASSERT_TRUE(VSECC::sign(key, data.data(), static_cast<unsigned int>(data.size()), &signature));
    EXPECT_TRUE(vs_test::evpVerify(pub.get(), data, signature));
  }
}

}  // namespace
