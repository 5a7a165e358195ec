// Helpers for the crypto library's tests: committed keys, keys made on the
// spot, OpenSSL's EVP interface as the independent party that signs and
// verifies, and a small DER writer for hand-made encodings.
#pragma once

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vs_test {

using Bytes = std::vector<unsigned char>;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A committed file under tests/crypto/data.
Bytes readData(const std::string& name);

// EVP_PKEY_Q_keygen's argument forms: ("EC", "P-256"), ("RSA", 1024), ("ED25519").
Pkey generateEc(const char* curve);
Pkey generateRsa(size_t bits);
Pkey generateByName(const char* name);
// A DSA key with fresh parameters of the given sizes.
Pkey generateDsa(unsigned int pBits, unsigned int qBits);

Bytes spkiOf(EVP_PKEY* key);
Bytes pkcs8Of(EVP_PKEY* key);
Pkey parsePkcs8(const Bytes& der);
Pkey parseSpki(const Bytes& der);

// Signing and verifying over SHA-256 through EVP, as a Java peer would.
Bytes evpSign(EVP_PKEY* key, const Bytes& data);
bool evpTrySign(EVP_PKEY* key, const Bytes& data, Bytes* sig);
bool evpVerify(EVP_PKEY* key, const Bytes& data, const Bytes& signature);

// The curves the library serves, as its own list names them by OID
// (CurvePolicy.TheListIsOpenSSLsCurves holds the list to OpenSSL's).
bool onServedList(int curveNid);

// The library's answer for a PKCS#8 key, worked out apart from it: what
// OpenSSL's generic decoder made of the bytes (null when it refused them),
// except that an EC key counts only on a served curve that OpenSSL names and
// with 1 <= scalar < order.
// An EC key also counts only when the curve of its ECPrivateKey's own
// parameters, if it has them, is its algorithm identifier's.
bool ecKeyCanSign(EVP_PKEY* key);
bool referenceAcceptsPrivate(EVP_PKEY* generic, const unsigned char* bytes, unsigned int length);

// The library's answer for an X.509 key: what the generic decoder made of the
// bytes, except that a DSA key counts only with p and g and 1 < g, y < p - 1.
bool referenceAcceptsPublic(EVP_PKEY* generic);
bool dsaNumbersInBounds(EVP_PKEY* generic);

// The same for the two readers of one type each: an EC public key on a
// served curve with its point not at infinity (VSECC::PublicKey), and a DSA
// private key with p, q and g and 1 <= x < q (VSDSA::PrivateKey).
bool referenceAcceptsEcPublic(EVP_PKEY* generic);
bool referenceAcceptsDsaPrivate(EVP_PKEY* generic);

Bytes text(const std::string& s);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes prefix(const Bytes& b, size_t n);

// A copy of the bytes in a heap block of exactly their length. Test vectors
// built by appending keep spare capacity after their end, where a read past
// the end goes unseen even under AddressSanitizer; past this block it does
// not. An empty copy still has a pointer of its own, valid for no byte.
class Exact {
 public:
  explicit Exact(const Bytes& bytes);
  // The text and its terminating zero byte, and nothing after them.
  explicit Exact(const std::string& text);
  [[nodiscard]] const unsigned char* data() const { return block_.get(); }
  [[nodiscard]] const char* text() const;
  [[nodiscard]] unsigned int size() const { return static_cast<unsigned int>(size_); }

 private:
  std::unique_ptr<unsigned char[]> block_;
  std::size_t size_;
};

// A reader under test: the library's calls on one range of bytes, folded
// into one number so that two runs can be compared (say, each call's verdict
// as one bit).
using Reader = int (*)(const unsigned char* bytes, unsigned int length);

struct Input {
  std::string name;
  Bytes bytes;
};

// Hands every input to the reader twice: in an exact heap copy, and placed so
// that its last byte is the last one before a page that cannot be read, where
// a read past the end faults in every build, not only under a sanitizer. The
// second run is in a child process, which ends with "read past the end of the
// input" and the input's name on such a fault, and fails when the reader's
// answer differs from the first run's.
void expectNoReadPastEnd(const std::vector<Input>& inputs, Reader reader);

// Bytes the process holds from the heap now: the sanitizer's count where a
// sanitizer owns the heap, glibc's otherwise.
std::size_t heapInUse();

// DER writer: definite minimal lengths unless told otherwise.
Bytes tlv(unsigned char tag, const Bytes& content);
Bytes seq(std::initializer_list<Bytes> items);
Bytes integerBytes(const Bytes& bigEndianMagnitude);  // adds a 00 when the top bit is set
Bytes integerValue(long value);
Bytes octets(const Bytes& content);
Bytes bits(const Bytes& content, unsigned char unused = 0);
Bytes oid(const char* dotted);
Bytes explicitTag(int number, const Bytes& content);
Bytes derNull();

// DER reader for well-formed test data: the elements inside a constructed
// TLV, and the content of a TLV.
std::vector<Bytes> elementsOf(const Bytes& tlv);
Bytes contentOf(const Bytes& tlv);

// Every test starts with an empty error queue and must leave it empty.
class CleanErrorQueue : public ::testing::Test {
 protected:
  void SetUp() override { ERR_clear_error(); }
  void TearDown() override {
    EXPECT_EQ(ERR_peek_error(), 0UL)
        << "OpenSSL error queue left non-empty: " << ERR_error_string(ERR_peek_error(), nullptr);
    ERR_clear_error();
  }
};

}  // namespace vs_test
