// The same bytes through the library's key initialisers and through OpenSSL's
// generic decoders (less the EC private keys that cannot sign, which the
// library refuses); aborts on any disagreement: accepted or not, the type
// reported, and, where both hold a key, whether it is the same key (a
// signature made by the library stands or falls under the generic decoder's
// key exactly as one made with that key itself). The library must also leave
// the thread's error queue empty on every path.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/generic_decode.h"
#include "test_support.h"

namespace {

using vs_test::Bytes;

const unsigned char kDummy = 0;

struct Fixed {
  Bytes dsaData;
  Bytes dsaSignature;  // by the committed DSA-1024 key over dsaData
  Bytes ecData;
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
  // EC keys that cannot sign are refused, though the generic decoder takes them.
  const bool refAccepted = vs_test::referenceAcceptsPrivate(ref.get());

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
  require(dsaAccepted == (ref && refType == EVP_PKEY_DSA), "VSDSA::Key::initToPublicKey", in, size);

  VSAsymKey asym;
  const bool asymAccepted = asym.initToPublicKey(bytes, length);
  require(queueEmpty(), "VSAsymKey::initToPublicKey left errors queued", in, size);
  require(asymAccepted == (ref != nullptr), "VSAsymKey::initToPublicKey", in, size);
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  Fixed* f = new Fixed;
  f->dsaData = vs_test::text("fixed message for the DSA keys");
  const vs_test::Pkey dsa = vs_test::parsePkcs8(vs_test::readData("dsa1024_pkcs8.der"));
  f->dsaSignature = vs_test::evpSign(dsa.get(), f->dsaData);
  f->ecData = vs_test::text("fixed message for the EC keys");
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
  return 0;
}
