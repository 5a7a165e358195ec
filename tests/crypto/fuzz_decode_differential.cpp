// The same bytes through the library's four key initialisers and the type
// query, and through OpenSSL's generic decoders, less the keys that the
// library refuses though OpenSSL takes them (EC keys off the served curves,
// private keys that cannot sign, public points at infinity); aborts on any
// disagreement: accepted or not, the type reported, and, where both hold a
// key, whether it is the same key (a signature made by the library stands or
// falls under the generic decoder's key exactly as one made with that key
// itself, and one verified by the library holds as under that key). The
// library must also leave the thread's error queue empty on every path.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/ossl_scope.h"
#include "test_support.h"

namespace {

using vs_test::Bytes;

const unsigned char kDummy = 0;

struct Fixed {
  Bytes dsaData;
  Bytes dsaSignature;  // by the committed DSA-1024 key over dsaData
  Bytes ecData;
  Bytes ecSignature;  // by the committed P-256 key over ecData
};

const Fixed* fixed = nullptr;

void require(bool ok, const char* what, const std::uint8_t* bytes, std::size_t size) {
  if (ok) return;
  std::fprintf(stderr, "disagreement: %s (input of %zu bytes:", what, size);
  for (std::size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", bytes[i]);
  std::fprintf(stderr, ")\n");
  std::abort();
}

bool queueEmpty() { return ERR_peek_error() == 0; }

void privateKeys(const unsigned char* bytes, unsigned int length, const std::uint8_t* in,
                 std::size_t size) {
  const vs_generic::Pkey ref = vs_generic::decodePrivateKey(bytes, length);
  ERR_clear_error();
  const int refType = ref ? EVP_PKEY_get_base_id(ref.get()) : EVP_PKEY_NONE;
  // EC keys that cannot sign, or whose two curves differ, are refused, though
  // the generic decoder takes them.
  const bool refAccepted = vs_test::referenceAcceptsPrivate(ref.get(), bytes, length);

  VSECC::Key ec;
  const bool ecAccepted = ec.initToPrivateKey(bytes, length);
  require(queueEmpty(), "VSECC::Key::initToPrivateKey left errors queued", in, size);
  require(ecAccepted == (refAccepted && refType == EVP_PKEY_EC), "VSECC::Key::initToPrivateKey", in,
          size);

  VSAsymKey asym;
  const bool asymAccepted = asym.initToPrivateKey(bytes, length);
  require(queueEmpty(), "VSAsymKey::initToPrivateKey left errors queued", in, size);
  require(asymAccepted == refAccepted, "VSAsymKey::initToPrivateKey", in, size);
  require(!asymAccepted || asym.type() == refType, "VSAsymKey::type (private)", in, size);

  if (!ecAccepted) return;
  std::vector<unsigned char> ours;
  const bool oursSigned =
      VSECC::sign(ec, fixed->ecData.data(), static_cast<unsigned int>(fixed->ecData.size()), &ours);
  require(queueEmpty(), "VSECC::sign left errors queued", in, size);
  Bytes theirs;
  const bool theySigned = vs_test::evpTrySign(ref.get(), fixed->ecData, &theirs);
  require(oursSigned, "VSECC::sign failed with a key that VSECC::Key accepted", in, size);
  require(oursSigned == theySigned, "VSECC::sign succeeds where EVP does not, or back", in, size);
  if (oursSigned) {
    require(vs_test::evpVerify(ref.get(), fixed->ecData, ours) ==
                vs_test::evpVerify(ref.get(), fixed->ecData, theirs),
            "VSECC::sign used another key than the generic decoder's", in, size);
  }
  ERR_clear_error();
}

void publicKeys(const unsigned char* bytes, unsigned int length, const std::uint8_t* in,
                std::size_t size) {
  const vs_generic::Pkey ref = vs_generic::decodePublicKey(bytes, length);
  ERR_clear_error();
  const int refType = ref ? EVP_PKEY_get_base_id(ref.get()) : EVP_PKEY_NONE;

  VSDSA::Key dsa;
  const bool dsaAccepted = dsa.initToPublicKey(bytes, length);
  require(queueEmpty(), "VSDSA::Key::initToPublicKey left errors queued", in, size);
  // DSA keys whose g or y lies outside (1, p - 1) are refused, though the
  // generic decoder takes them.
  const bool refAccepted = vs_test::referenceAcceptsPublic(ref.get());
  require(dsaAccepted == (refAccepted && refType == EVP_PKEY_DSA), "VSDSA::Key::initToPublicKey",
          in, size);

  VSAsymKey asym;
  const bool asymAccepted = asym.initToPublicKey(bytes, length);
  require(queueEmpty(), "VSAsymKey::initToPublicKey left errors queued", in, size);
  require(asymAccepted == refAccepted, "VSAsymKey::initToPublicKey", in, size);
  require(!asymAccepted || asym.type() == refType, "VSAsymKey::type (public)", in, size);

  if (!dsaAccepted) return;
  bool holds = false;
  const bool done = VSDSA::verify(
      dsa, fixed->dsaData.data(), static_cast<unsigned int>(fixed->dsaData.size()),
      fixed->dsaSignature.data(), static_cast<unsigned int>(fixed->dsaSignature.size()), &holds);
  require(queueEmpty(), "VSDSA::verify left errors queued", in, size);
  require((done && holds) == vs_test::evpVerify(ref.get(), fixed->dsaData, fixed->dsaSignature),
          "VSDSA::verify disagrees with EVP under the generic decoder's key", in, size);
  ERR_clear_error();
}

// The same for the two readers of one type each, less the EC public keys off
// the served curves or at infinity and the DSA private keys that cannot sign.
void ecPublicKeys(const unsigned char* bytes, unsigned int length, const std::uint8_t* in,
                  std::size_t size) {
  const vs_generic::Pkey ref = vs_generic::decodePublicKey(bytes, length);
  ERR_clear_error();
  VSECC::PublicKey ec;
  const bool accepted = ec.initToPublicKey(bytes, length);
  require(queueEmpty(), "VSECC::PublicKey::initToPublicKey left errors queued", in, size);
  require(accepted == vs_test::referenceAcceptsEcPublic(ref.get()),
          "VSECC::PublicKey::initToPublicKey", in, size);
  if (!accepted) return;
  bool holds = false;
  const bool done = VSECC::verify(
      ec, fixed->ecData.data(), static_cast<unsigned int>(fixed->ecData.size()),
      fixed->ecSignature.data(), static_cast<unsigned int>(fixed->ecSignature.size()), &holds);
  require(queueEmpty(), "VSECC::verify left errors queued", in, size);
  require((done && holds) == vs_test::evpVerify(ref.get(), fixed->ecData, fixed->ecSignature),
          "VSECC::verify disagrees with EVP under the generic decoder's key", in, size);
  ERR_clear_error();
}

// Whether g^q = 1 (mod p). Only then does every signature made with the
// key's x verify under its y; off that subgroup a signature holds now and
// then, whoever made it, and two signers' verdicts say nothing of their keys.
bool generatorOfOrderQ(const EVP_PKEY* key) {
  BIGNUM* raw[3] = {nullptr, nullptr, nullptr};
  const char* names[3] = {OSSL_PKEY_PARAM_FFC_P, OSSL_PKEY_PARAM_FFC_Q, OSSL_PKEY_PARAM_FFC_G};
  for (int i = 0; i < 3; ++i) EVP_PKEY_get_bn_param(key, names[i], &raw[i]);
  const vs_ossl::Owned<BIGNUM, BN_free> p(raw[0]);
  const vs_ossl::Owned<BIGNUM, BN_free> q(raw[1]);
  const vs_ossl::Owned<BIGNUM, BN_free> g(raw[2]);
  const vs_ossl::Owned<BN_CTX, BN_CTX_free> ctx(BN_CTX_new());
  const vs_ossl::Owned<BIGNUM, BN_free> r(BN_new());
  const bool one = p && q && g && ctx && r &&
                   BN_mod_exp(r.get(), g.get(), q.get(), p.get(), ctx.get()) == 1 &&
                   BN_is_one(r.get());
  ERR_clear_error();
  return one;
}

void dsaPrivateKeys(const unsigned char* bytes, unsigned int length, const std::uint8_t* in,
                    std::size_t size) {
  const vs_generic::Pkey ref = vs_generic::decodePrivateKey(bytes, length);
  ERR_clear_error();
  VSDSA::PrivateKey dsa;
  const bool accepted = dsa.initToPrivateKey(bytes, length);
  require(queueEmpty(), "VSDSA::PrivateKey::initToPrivateKey left errors queued", in, size);
  require(accepted == vs_test::referenceAcceptsDsaPrivate(ref.get()),
          "VSDSA::PrivateKey::initToPrivateKey", in, size);
  if (!accepted) return;
  std::vector<unsigned char> ours;
  const bool oursSigned = VSDSA::sign(dsa, fixed->dsaData.data(),
                                      static_cast<unsigned int>(fixed->dsaData.size()), &ours);
  require(queueEmpty(), "VSDSA::sign left errors queued", in, size);
  // With a q that is not prime a modular inverse fails now and then, for EVP
  // as for the library, so whether one signature comes out says nothing of
  // the other; where both do, and g is of order q, they must stand or fall
  // together.
  Bytes theirs;
  const bool theySigned = vs_test::evpTrySign(ref.get(), fixed->dsaData, &theirs);
  if (oursSigned && theySigned && generatorOfOrderQ(ref.get())) {
    require(vs_test::evpVerify(ref.get(), fixed->dsaData, Bytes(ours.begin(), ours.end())) ==
                vs_test::evpVerify(ref.get(), fixed->dsaData, theirs),
            "VSDSA::sign used another key than the generic decoder's", in, size);
  }
  ERR_clear_error();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  Fixed* f = new Fixed;
  f->dsaData = vs_test::text("fixed message for the DSA keys");
  const vs_test::Pkey dsa = vs_test::parsePkcs8(vs_test::readData("dsa1024_pkcs8.der"));
  f->dsaSignature = vs_test::evpSign(dsa.get(), f->dsaData);
  // A real key passes, or the comparison of signers would never run.
  if (!generatorOfOrderQ(dsa.get())) {
    std::fprintf(stderr, "the committed DSA key's g is not of order q\n");
    std::abort();
  }
  f->ecData = vs_test::text("fixed message for the EC keys");
  const vs_test::Pkey ec = vs_test::parsePkcs8(vs_test::readData("ec_p256_pkcs8.der"));
  f->ecSignature = vs_test::evpSign(ec.get(), f->ecData);
  fixed = f;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  const unsigned char* const bytes = size ? data : &kDummy;
  const unsigned int length = static_cast<unsigned int>(size);
  ERR_clear_error();
  privateKeys(bytes, length, data, size);
  publicKeys(bytes, length, data, size);
  ecPublicKeys(bytes, length, data, size);
  dsaPrivateKeys(bytes, length, data, size);
  return 0;
}
