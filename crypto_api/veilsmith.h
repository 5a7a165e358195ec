// The crypto library's interface, as the natives call it. Key objects are made
// in the caller's automatic storage, initialised once, used, and destroyed on
// every path; each holds one opaque handle whose meaning belongs to the
// library, so any implementation fits behind this layout. Byte ranges come as
// pointer and count, the pointer never null; the library keeps no pointer into
// them after returning. Output vectors are empty on entry.
#pragma once

#include <vector>

#define VS_API __attribute__((visibility("default")))

namespace VSDSA {

class VS_API Key {
 public:
  struct Impl;

  Key();
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // X.509 (SubjectPublicKeyInfo) bytes of a DSA public key; true when accepted.
  [[nodiscard]] bool initToPublicKey(const unsigned char* bytes, unsigned int length);

  [[nodiscard]] Impl* impl() const { return impl_; }

 private:
  Impl* impl_ = nullptr;
};

// Returns whether the verification was carried out; *holds says whether the
// signature holds. *holds is false on entry.
[[nodiscard]] VS_API bool verify(const Key& key, const unsigned char* data, unsigned int dataLength,
                                 const unsigned char* signature, unsigned int signatureLength,
                                 bool* holds);

// As verify, over a SHA-256 digest that the caller computed as the message
// came; false for a digest of any other length.
[[nodiscard]] VS_API bool verifyDigest(const Key& key, const unsigned char* digest,
                                       unsigned int digestLength, const unsigned char* signature,
                                       unsigned int signatureLength, bool* holds);

class VS_API PrivateKey {
 public:
  struct Impl;

  PrivateKey();
  ~PrivateKey();
  PrivateKey(const PrivateKey&) = delete;
  PrivateKey& operator=(const PrivateKey&) = delete;

  // PKCS#8 bytes of a DSA private key; true when accepted.
  [[nodiscard]] bool initToPrivateKey(const unsigned char* bytes, unsigned int length);

  [[nodiscard]] Impl* impl() const { return impl_; }

 private:
  Impl* impl_ = nullptr;
};

// DSA over the SHA-256 digest of the data, with a fresh secret nonce for every
// signature. On true the vector's whole content is the DER signature; on false
// the caller drops whatever it holds.
[[nodiscard]] VS_API bool sign(const PrivateKey& key, const unsigned char* data,
                               unsigned int dataLength, std::vector<unsigned char>* signature);

// As sign, over a SHA-256 digest that the caller computed as the message came;
// false for a digest of any other length.
[[nodiscard]] VS_API bool signDigest(const PrivateKey& key, const unsigned char* digest,
                                     unsigned int digestLength,
                                     std::vector<unsigned char>* signature);

}  // namespace VSDSA

namespace VSECC {

class VS_API Key {
 public:
  struct Impl;

  Key();
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // PKCS#8 bytes of an EC private key; true when accepted.
  [[nodiscard]] bool initToPrivateKey(const unsigned char* bytes, unsigned int length);

  [[nodiscard]] Impl* impl() const { return impl_; }

 private:
  Impl* impl_ = nullptr;
};

// On true the vector's whole content is the signature; on false the caller
// drops whatever it holds.
[[nodiscard]] VS_API bool sign(const Key& key, const unsigned char* data, unsigned int dataLength,
                               std::vector<unsigned char>* signature);

// As sign, over a SHA-256 digest that the caller computed as the message came;
// false for a digest of any other length.
[[nodiscard]] VS_API bool signDigest(const Key& key, const unsigned char* digest,
                                     unsigned int digestLength,
                                     std::vector<unsigned char>* signature);

class VS_API PublicKey {
 public:
  struct Impl;

  PublicKey();
  ~PublicKey();
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;

  // X.509 (SubjectPublicKeyInfo) bytes of an EC public key on a curve the
  // library serves; true when accepted.
  [[nodiscard]] bool initToPublicKey(const unsigned char* bytes, unsigned int length);

  [[nodiscard]] Impl* impl() const { return impl_; }

 private:
  Impl* impl_ = nullptr;
};

// ECDSA over the SHA-256 digest of the data with a DER signature. Returns
// whether the verification was carried out; *holds says whether the signature
// holds. *holds is false on entry.
[[nodiscard]] VS_API bool verify(const PublicKey& key, const unsigned char* data,
                                 unsigned int dataLength, const unsigned char* signature,
                                 unsigned int signatureLength, bool* holds);

// As verify, over a SHA-256 digest that the caller computed as the message
// came; false for a digest of any other length.
[[nodiscard]] VS_API bool verifyDigest(const PublicKey& key, const unsigned char* digest,
                                       unsigned int digestLength, const unsigned char* signature,
                                       unsigned int signatureLength, bool* holds);

// A named curve the library serves: its standard name (SEC 2's or RFC 5639's,
// as the JDK names it), its NIST name or null, its OID in dotted form and the
// bit length of its order. The strings are static.
struct ServedCurve {
  const char* name;
  const char* nistName;
  const char* oid;
  unsigned int orderBits;
};

// The index-th curve the library serves, counted from 0 in the order the list
// is shown; false past its end. Every EC reader takes keys on these curves,
// whether named or given by explicit parameters equal to one, and no others.
[[nodiscard]] VS_API bool servedCurve(unsigned int index, ServedCurve* curve);

}  // namespace VSECC

class VS_API VSAsymKey {
 public:
  struct Impl;

  VSAsymKey();
  ~VSAsymKey();
  VSAsymKey(const VSAsymKey&) = delete;
  VSAsymKey& operator=(const VSAsymKey&) = delete;

  // Any X.509 public key, resp. any PKCS#8 private key; true when accepted.
  [[nodiscard]] bool initToPublicKey(const unsigned char* bytes, unsigned int length);
  [[nodiscard]] bool initToPrivateKey(const unsigned char* bytes, unsigned int length);

  // After a successful init: the key's type code, 116 for DSA and 408 for EC.
  [[nodiscard]] int type() const;

  [[nodiscard]] Impl* impl() const { return impl_; }

 private:
  Impl* impl_ = nullptr;
};

namespace VSHex {

// Hex text of the bytes followed by a zero byte inside the vector. Callers
// may ignore the result: the text left in the vector is the answer.
VS_API bool bin2hex(const unsigned char* bytes, unsigned int length, std::vector<char>* text);

// Decodes a zero-terminated text; on true the vector holds the bytes.
[[nodiscard]] VS_API bool hex2bin(const char* text, std::vector<unsigned char>* bytes);

}  // namespace VSHex
