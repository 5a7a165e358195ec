// Edge encodings run through the library and through OpenSSL's generic
// decoders; the library must give the same answer for each, and where both
// accept a key, the key must be the same one.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/generic_decode.h"
#include "crypto_openssl/ossl_scope.h"
#include "test_support.h"

namespace {

using namespace vs_test;

// Narrows the length explicitly for the library's unsigned int parameters; the messages measured
// with it are a few bytes long.
unsigned int sizeOf(const Bytes& b) { return static_cast<unsigned int>(b.size()); }

constexpr char kEcPublicKey[] = "1.2.840.10045.2.1";
constexpr char kP256[] = "1.2.840.10045.3.1.7";
constexpr char kP384[] = "1.3.132.0.34";
constexpr char kSecp256k1[] = "1.3.132.0.10";
// Serves in two places below: as the curve in the parameters, and as the algorithm OID in front of
// another curve.
constexpr char kSm2Curve[] = "1.2.156.10197.1.301";
constexpr char kDsa[] = "1.2.840.10040.4.1";

// Gives the magnitude in big-endian bytes without leading zeros and without a sign byte, so zero
// comes out empty and the first byte may have its top bit set. Put straight into an INTEGER, such
// a value would read as negative, which some rows below do on purpose.
Bytes bnBytes(const BIGNUM* bn) {
  Bytes out(static_cast<size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  return out;
}

// Pads with zero bytes on the left: the number 1 at width 32 becomes 31 zero bytes and 0x01. A
// number that needs more than width bytes makes BN_bn2binpad return -1, and the expectation fails
// instead of the value being cut.
Bytes fixedWidth(const BIGNUM* bn, size_t width) {
  Bytes out(width);
  EXPECT_EQ(BN_bn2binpad(bn, out.data(), static_cast<int>(width)), static_cast<int>(width));
  return out;
}

// Compares one PKCS#8 encoding with the generic decoder's answer, less the EC
// keys that cannot sign, and returns whether VSECC::Key took it. A key that
// the library takes must sign, and the signature verifies under the generic
// decoder's key exactly when that key's public point belongs to its private
// scalar.
bool expectSamePrivate(const std::string& name, const Bytes& der, bool keyConsistent = true) {
  SCOPED_TRACE(name);
  const Exact in(der);
  // Starts from an empty error queue, and the queue is emptied again after the reference decoder,
  // which may leave errors when it refuses. What the check after the two library inits finds is
  // then the library's own.
  ERR_clear_error();
  const vs_generic::Pkey ref = vs_generic::decodePrivateKey(in.data(), in.size());
  ERR_clear_error();
  // Zero stands for no key here, so the comparisons with EVP_PKEY_EC below are false for input
  // that the reference refused.
  const int refType = ref ? EVP_PKEY_get_base_id(ref.get()) : 0;
  const bool refAccepts = referenceAcceptsPrivate(ref.get(), in.data(), in.size());

  VSECC::Key ec;
  const bool ours = ec.initToPrivateKey(in.data(), in.size());
  // VSECC::Key must take EC keys and nothing else, while VSAsymKey below must take whatever the
  // reference accepts, of every type. An Ed25519 key, for example, expects false here and whatever
  // refAccepts says there.
  EXPECT_EQ(ours, refAccepts && refType == EVP_PKEY_EC);
  VSAsymKey asym;
  const bool asymOk = asym.initToPrivateKey(in.data(), in.size());
  EXPECT_EQ(asymOk, refAccepts);
  // When the library took a key that the reference did not, the expectation above has already
  // failed; the test on ref only keeps the type comparison from running against no key.
  if (asymOk && ref) {
    EXPECT_EQ(asym.type(), refType);
  }
  // Peeking leaves the queue as it is. Both outcomes count: a refused key must leave no OpenSSL
  // error behind, just as an accepted one must not.
  EXPECT_EQ(ERR_peek_error(), 0UL);

  if (ours && refType == EVP_PKEY_EC) {
    // The row's name doubles as the message, so that each row signs something different without
    // further input.
    const Bytes data = text(name);
    std::vector<unsigned char> sig;
    const Exact message(data);
    const bool signs = VSECC::sign(ec, message.data(), message.size(), &sig);
    EXPECT_TRUE(signs);
    Bytes refSig;
    // EVP has to sign with the reference key exactly when the library does; refSig itself is not
    // looked at.
    EXPECT_EQ(signs, evpTrySign(ref.get(), data, &refSig));
    if (signs) {
      // The library signs with the scalar, while the reference verifies with the point it holds.
      // For a row such as other_point the two do not belong together, so the caller passes false
      // and the signature must fail to verify.
      EXPECT_EQ(evpVerify(ref.get(), data, sig), keyConsistent);
    }
  }
  EXPECT_EQ(ERR_peek_error(), 0UL);
  // Setting the variable to anything, even to an empty string, prints one line per encoding with
  // the verdicts side by side; it has no effect on the checks.
  if (getenv("VS_PRINT_VERDICTS")) {
    printf("%-28s generic=%d type=%d ecc=%d asym=%d\n", name.c_str(), ref != nullptr, refType, ours,
           asymOk);
  }
  // The verdict goes back to the caller because agreement with the reference is all that is
  // checked here. Tests that know the right answer compare it with their table.
  return ours;
}

// Compares one X.509 encoding with the generic decoder's answer, for VSDSA::Key, which must take
// DSA keys alone, and for VSAsymKey, which must take every type the reference accepts. The
// signature is optional: without one, the comparison ends at the verdicts and the type.
void expectSamePublic(const std::string& name, const Bytes& der, const Bytes& data = {},
                      const Bytes& sig = {}) {
  SCOPED_TRACE(name);
  const Exact in(der);
  ERR_clear_error();
  const vs_generic::Pkey ref = vs_generic::decodePublicKey(in.data(), in.size());
  ERR_clear_error();
  const int refType = ref ? EVP_PKEY_get_base_id(ref.get()) : 0;

  // This runs even when ref is null, so the helper has to answer for no key as well.
  const bool refAccepts = referenceAcceptsPublic(ref.get());
  VSDSA::Key dsa;
  const bool ours = dsa.initToPublicKey(in.data(), in.size());
  EXPECT_EQ(ours, refAccepts && refType == EVP_PKEY_DSA);
  VSAsymKey asym;
  const bool asymOk = asym.initToPublicKey(in.data(), in.size());
  EXPECT_EQ(asymOk, refAccepts);
  if (asymOk && ref) {
    EXPECT_EQ(asym.type(), refType);
  }
  EXPECT_EQ(ERR_peek_error(), 0UL);

  if (getenv("VS_PRINT_VERDICTS")) {
    printf("%-28s generic=%d type=%d dsa=%d asym=%d\n", name.c_str(), ref != nullptr, refType, ours,
           asymOk);
  }
  // Verification needs a key on both sides and a signature. A row whose key was altered goes
  // through it too: the signature need not hold there, it only has to get the same answer from
  // both.
  if (ours && refType == EVP_PKEY_DSA && !sig.empty()) {
    bool holds = false;
    const Exact message(data);
    const Exact signature(sig);
    const bool done = VSDSA::verify(dsa, message.data(), message.size(), signature.data(),
                                    signature.size(), &holds);
    const bool refHolds = evpVerify(ref.get(), data, sig);
    // A verify call that returns false counts as a signature that does not hold, whatever it left
    // in holds; EVP's answer has only one way to say no.
    EXPECT_EQ(done && holds, refHolds);
  }
  // Drops whatever the two verifications queued, so that it cannot reach the next row or the
  // fixture's own check.
  ERR_clear_error();
}

// Compares one X.509 encoding with the generic decoder's answer, less the EC
// keys off the served curves and at infinity, and returns whether
// VSECC::PublicKey took it. Where both hold a key, the signature holds under
// the library's exactly as under EVP with the generic decoder's.
bool expectSameEcPublic(const std::string& name, const Bytes& der, const Bytes& data,
                        const Bytes& sig) {
  SCOPED_TRACE(name);
  const Exact in(der);
  ERR_clear_error();
  const vs_generic::Pkey ref = vs_generic::decodePublicKey(in.data(), in.size());
  ERR_clear_error();
  const bool refAccepts = referenceAcceptsEcPublic(ref.get());
  VSECC::PublicKey ec;
  const bool ours = ec.initToPublicKey(in.data(), in.size());
  EXPECT_EQ(ours, refAccepts);
  EXPECT_EQ(ERR_peek_error(), 0UL);
  // Runs only where both sides hold a key. If just one of them does, the expectation on ours has
  // already reported it.
  if (ours && refAccepts) {
    bool holds = false;
    const Exact message(data);
    const Exact signature(sig);
    const bool done = VSECC::verify(ec, message.data(), message.size(), signature.data(),
                                    signature.size(), &holds);
    // Compares two answers and does not ask for true: under a key with another point the signature
    // fails on both sides, and that counts as agreement.
    EXPECT_EQ(done && holds, evpVerify(ref.get(), data, sig));
  }
  // Asked a second time because the verification above may add errors of its own. EVP's call comes
  // before this check as well, so it too has to leave the queue empty.
  EXPECT_EQ(ERR_peek_error(), 0UL);
  if (getenv("VS_PRINT_VERDICTS")) {
    printf("%-28s generic=%d ecpub=%d\n", name.c_str(), ref != nullptr, ours);
  }
  return ours;
}

// Compares one PKCS#8 encoding with the generic decoder's answer, less the
// DSA keys that cannot sign, and returns whether VSDSA::PrivateKey took it.
// Where both hold a key, the library signs exactly when EVP signs with the
// generic decoder's, and its signature holds under that key as EVP's own does.
bool expectSameDsaPrivate(const std::string& name, const Bytes& der) {
  SCOPED_TRACE(name);
  const Exact in(der);
  ERR_clear_error();
  const vs_generic::Pkey ref = vs_generic::decodePrivateKey(in.data(), in.size());
  ERR_clear_error();
  const bool refAccepts = referenceAcceptsDsaPrivate(ref.get());
  VSDSA::PrivateKey dsa;
  const bool ours = dsa.initToPrivateKey(in.data(), in.size());
  EXPECT_EQ(ours, refAccepts);
  EXPECT_EQ(ERR_peek_error(), 0UL);
  // An accepted key has passed the bounds that signing needs, yet signing can still fail on odd
  // parameters. The library's result is therefore compared with EVP's and not required to be true.
  if (ours && refAccepts) {
    const Bytes data = text(name);
    const Exact message(data);
    std::vector<unsigned char> sig;
    const bool signs = VSDSA::sign(dsa, message.data(), message.size(), &sig);
    Bytes refSig;
    EXPECT_EQ(signs, evpTrySign(ref.get(), data, &refSig));
    if (signs) {
      // Both signatures are verified under the same reference key and the two verdicts compared.
      // If EVP's own signature does not verify under some unusual parameters, the library's must
      // not verify either.
      EXPECT_EQ(evpVerify(ref.get(), data, Bytes(sig.begin(), sig.end())),
                evpVerify(ref.get(), data, refSig));
    }
  }
  EXPECT_EQ(ERR_peek_error(), 0UL);
  if (getenv("VS_PRINT_VERDICTS")) {
    printf("%-28s generic=%d dsapriv=%d\n", name.c_str(), ref != nullptr, ours);
  }
  return ours;
}

// Builds PKCS#8 encodings of P-256 keys piece by piece, so that a test can change one element and
// keep the rest. The two keys are new for every test, so a row must not count on particular bytes
// in the scalar or the point.
class EcPkcs8Edges : public CleanErrorQueue {
 protected:
  void SetUp() override {
    // The base class comes first here and last in TearDown, so that its handling of the error
    // queue encloses everything this fixture does.
    CleanErrorQueue::SetUp();
    key_ = generateEc("P-256");
    other_ = generateEc("P-256");
    // Starts as null so that OpenSSL allocates the number; the fixture then owns it and frees it
    // once the bytes are copied out.
    BIGNUM* d = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &d), 1);
    // A random scalar can start with zero bytes, which a minimal encoding would drop. The fixed
    // width keeps d_ at 32 bytes, and the rows that cut or extend it rely on that length.
    d_ = fixedWidth(d, 32);
    BN_free(d);
    point_ = publicPoint(key_.get());
    otherPoint_ = publicPoint(other_.get());
    // The group belongs to key_ and is only borrowed; the order is duplicated because the fixture
    // frees it itself.
    const EC_GROUP* group = EC_KEY_get0_group(EVP_PKEY_get0_EC_KEY(key_.get()));
    order_ = BN_dup(EC_GROUP_get0_order(group));
  }
  // Runs also when an assertion stopped SetUp early. order_ is then still null, which BN_free
  // accepts.
  void TearDown() override {
    BN_free(order_);
    CleanErrorQueue::TearDown();
  }

  // The first call passes no buffer and gets the length, the second fills it. For P-256 the result
  // is the uncompressed form: 0x04, 32 bytes of x, 32 bytes of y, 65 in all. The tests index byte
  // 64 for the end of y, so a change of form would break them.
  static Bytes publicPoint(EVP_PKEY* k) {
    size_t n = 0;
    EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &n);
    Bytes out(n);
    EXPECT_EQ(EVP_PKEY_get_octet_string_param(k, OSSL_PKEY_PARAM_PUB_KEY, out.data(), n, &n), 1);
    return out;
  }

  // The order plus delta, as 32 bytes (or more when it overflows).
  Bytes orderPlus(long delta) const {
    // Works on a duplicate, since order_ is shared by the calls within a test.
    BIGNUM* v = BN_dup(order_);
    // The word functions of BIGNUM take unsigned amounts, so a negative delta is subtracted as its
    // absolute value: orderPlus(-1) subtracts 1 and gives the largest scalar that can sign.
    if (delta >= 0) {
      BN_add_word(v, static_cast<BN_ULONG>(delta));
    } else {
      BN_sub_word(v, static_cast<BN_ULONG>(-delta));
    }
    Bytes out = BN_num_bytes(v) <= 32 ? fixedWidth(v, 32) : bnBytes(v);
    BN_free(v);
    return out;
  }

  // Takes the parameters already encoded, so that NULL, an INTEGER or a full parameter SEQUENCE
  // can stand where the curve's OID belongs. Leaving the field out altogether is algidNoParams.
  static Bytes algid(const Bytes& params) { return seq({oid(kEcPublicKey), params}); }
  static Bytes algidNoParams() { return seq({oid(kEcPublicKey)}); }

  // Writes version and scalar, then extra exactly as given. The caller therefore passes complete
  // elements with their tags, [0] for the parameters and [1] for the public point, in whatever
  // order the row wants to try.
  static Bytes ecPrivate(long version, const Bytes& scalar, const Bytes& extra = {}) {
    return tlv(0x30, cat({integerValue(version), octets(scalar), extra}));
  }

  // Wraps inner in the OCTET STRING but does not look at it, so it may hold something other than
  // an ECPrivateKey. As in ecPrivate, extra follows as raw bytes, for instance the attributes
  // under tag 0xa0.
  static Bytes pkcs8(long version, const Bytes& alg, const Bytes& inner, const Bytes& extra = {}) {
    return tlv(0x30, cat({integerValue(version), alg, octets(inner), extra}));
  }

  // P-256's domain parameters written out in full, with another order when
  // one is given (then they match no curve that OpenSSL knows).
  Bytes explicitParams(const BIGNUM* order) const {
    const EC_GROUP* named = EC_KEY_get0_group(EVP_PKEY_get0_EC_KEY(key_.get()));
    // The named group belongs to key_; changing the order or the encoding flag on it would alter
    // the key for the rest of the test, hence the duplicate.
    EC_GROUP* group = EC_GROUP_dup(named);
    EXPECT_NE(group, nullptr);
    if (!group) return {};
    if (order) {
      // Keeps P-256's generator and cofactor and replaces the order alone, so the order is the one
      // number that differs from the standard curve.
      EXPECT_EQ(EC_GROUP_set_generator(group, EC_GROUP_get0_generator(named), order,
                                       EC_GROUP_get0_cofactor(named)),
                1);
    }
    // Without this flag the group would be written as its OID again, and the rows on explicit
    // parameters would test the named form twice.
    EC_GROUP_set_asn1_flag(group, OPENSSL_EC_EXPLICIT_CURVE);
    // A null pointer makes OpenSSL allocate the buffer, which has to go back through OPENSSL_free.
    // If the encoding fails, the expectation reports it and the result stays empty.
    unsigned char* der = nullptr;
    const int n = i2d_ECPKParameters(group, &der);
    EXPECT_GT(n, 0);
    Bytes out;
    if (n > 0) out.assign(der, der + n);
    OPENSSL_free(der);
    EC_GROUP_free(group);
    return out;
  }

  // Takes the content of the OCTET STRING as raw bytes, for rows that break the ECPrivateKey
  // itself; plain takes only a scalar and builds a regular ECPrivateKey around it.
  static Bytes plainInner(const Bytes& inner) { return pkcs8(0, algid(oid(kP256)), inner); }

  Bytes plain(const Bytes& scalar) const {
    return pkcs8(0, algid(oid(kP256)), ecPrivate(1, scalar));
  }

  Pkey key_, other_;
  Bytes d_, point_, otherPoint_;
  BIGNUM* order_ = nullptr;
};

// These rows state no verdict of their own: the returned value is dropped, and the library only
// has to agree with the reference. The tests with an accepted column pin the answer as well.
TEST_F(EcPkcs8Edges, VersionsAndAttributes) {
  const Bytes inner = ecPrivate(1, d_);
  const Bytes alg = algid(oid(kP256));
  expectSamePrivate("baseline", pkcs8(0, alg, inner));
  expectSamePrivate("openssl_encoding", pkcs8Of(key_.get()));
  // Covers versions other than 0 at the outer level, including a negative one and 65536, which
  // needs three content bytes. The loop below does the same for the inner version, where 1 is the
  // regular value and so is left out.
  for (long v : {1L, 2L, 3L, -1L, 255L, 65536L}) {
    expectSamePrivate("pkcs8_version_" + std::to_string(v), pkcs8(v, alg, inner));
  }
  for (long v : {0L, 2L, -1L, 100L}) {
    expectSamePrivate("ec_version_" + std::to_string(v), pkcs8(0, alg, ecPrivate(v, d_)));
  }
  // A friendlyName attribute: its OID, then a SET with one BMPString that holds the letter k in
  // two bytes.
  const Bytes attribute = seq({oid("1.2.840.113549.1.9.20"), tlv(0x31, tlv(0x1e, {0, 'k'}))});
  expectSamePrivate("attributes_empty", pkcs8(0, alg, inner, tlv(0xa0, {})));
  expectSamePrivate("attributes_one", pkcs8(0, alg, inner, tlv(0xa0, attribute)));
  // The regular form replaces the SET's tag with 0xa0. Here the SET keeps its tag 0x31 and sits
  // inside the 0xa0 element, one level deeper.
  expectSamePrivate("attributes_explicit_set",
                    pkcs8(0, alg, inner, explicitTag(0, tlv(0x31, attribute))));
  // The zero in front of the point is the BIT STRING's count of unused bits, which has to be
  // written by hand because tag 0x81 takes the place of the usual 0x03.
  expectSamePrivate("v1_public_key_field", pkcs8(1, alg, inner, tlv(0x81, cat({{0}, point_}))));
  expectSamePrivate(
      "v1_attributes_and_public",
      pkcs8(1, alg, inner, cat({tlv(0xa0, attribute), tlv(0x81, cat({{0}, point_}))})));
  expectSamePrivate("unknown_trailing_field", pkcs8(0, alg, inner, tlv(0x82, {1})));
  expectSamePrivate("version_as_octets", tlv(0x30, cat({octets({0}), alg, octets(inner)})));
  // The length 1 is written as 0x81 0x01 where one byte would do: allowed in BER, forbidden in
  // DER. The next row instead pads the value, with two zero bytes for the number 0.
  expectSamePrivate("version_long_form",
                    tlv(0x30, cat({{0x02, 0x81, 0x01, 0x00}, alg, octets(inner)})));
  expectSamePrivate("version_padded",
                    tlv(0x30, cat({{0x02, 0x02, 0x00, 0x00}, alg, octets(inner)})));
}

// Tries the ends of the range 1 to order - 1 and the lengths around 32 bytes. Length and value are
// separate matters: 40 bytes with eight leading zeros are still d_, while 40 bytes that start with
// 0x01 are far above the order.
TEST_F(EcPkcs8Edges, Scalars) {
  expectSamePrivate("zero", plain(Bytes(32, 0)));
  expectSamePrivate("zero_one_byte", plain({0}));
  expectSamePrivate("one", plain(cat({Bytes(31, 0), {1}})));
  expectSamePrivate("one_short", plain({1}));
  expectSamePrivate("order_minus_one", plain(orderPlus(-1)));
  expectSamePrivate("order", plain(orderPlus(0)));
  expectSamePrivate("order_plus_one", plain(orderPlus(1)));
  expectSamePrivate("all_ff", plain(Bytes(32, 0xff)));
  expectSamePrivate("33_bytes_leading_zero", plain(cat({{0}, d_})));
  // Drops the top byte, so this is a different and smaller scalar, not a shorter spelling of d_.
  expectSamePrivate("31_bytes", plain(Bytes(d_.begin() + 1, d_.end())));
  expectSamePrivate("empty_scalar", plain({}));
  expectSamePrivate("40_bytes", plain(cat({Bytes(8, 0x01), d_})));
  expectSamePrivate("40_bytes_zero_high", plain(cat({Bytes(8, 0x00), d_})));
}

// The curve can be named in the AlgorithmIdentifier, inside the ECPrivateKey, in both or in
// neither. The rows go through these cases, with the two places agreeing, disagreeing, or one of
// them naming a curve that does not exist.
TEST_F(EcPkcs8Edges, CurveParameters) {
  const Bytes inner = ecPrivate(1, d_);
  expectSamePrivate("params_absent", pkcs8(0, algidNoParams(), inner));
  expectSamePrivate("params_null", pkcs8(0, algid(derNull()), inner));
  expectSamePrivate("params_unknown_oid", pkcs8(0, algid(oid("1.2.3.4.5")), inner));
  expectSamePrivate("params_integer", pkcs8(0, algid(integerValue(7)), inner));
  expectSamePrivate("sm2_curve", pkcs8(0, algid(oid(kSm2Curve)), inner));
  expectSamePrivate("secp256k1_curve", pkcs8(0, algid(oid(kSecp256k1)), inner));
  // The 32 bytes of d_ are shorter than the 48 of P-384's order, but as a number they lie within
  // its range.
  expectSamePrivate("p384_short_scalar", pkcs8(0, algid(oid(kP384)), inner));
  expectSamePrivate("inner_params_same",
                    pkcs8(0, algid(oid(kP256)), ecPrivate(1, d_, explicitTag(0, oid(kP256)))));
  expectSamePrivate("inner_params_other",
                    pkcs8(0, algid(oid(kP256)), ecPrivate(1, d_, explicitTag(0, oid(kP384)))));
  expectSamePrivate("inner_params_only",
                    pkcs8(0, algidNoParams(), ecPrivate(1, d_, explicitTag(0, oid(kP256)))));
  expectSamePrivate("inner_params_unknown",
                    pkcs8(0, algid(oid(kP256)), ecPrivate(1, d_, explicitTag(0, oid("1.2.3")))));
  expectSamePrivate("algorithm_rsa",
                    pkcs8(0, seq({oid("1.2.840.113549.1.1.1"), derNull()}), inner));
  expectSamePrivate("algorithm_sm2", pkcs8(0, seq({oid(kSm2Curve), oid(kSm2Curve)}), inner));
  // Another algorithm OID from the EC family in front of a regular curve, so that the algorithm is
  // judged separately from its parameters.
  expectSamePrivate("algorithm_ecdh", pkcs8(0, seq({oid("1.3.132.1.12"), oid(kP256)}), inner));
  expectSamePrivate("committed_explicit", readData("ec_p256_explicit_pkcs8.der"));
  expectSamePrivate("inner_params_sm2",
                    pkcs8(0, algid(oid(kP256)), ecPrivate(1, d_, explicitTag(0, oid(kSm2Curve)))));
  expectSamePrivate("sm2_curve_inner_p256",
                    pkcs8(0, algid(oid(kSm2Curve)), ecPrivate(1, d_, explicitTag(0, oid(kP256)))));
  expectSamePrivate("unknown_curve_inner_p256",
                    pkcs8(0, algid(oid("1.2.3.4")), ecPrivate(1, d_, explicitTag(0, oid(kP256)))));
  // Under the SM2 algorithm OID a P-256 key is still an EC key to OpenSSL,
  // and one that only the generic decoder reads.
  expectSamePrivate("algorithm_sm2_curve_p256", pkcs8(0, seq({oid(kSm2Curve), oid(kP256)}), inner));
  expectSamePrivate("committed_brainpool", readData("ec_brainpool256_pkcs8.der"));
  expectSamePrivate("committed_sm2", readData("sm2_pkcs8.der"));
}

// Keys that OpenSSL's decoder takes but that cannot sign, next to their
// nearest neighbours that can; each must also come out as the row says, so
// that a reference that drifted would not carry the library with it.
TEST_F(EcPkcs8Edges, OnlyKeysThatCanSign) {
  // The order plus 2 is as long as the real one and odd like it, so the wrong order stands out
  // neither by its size nor by being even.
  const Bytes wrongOrder = orderPlus(2);
  BIGNUM* wrong = BN_bin2bn(wrongOrder.data(), static_cast<int>(wrongOrder.size()), nullptr);
  ASSERT_NE(wrong, nullptr);
  const Bytes standard = explicitParams(nullptr);
  const Bytes badOrder = explicitParams(wrong);
  // The number can go as soon as badOrder is built, since that holds encoded bytes and no
  // reference to it.
  BN_free(wrong);
  const Bytes one = cat({Bytes(31, 0), {1}});
  // The SM2 algorithm OID over P-256 parameters takes the key off the library's own reading path
  // and on to OpenSSL's decoder. The rows that use it repeat the range checks there, so that both
  // paths refuse 0 and the order.
  const Bytes sm2P256 = seq({oid(kSm2Curve), oid(kP256)});
  const struct {
    const char* name;
    Bytes der;
    bool accepted;
  } rows[] = {
      {"scalar_zero", plain(Bytes(32, 0)), false},
      {"scalar_zero_one_byte", plain({0}), false},
      {"scalar_one", plain(one), true},
      {"scalar_order_minus_one", plain(orderPlus(-1)), true},
      {"scalar_order", plain(orderPlus(0)), false},
      {"scalar_order_plus_one", plain(orderPlus(1)), false},
      {"scalar_40_bytes", plain(cat({Bytes(8, 0x01), d_})), false},
      {"scalar_40_bytes_zero_high", plain(cat({Bytes(8, 0x00), d_})), true},
      {"explicit_standard", pkcs8(0, algid(standard), ecPrivate(1, d_)), true},
      {"explicit_standard_scalar_zero", pkcs8(0, algid(standard), ecPrivate(1, Bytes(32, 0))),
       false},
      {"explicit_standard_scalar_order", pkcs8(0, algid(standard), ecPrivate(1, orderPlus(0))),
       false},
      {"explicit_wrong_order", pkcs8(0, algid(badOrder), ecPrivate(1, d_)), false},
      {"explicit_wrong_order_scalar_one", pkcs8(0, algid(badOrder), ecPrivate(1, one)), false},
      {"committed_explicit", readData("ec_p256_explicit_pkcs8.der"), true},
      // Read by the generic decoder alone (see CurveParameters).
      {"generic_only", pkcs8(0, sm2P256, ecPrivate(1, d_)), true},
      {"generic_only_scalar_zero", pkcs8(0, sm2P256, ecPrivate(1, Bytes(32, 0))), false},
      {"generic_only_scalar_order", pkcs8(0, sm2P256, ecPrivate(1, orderPlus(0))), false},
      {"generic_only_scalar_order_minus_one", pkcs8(0, sm2P256, ecPrivate(1, orderPlus(-1))), true},
      {"generic_only_explicit_wrong_order",
       pkcs8(0, seq({oid(kSm2Curve), badOrder}), ecPrivate(1, d_)), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Exact in(row.der);
    const bool ours = expectSamePrivate(row.name, row.der);
    EXPECT_EQ(ours, row.accepted);
    VSAsymKey asym;
    EXPECT_EQ(asym.initToPrivateKey(in.data(), in.size()), row.accepted);
    // A refused init must leave no type behind: type() has to give EVP_PKEY_NONE, not the type of
    // the key that was turned down.
    EXPECT_EQ(asym.type(), row.accepted ? EVP_PKEY_EC : EVP_PKEY_NONE);
    // OpenSSL's decoder takes every row, so each rejection here is the
    // library's own.
    ERR_clear_error();
    EXPECT_NE(vs_generic::decodePrivateKey(in.data(), in.size()), nullptr);
    ERR_clear_error();
    VSECC::Key ec;
    // An accepted key has already signed in expectSamePrivate. What remains is the refused one:
    // the object after its failed init must not produce a signature.
    if (ec.initToPrivateKey(in.data(), in.size())) continue;
    const Bytes data = text(row.name);
    std::vector<unsigned char> sig;
    EXPECT_FALSE(VSECC::sign(ec, data.data(), sizeOf(data), &sig));
  }
}

// The ECPrivateKey structure in and around the shape that the JDK writes
// (version 1 and the scalar alone), which the library reads without OpenSSL's
// decoder and so without deriving the public point. Each row also says what
// OpenSSL's decoder does with it, so that the library's verdict is pinned and
// not only the same as a reference that might drift.
TEST_F(EcPkcs8Edges, BareEcPrivateKeyShapes) {
  const Bytes one = cat({Bytes(31, 0), {1}});
  const Bytes scalar = octets(d_);
  const Bytes v1 = integerValue(1);
  // Two levels of control: inner wraps the given bytes in a regular SEQUENCE, withScalar builds
  // the whole ECPrivateKey and varies the scalar only. Rows that break the SEQUENCE's header call
  // plainInner directly.
  auto inner = [&](const Bytes& body) { return plainInner(tlv(0x30, body)); };
  auto withScalar = [&](const Bytes& s) { return plainInner(ecPrivate(1, s)); };
  // Three bytes of version and 34 of scalar make 37. The header rows derive their lengths from
  // this: sequence_length_past_end claims 38 with 37 present, and sequence_length_short claims 36,
  // which leaves the scalar's last byte outside.
  const Bytes body = cat({v1, scalar});
  // No row has generic false and accepted true: the library takes nothing that OpenSSL refuses.
  // Where generic is true and accepted false, the structure is readable and the scalar is out of
  // range. The long scalars show that leading zeros do not count: 268 zeros and d_ are taken, but
  // 0x01, 267 zeros and d_, also 300 bytes, are not.
  const struct {
    const char* name;
    Bytes der;
    bool generic;   // OpenSSL's decoder takes it
    bool accepted;  // the library takes it
  } rows[] = {
      {"bare", inner(body), true, true},
      {"bare_scalar_one", withScalar(one), true, true},
      {"bare_scalar_one_byte", withScalar({1}), true, true},
      {"bare_scalar_two_bytes", withScalar({0x01, 0x00}), true, true},
      {"bare_scalar_zero", withScalar(Bytes(32, 0)), true, false},
      {"bare_scalar_empty", withScalar({}), true, false},
      {"bare_scalar_order", withScalar(orderPlus(0)), true, false},
      {"bare_scalar_order_minus_one", withScalar(orderPlus(-1)), true, true},
      {"bare_scalar_33_bytes_high_one", withScalar(cat({{1}, d_})), true, false},
      {"bare_scalar_48_bytes_zero_high", withScalar(cat({Bytes(16, 0), d_})), true, true},
      {"bare_scalar_64_zero_bytes_then_one", withScalar(cat({Bytes(64, 0), {1}})), true, true},
      {"bare_scalar_200_bytes_zero_high", withScalar(cat({Bytes(168, 0), d_})), true, true},
      {"bare_scalar_300_bytes_zero_high", withScalar(cat({Bytes(268, 0), d_})), true, true},
      {"bare_scalar_300_bytes_high_one", withScalar(cat({{1}, Bytes(267, 0), d_})), true, false},
      {"version_zero", inner(cat({integerValue(0), scalar})), true, true},
      {"version_two", inner(cat({integerValue(2), scalar})), true, true},
      {"version_padded", inner(cat({{0x02, 0x02, 0x00, 0x01}, scalar})), false, false},
      {"version_long_form", inner(cat({{0x02, 0x81, 0x01, 0x01}, scalar})), true, true},
      {"version_empty", inner(cat({{0x02, 0x00}, scalar})), true, true},
      {"version_as_octets", inner(cat({octets({1}), scalar})), false, false},
      {"version_missing", inner(scalar), false, false},
      {"scalar_missing", inner(v1), false, false},
      {"scalar_as_integer", inner(cat({v1, integerBytes(d_)})), false, false},
      {"scalar_long_form", inner(cat({v1, {0x04, 0x81, 0x20}, d_})), true, true},
      {"scalar_long_form_two_bytes", inner(cat({v1, {0x04, 0x82, 0x00, 0x20}, d_})), true, true},
      {"scalar_constructed", inner(cat({v1, tlv(0x24, scalar)})), true, true},
      {"scalar_indefinite", inner(cat({v1, {0x24, 0x80}, scalar, {0x00, 0x00}})), true, true},
      {"scalar_length_past_end", inner(cat({v1, {0x04, 0x21}, d_})), false, false},
      {"sequence_long_form",
       plainInner(cat({{0x30, 0x81, static_cast<unsigned char>(body.size())}, body})), true, true},
      {"sequence_length_past_end",
       plainInner(cat({{0x30, static_cast<unsigned char>(body.size() + 1)}, body})), false, false},
      {"sequence_length_short",
       plainInner(cat({{0x30, static_cast<unsigned char>(body.size() - 1)}, body})), false, false},
      {"sequence_indefinite", plainInner(cat({{0x30, 0x80}, body, {0x00, 0x00}})), true, true},
      {"element_after_scalar", inner(cat({body, derNull()})), false, false},
      {"end_of_content_after_scalar", inner(cat({body, {0x00, 0x00}})), false, false},
      {"params_tag_empty", inner(cat({body, tlv(0xa0, {})})), false, false},
      {"public_tag_empty", inner(cat({body, tlv(0xa1, {})})), false, false},
      {"params_null", inner(cat({body, explicitTag(0, derNull())})), false, false},
      {"params_same_curve", inner(cat({body, explicitTag(0, oid(kP256))})), true, true},
      {"public_key_matching", inner(cat({body, explicitTag(1, bits(point_))})), true, true},
      {"trailing_after_sequence", plainInner(cat({tlv(0x30, body), {0x00}})), true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(expectSamePrivate(row.name, row.der), row.accepted);
    const Exact in(row.der);
    ERR_clear_error();
    // Decoded again here because expectSamePrivate does not return the reference's answer, only
    // the library's. Errors are cleared on both sides, since a refusal by OpenSSL is an expected
    // outcome.
    EXPECT_EQ(vs_generic::decodePrivateKey(in.data(), in.size()) != nullptr, row.generic);
    ERR_clear_error();
  }
}

// The scalar alone on every curve that OpenSSL builds in: where the library
// reads the key without deriving the public point, OpenSSL's decoder, which
// derives it, must take the same keys, and a signature must verify under the
// point that it derived.
TEST_F(EcPkcs8Edges, BareEcPrivateKeyOnEveryCurve) {
  // With no array the function only reports how many curves there are; the second call fills an
  // array of that size.
  const size_t count = EC_get_builtin_curves(nullptr, 0);
  std::vector<EC_builtin_curve> curves(count);
  ASSERT_EQ(EC_get_builtin_curves(curves.data(), count), count);
  size_t tried = 0;
  for (const EC_builtin_curve& curve : curves) {
    const vs_ossl::Owned<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(curve.nid));
    const ASN1_OBJECT* const object = OBJ_nid2obj(curve.nid);
    char dotted[80];
    // A curve without a group, or without an OID to write in dotted form, cannot be put into an
    // AlgorithmIdentifier by name, so it is skipped and not counted. The errors from the attempt
    // are cleared before the next curve.
    if (!group || !object || OBJ_obj2txt(dotted, sizeof dotted, object, 1) <= 0) {
      ERR_clear_error();
      continue;
    }
    const BIGNUM* const order = EC_GROUP_get0_order(group.get());
    // The width comes from the order and not from the field, since the scalar is a number modulo
    // the order and the two can differ in length.
    const size_t width = static_cast<size_t>(BN_num_bytes(order));
    BIGNUM* const value = BN_new();
    ASSERT_NE(value, nullptr);
    std::vector<std::pair<std::string, Bytes>> scalars;
    // The range starts at 0, so the random value could in principle be 0. That does no harm,
    // because the helper compares with the reference and expects no fixed verdict.
    ASSERT_EQ(BN_rand_range(value, order), 1);
    scalars.emplace_back("random", fixedWidth(value, width));
    scalars.emplace_back("one", fixedWidth(BN_value_one(), width));
    ASSERT_EQ(BN_sub(value, order, BN_value_one()), 1);
    scalars.emplace_back("order_minus_one", fixedWidth(value, width));
    // The order needs exactly width bytes by definition, so it fits; it is the first value past
    // the valid range, as zero is the last one before it.
    scalars.emplace_back("order", fixedWidth(order, width));
    BN_free(value);
    scalars.emplace_back("zero", Bytes(width, 0));
    for (const auto& [what, bytes] : scalars) {
      const std::string name = std::string(OBJ_nid2sn(curve.nid)) + "_" + what;
      // The result is dropped on purpose: whether a curve is served is for the reference rule to
      // say, and the same five scalars run on served and unserved curves alike.
      expectSamePrivate(name, pkcs8(0, algid(oid(dotted)), ecPrivate(1, bytes)));
    }
    ++tried;
  }
  // A floor on the curves really tried, so that an empty list or a skip that catches too much
  // cannot pass as success.
  EXPECT_GT(tried, 60U);
}

TEST_F(EcPkcs8Edges, PublicKeyInside) {
  const Bytes alg = algid(oid(kP256));
  auto withPub = [&](const Bytes& pointBits) {
    return pkcs8(0, alg, ecPrivate(1, d_, explicitTag(1, pointBits)));
  };
  Bytes compressed(point_.begin(), point_.begin() + 33);
  // The compressed form is the x coordinate behind a byte that gives y's parity: 0x02 when the
  // last byte of y is even, 0x03 when it is odd.
  compressed[0] = static_cast<unsigned char>(0x02 | (point_[64] & 1));
  Bytes offCurve = point_;
  // For a given x only y and p - y lie on the curve. Flipping y's lowest bit gives neither, short
  // of a chance too small to matter.
  offCurve[64] ^= 0x01;
  Bytes hybrid = point_;
  // The hybrid form carries the parity like the compressed one, as 0x06 or 0x07, but keeps all 65
  // bytes.
  hybrid[0] = static_cast<unsigned char>(0x06 | (point_[64] & 1));
  expectSamePrivate("matching", withPub(bits(point_)));
  expectSamePrivate("compressed", withPub(bits(compressed)));
  expectSamePrivate("hybrid", withPub(bits(hybrid)));
  // A valid point of another key. The last argument says that, if the key is taken, a signature
  // made with d_ must not verify under this point.
  expectSamePrivate("other_point", withPub(bits(otherPoint_)), false);
  expectSamePrivate("off_curve", withPub(bits(offCurve)));
  expectSamePrivate("infinity", withPub(bits({0x00})), false);
  expectSamePrivate("empty_bits", withPub(bits({})));
  expectSamePrivate("short_point", withPub(bits(Bytes(point_.begin(), point_.end() - 1))));
  expectSamePrivate("unused_bits", withPub(bits(point_, 3)));
  expectSamePrivate("octets_not_bits", withPub(octets(point_)));
  expectSamePrivate(
      "params_and_point",
      pkcs8(0, alg,
            ecPrivate(1, d_, cat({explicitTag(0, oid(kP256)), explicitTag(1, bits(point_))}))));
  // Same two fields as the row before, with [1] ahead of [0], the reverse of the order that the
  // structure prescribes.
  expectSamePrivate(
      "point_before_params",
      pkcs8(0, alg,
            ecPrivate(1, d_, cat({explicitTag(1, bits(point_)), explicitTag(0, oid(kP256))}))));
  expectSamePrivate("zero_scalar_with_point",
                    pkcs8(0, alg, ecPrivate(1, Bytes(32, 0), explicitTag(1, bits(point_)))), false);
}

TEST_F(EcPkcs8Edges, Framing) {
  const Bytes alg = algid(oid(kP256));
  const Bytes inner = ecPrivate(1, d_);
  // The outer SEQUENCE's content without its header, 65 bytes here, so that each row below can put
  // a different header, tag or ending around the same key.
  const Bytes body = cat({integerValue(0), alg, octets(inner)});
  expectSamePrivate("inner_trailing_byte", pkcs8(0, alg, cat({inner, {0x00}})));
  expectSamePrivate("inner_trailing_key", pkcs8(0, alg, cat({inner, inner})));
  expectSamePrivate("inner_not_sequence", pkcs8(0, alg, d_));
  expectSamePrivate("inner_empty", pkcs8(0, alg, {}));
  // Skipping two bytes removes the tag and the single length byte, which holds because the content
  // is 37 bytes and below 128. The length 0x80 then means that the content runs up to the two zero
  // bytes.
  expectSamePrivate(
      "inner_indefinite",
      pkcs8(0, alg, cat({{0x30, 0x80}, Bytes(inner.begin() + 2, inner.end()), {0, 0}})));
  expectSamePrivate("outer_indefinite", cat({{0x30, 0x80}, body, {0x00, 0x00}}));
  expectSamePrivate("outer_long_form",
                    cat({{0x30, 0x81, static_cast<unsigned char>(body.size())}, body}));
  expectSamePrivate("outer_set", tlv(0x31, body));
  expectSamePrivate("outer_trailing", cat({tlv(0x30, body), {0x00}}));
  // A constructed OCTET STRING, tag 0x24, with the whole value in one primitive piece. BER allows
  // it, DER does not.
  expectSamePrivate("octets_constructed",
                    tlv(0x30, cat({integerValue(0), alg, tlv(0x24, octets(inner))})));
  expectSamePrivate("algid_trailing_element",
                    pkcs8(0, seq({oid(kEcPublicKey), oid(kP256), derNull()}), inner));
}

// Takes a stored DSA key apart into its numbers and puts them back together with one piece
// changed. The signature is made once with the intact private key, so for each variant the library
// and EVP must agree on whether it still holds.
class DsaSpkiEdges : public CleanErrorQueue {
 protected:
  void SetUp() override {
    CleanErrorQueue::SetUp();
    priv_ = parsePkcs8(readData("dsa1024_pkcs8.der"));
    const DSA* dsa = EVP_PKEY_get0_DSA(priv_.get());
    // These pointers lead into the key that priv_ owns, so nothing here is freed. The fixture
    // keeps plain byte copies.
    const BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    DSA_get0_pqg(dsa, &p, &q, &g);
    p_ = bnBytes(p);
    q_ = bnBytes(q);
    g_ = bnBytes(g);
    y_ = bnBytes(DSA_get0_pub_key(dsa));
    data_ = text("dsa edge");
    sig_ = evpSign(priv_.get(), data_);
  }

  Bytes params() const { return seq({integerBytes(p_), integerBytes(q_), integerBytes(g_)}); }
  static Bytes spki(const Bytes& alg, const Bytes& keyBits) { return seq({alg, keyBits}); }
  // Places yInteger in the BIT STRING as it stands, so a row may pass a wrong tag, a padded number
  // or bytes that are no INTEGER at all.
  Bytes withY(const Bytes& yInteger) const {
    return spki(seq({oid(kDsa), params()}), bits(yInteger));
  }
  void same(const std::string& name, const Bytes& der) { expectSamePublic(name, der, data_, sig_); }

  Pkey priv_;
  Bytes p_, q_, g_, y_, data_, sig_;
};

// Varies the algorithm and the domain parameters around an unchanged y. As in
// VersionsAndAttributes, only agreement is checked; NearTheQuickShape below pins verdicts.
TEST_F(DsaSpkiEdges, Structure) {
  same("baseline", withY(integerBytes(y_)));
  same("committed", readData("dsa1024_spki.der"));
  same("params_absent", spki(seq({oid(kDsa)}), bits(integerBytes(y_))));
  same("params_null", spki(seq({oid(kDsa), derNull()}), bits(integerBytes(y_))));
  same("params_oid", spki(seq({oid(kDsa), oid(kP256)}), bits(integerBytes(y_))));
  same("params_two",
       spki(seq({oid(kDsa), seq({integerBytes(p_), integerBytes(q_)})}), bits(integerBytes(y_))));
  same("params_four", spki(seq({oid(kDsa), seq({integerBytes(p_), integerBytes(q_),
                                                integerBytes(g_), integerValue(1)})}),
                           bits(integerBytes(y_))));
  // The three numbers have no labels, only positions, so swapping q and g yields parameters that
  // parse but make no sense.
  same("params_q_g_swapped",
       spki(seq({oid(kDsa), seq({integerBytes(p_), integerBytes(g_), integerBytes(q_)})}),
            bits(integerBytes(y_))));
  same("params_negative_p",
       spki(seq({oid(kDsa), seq({integerValue(-5), integerBytes(q_), integerBytes(g_)})}),
            bits(integerBytes(y_))));
  same("params_zero_q",
       spki(seq({oid(kDsa), seq({integerBytes(p_), integerValue(0), integerBytes(g_)})}),
            bits(integerBytes(y_))));
  same("oid_dsa_old", spki(seq({oid("1.3.14.3.2.12"), params()}), bits(integerBytes(y_))));
  same("oid_dsa_with_sha1",
       spki(seq({oid("1.2.840.10040.4.3"), params()}), bits(integerBytes(y_))));
  // The EC algorithm OID over DSA numbers: the algorithm alone decides which type the content is
  // read as.
  same("oid_ec_with_dsa_body", spki(seq({oid(kEcPublicKey), params()}), bits(integerBytes(y_))));
}

TEST_F(DsaSpkiEdges, PublicValue) {
  same("y_zero", withY(integerValue(0)));
  same("y_one", withY(integerValue(1)));
  same("y_negative", withY(integerValue(-3)));
  same("y_p", withY(integerBytes(p_)));
  // Two copies of p in a row make a number twice as long as p, well beyond the modulus.
  same("y_huge", withY(integerBytes(cat({p_, p_}))));
  same("y_padded", withY(tlv(0x02, cat({{0x00, 0x00}, y_}))));
  // The extra byte lies inside the BIT STRING, behind the INTEGER, so every outer length is still
  // right. outer_trailing in Framing has it behind the whole structure instead.
  same("y_trailing_in_bits", withY(cat({integerBytes(y_), {0x00}})));
  same("y_octets", withY(octets(y_)));
  same("y_raw", withY(y_));
  // Declares one unused bit at the end of y, although a key's BIT STRING is made of whole bytes.
  same("unused_bits", spki(seq({oid(kDsa), params()}), bits(integerBytes(y_), 1)));
  same("bits_empty", spki(seq({oid(kDsa), params()}), bits({})));
  same("key_as_octets", spki(seq({oid(kDsa), params()}), octets(integerBytes(y_))));
}

TEST_F(DsaSpkiEdges, Framing) {
  const Bytes body = cat({seq({oid(kDsa), params()}), bits(integerBytes(y_))});
  same("outer_indefinite", cat({{0x30, 0x80}, body, {0x00, 0x00}}));
  // Three length bytes with a leading zero: the content exceeds 255 bytes and needs two, the third
  // is padding. A body of 437 bytes would be written as 0x83 0x00 0x01 0xb5.
  same("outer_long_form", cat({{0x30, 0x83, 0x00, static_cast<unsigned char>(body.size() >> 8),
                                static_cast<unsigned char>(body.size())},
                               body}));
  same("outer_trailing", cat({tlv(0x30, body), {0x00}}));
  same("outer_set", tlv(0x31, body));
  same("bits_constructed", seq({seq({oid(kDsa), params()}), tlv(0x23, bits(integerBytes(y_)))}));
  same("extra_element", tlv(0x30, cat({body, derNull()})));
  same("committed_ec", readData("ec_p256_spki.der"));
  same("committed_rsa", readData("rsa1024_spki.der"));
  same("committed_sm2", readData("sm2_spki.der"));
  same("committed_ed25519", readData("ed25519_spki.der"));
}

// The SubjectPublicKeyInfo that the library reads from its bytes alone (id-dsa,
// parameters, every number a positive minimal INTEGER, plain DER) and its
// nearest neighbours, which go on to OpenSSL's decoders. Each row also says
// whether the library takes it, so that a reference that drifted would not
// carry the library with it.
TEST_F(DsaSpkiEdges, NearTheQuickShape) {
  const Bytes oidDsa = oid(kDsa);
  const Bytes p = integerBytes(p_);
  const Bytes q = integerBytes(q_);
  const Bytes g = integerBytes(g_);
  const Bytes y = integerBytes(y_);
  const Bytes one = integerValue(1);
  // Takes the four numbers as finished encodings, so that any one of them can be malformed while
  // the SEQUENCE and the BIT STRING around them stay correct.
  auto key = [&](const Bytes& pp, const Bytes& qq, const Bytes& gg, const Bytes& yy) {
    return spki(seq({oidDsa, seq({pp, qq, gg})}), bits(yy));
  };
  // A header claiming n content bytes, and one claiming as many in a long
  // form padded with zero bytes, which DER forbids.
  auto header = [](unsigned char tag, size_t n) {
    // Lets tlv choose the length form by building an element of n zero bytes and cutting them off
    // again. For n = 32 that is 34 bytes, of which the first two remain.
    const Bytes whole = tlv(tag, Bytes(n, 0));
    return prefix(whole, whole.size() - n);
  };
  auto padded = [](unsigned char tag, const Bytes& content) {
    const size_t n = content.size();
    // Four length bytes, the upper two fixed at zero, so content of up to 65535 bytes can be
    // described; anything longer would get a wrong length.
    return cat(
        {{tag, 0x84, 0x00, 0x00, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)},
         content});
  };
  // An element whose length runs past its parent's end by extra bytes.
  auto longer = [&](unsigned char tag, const Bytes& content, size_t extra) {
    // Only the claimed length grows. A reader that compared it with the end of the whole input and
    // not with the end of the parent would run on into the sibling that follows.
    return cat({header(tag, content.size() + extra), content});
  };
  const Bytes params = seq({p, q, g});
  const Bytes keyBits = bits(y);
  // y_sign_byte_missing differs from quick only if the stored y has its top bit set, and would
  // then be a negative y, which the library refuses. Exchanging the key file can therefore change
  // that row's verdict.
  const struct {
    const char* name;
    Bytes der;
    bool accepted;
  } rows[] = {
      {"quick", key(p, q, g, y), true},
      // Read from its shape, then refused for g and y; q alone is never
      // judged.
      {"all_one", key(one, one, one, one), false},
      {"q_one", key(p, one, g, y), true},
      {"q_above_p", key(q, p, g, y), false},
      {"p_padded", key(tlv(0x02, cat({{0x00}, contentOf(p)})), q, g, y), true},
      {"q_sign_byte_missing", key(p, tlv(0x02, q_), g, y), true},
      {"g_zero", key(p, q, integerValue(0), y), false},
      // OpenSSL reads the parameters' INTEGERs as magnitudes: g is 0xfe.
      {"g_negative", key(p, q, integerValue(-2), y), true},
      {"g_empty", key(p, q, tlv(0x02, {}), y), false},
      {"y_zero", key(p, q, g, integerValue(0)), false},
      {"y_sign_byte_missing", key(p, q, g, tlv(0x02, y_)), true},
      {"y_padded", key(p, q, g, tlv(0x02, cat({{0x00, 0x00}, y_}))), false},
      {"y_empty", key(p, q, g, tlv(0x02, {})), false},
      {"p_long_form_padded", key(padded(0x02, contentOf(p)), q, g, y), true},
      {"algorithm_long_form_padded", seq({padded(0x30, cat({oidDsa, params})), keyBits}), true},
      {"outer_long_form_padded", padded(0x30, cat({seq({oidDsa, params}), keyBits})), true},
      {"params_past_algorithm",
       seq({tlv(0x30, cat({oidDsa, longer(0x30, contentOf(params), keyBits.size())})), keyBits}),
       false},
      {"oid_past_algorithm",
       seq({tlv(0x30, cat({longer(0x06, contentOf(oidDsa), 2), params})), keyBits}), false},
      {"y_past_bits",
       seq({seq({oidDsa, params}), tlv(0x03, cat({{0x00}, longer(0x02, contentOf(y), 2)})),
            derNull()}),
       false},
      {"bits_unused_seven", spki(seq({oidDsa, params}), bits(y, 7)), true},
      {"bits_without_unused_count", spki(seq({oidDsa, params}), tlv(0x03, y)), false},
      {"params_then_null", spki(seq({oidDsa, params, derNull()}), keyBits), false},
      {"params_set", spki(seq({oidDsa, tlv(0x31, cat({p, q, g}))}), keyBits), false},
      {"bits_then_null", seq({seq({oidDsa, params}), keyBits, derNull()}), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Compares with the reference first; the two inits below repeat the read on fresh objects
    // because same gives back no verdict to hold against the row.
    same(row.name, row.der);
    const Exact in(row.der);
    VSDSA::Key dsa;
    EXPECT_EQ(dsa.initToPublicKey(in.data(), in.size()), row.accepted);
    VSAsymKey asym;
    // Asks for the type along with the init, so a key taken as something other than DSA counts as
    // not accepted.
    EXPECT_EQ(asym.initToPublicKey(in.data(), in.size()) && asym.type() == EVP_PKEY_DSA,
              row.accepted);
  }
}

// The PKCS#8 that the library reads from its bytes alone (the JDK's shape, on
// a named curve found by its OID, plain DER) and its nearest neighbours,
// which go on to OpenSSL's decoders; pinned as in BareEcPrivateKeyShapes.
TEST_F(EcPkcs8Edges, NearTheQuickShape) {
  auto padded = [](unsigned char tag, const Bytes& content) {
    const size_t n = content.size();
    return cat(
        {{tag, 0x84, 0x00, 0x00, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)},
         content});
  };
  const Bytes inner = ecPrivate(1, d_);
  const Bytes p256 = oid(kP256);
  const Bytes ecOid = oid(kEcPublicKey);
  // The curve's OID claiming two bytes more than it has, which the OCTET
  // STRING's header then supplies.
  const Bytes curvePast = cat({{0x06, static_cast<unsigned char>(p256.size())}, contentOf(p256)});
  // curve_oid_padded_subidentifier writes the last arc, 7, as 0x80 0x07: the same number with a
  // redundant byte, which must not count as P-256. Padded lengths are different: they change how
  // an element is framed and not its value, so those rows are accepted.
  const struct {
    const char* name;
    Bytes der;
    bool accepted;
  } rows[] = {
      {"quick", pkcs8(0, algid(p256), inner), true},
      {"curve_oid_cut", pkcs8(0, algid(oid("1.2.840.10045.3.1")), inner), false},
      {"curve_oid_longer", pkcs8(0, algid(oid("1.2.840.10045.3.1.7.1")), inner), false},
      {"curve_oid_padded_subidentifier",
       pkcs8(0, algid(tlv(0x06, {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x80, 0x07})), inner),
       false},
      {"curve_oid_past_algorithm",
       tlv(0x30, cat({integerValue(0), tlv(0x30, cat({ecOid, curvePast})), octets(inner)})), false},
      {"curve_oid_long_form_padded", pkcs8(0, algid(padded(0x06, contentOf(p256))), inner), true},
      {"algorithm_long_form_padded",
       tlv(0x30, cat({integerValue(0), padded(0x30, cat({ecOid, p256})), octets(inner)})), true},
      {"octets_long_form_padded",
       tlv(0x30, cat({integerValue(0), algid(p256), padded(0x04, inner)})), true},
      {"inner_long_form_padded",
       pkcs8(0, algid(p256), padded(0x30, cat({integerValue(1), octets(d_)}))), true},
      {"scalar_long_form_padded",
       pkcs8(0, algid(p256), tlv(0x30, cat({integerValue(1), padded(0x04, d_)}))), true},
      {"outer_long_form_padded", padded(0x30, cat({integerValue(0), algid(p256), octets(inner)})),
       true},
      {"curve_then_null", pkcs8(0, seq({ecOid, p256, derNull()}), inner), false},
      {"curve_as_null_then_oid", pkcs8(0, seq({ecOid, derNull(), p256}), inner), false},
      {"algorithm_oid_cut", pkcs8(0, seq({oid("1.2.840.10045.2"), p256}), inner), false},
      // With the public point, as OpenSSL writes the key.
      {"point", pkcs8(0, algid(p256), ecPrivate(1, d_, explicitTag(1, bits(point_)))), true},
      {"point_tag_primitive", pkcs8(0, algid(p256), ecPrivate(1, d_, tlv(0x81, bits(point_)))),
       false},
      {"point_then_null",
       pkcs8(0, algid(p256), ecPrivate(1, d_, explicitTag(1, cat({bits(point_), derNull()})))),
       false},
      {"point_then_element",
       pkcs8(0, algid(p256), ecPrivate(1, d_, cat({explicitTag(1, bits(point_)), derNull()}))),
       false},
      {"point_long_form_padded",
       pkcs8(0, algid(p256), ecPrivate(1, d_, explicitTag(1, padded(0x03, cat({{0}, point_}))))),
       true},
      {"point_scalar_order",
       pkcs8(0, algid(p256), ecPrivate(1, orderPlus(0), explicitTag(1, bits(point_)))), false},
      {"point_scalar_zero",
       pkcs8(0, algid(p256), ecPrivate(1, Bytes(32, 0), explicitTag(1, bits(point_)))), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The third argument keeps its default, so for each row that is taken the signature also has
    // to verify under the reference's point.
    EXPECT_EQ(expectSamePrivate(row.name, row.der), row.accepted);
  }
}

// The SubjectPublicKeyInfo that VSECC::PublicKey reads from its bytes alone
// (id-ecPublicKey on a named curve, plain DER) and its nearest neighbours;
// each row pinned as in NearTheQuickShape.
TEST_F(EcPkcs8Edges, EcPublicKeyShapes) {
  const Bytes data = text("ec public edge");
  // Made with key_, so it holds for the rows that carry point_ in any of its forms. For
  // other_point or another committed key it fails, and the library has to say so as EVP does.
  const Bytes sig = evpSign(key_.get(), data);
  auto padded = [](unsigned char tag, const Bytes& content) {
    const size_t n = content.size();
    return cat(
        {{tag, 0x84, 0x00, 0x00, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)},
         content});
  };
  const Bytes alg = algid(oid(kP256));
  auto spki = [](const Bytes& algorithm, const Bytes& keyBits) {
    return seq({algorithm, keyBits});
  };
  Bytes compressed(point_.begin(), point_.begin() + 33);
  compressed[0] = static_cast<unsigned char>(0x02 | (point_[64] & 1));
  Bytes hybrid = point_;
  hybrid[0] = static_cast<unsigned char>(0x06 | (point_[64] & 1));
  Bytes offCurve = point_;
  offCurve[64] ^= 0x01;
  // The two elements without the outer SEQUENCE, for the rows that change its header or add
  // something after them.
  const Bytes body = cat({alg, bits(point_)});
  // All but one verdict are fixed. unused_bits depends on the key drawn for this run: its point
  // survives the clearing only when y is even, so the expected value is computed from the last
  // byte.
  const struct {
    const char* name;
    Bytes der;
    bool accepted;
  } rows[] = {
      {"quick", spki(alg, bits(point_)), true},
      {"openssl_encoding", spkiOf(key_.get()), true},
      {"compressed", spki(alg, bits(compressed)), true},
      {"hybrid", spki(alg, bits(hybrid)), true},
      {"other_point", spki(alg, bits(otherPoint_)), true},
      {"off_curve", spki(alg, bits(offCurve)), false},
      {"infinity", spki(alg, bits({0x00})), false},
      {"point_empty", spki(alg, bits({})), false},
      {"point_short", spki(alg, bits(Bytes(point_.begin(), point_.end() - 1))), false},
      {"point_long", spki(alg, bits(cat({point_, {0x00}}))), false},
      // OpenSSL clears the unused bit, which changes the point's y unless its
      // low bit was clear already.
      {"unused_bits", spki(alg, bits(point_, 1)), (point_.back() & 1) == 0},
      {"point_as_octets", spki(alg, octets(point_)), false},
      {"explicit_standard", spki(algid(explicitParams(nullptr)), bits(point_)), true},
      {"params_absent", spki(algidNoParams(), bits(point_)), false},
      {"params_null", spki(algid(derNull()), bits(point_)), false},
      {"curve_p384", spki(algid(oid(kP384)), bits(point_)), false},
      {"curve_p192", spki(algid(oid("1.2.840.10045.3.1.1")), bits(point_)), false},
      {"curve_unknown", spki(algid(oid("1.2.3.4")), bits(point_)), false},
      {"curve_sm2", spki(algid(oid(kSm2Curve)), bits(point_)), false},
      {"algorithm_rsa", spki(seq({oid("1.2.840.113549.1.1.1"), derNull()}), bits(point_)), false},
      {"algorithm_trailing_element",
       spki(seq({oid(kEcPublicKey), oid(kP256), derNull()}), bits(point_)), false},
      {"outer_long_form_padded", padded(0x30, body), true},
      {"algorithm_long_form_padded",
       seq({padded(0x30, cat({oid(kEcPublicKey), oid(kP256)})), bits(point_)}), true},
      {"bits_long_form_padded", seq({alg, padded(0x03, cat({{0x00}, point_}))}), true},
      {"outer_indefinite", cat({{0x30, 0x80}, body, {0x00, 0x00}}), true},
      {"outer_trailing", cat({tlv(0x30, body), {0x00}}), false},
      {"extra_element", tlv(0x30, cat({body, derNull()})), false},
      {"committed_explicit", readData("ec_p256_explicit_spki.der"), true},
      {"committed_p384", readData("ec_p384_spki.der"), true},
      {"committed_brainpool", readData("ec_brainpool256_spki.der"), true},
      {"committed_sm2", readData("sm2_spki.der"), false},
      {"committed_dsa", readData("dsa1024_spki.der"), false},
      {"committed_ed25519", readData("ed25519_spki.der"), false},
      {"private_key", pkcs8Of(key_.get()), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(expectSameEcPublic(row.name, row.der, data, sig), row.accepted) << row.name;
  }
}

// The PKCS#8 that VSDSA::PrivateKey reads from its bytes alone (the JDK's and
// OpenSSL's shape: id-dsa with its parameters, one INTEGER in the OCTET
// STRING) and its nearest neighbours, the keys that cannot sign among them;
// pinned as in NearTheQuickShape.
TEST(DsaPkcs8Edges, NearTheQuickShape) {
  // There is no fixture here, so key must stay in scope: dsa and the numbers taken from it point
  // into it and are used until the table is built.
  const Pkey key = parsePkcs8(readData("dsa2048_pkcs8.der"));
  const DSA* const dsa = EVP_PKEY_get0_DSA(key.get());
  const BIGNUM *pn = nullptr, *qn = nullptr, *gn = nullptr;
  DSA_get0_pqg(dsa, &pn, &qn, &gn);
  // Kept as raw magnitudes next to their INTEGER forms because p is altered byte by byte below.
  const Bytes pm = bnBytes(pn);
  const Bytes qm = bnBytes(qn);
  const Bytes p = integerBytes(pm);
  const Bytes q = integerBytes(qm);
  const Bytes g = integerBytes(bnBytes(gn));
  const Bytes x = integerBytes(bnBytes(DSA_get0_priv_key(dsa)));
  auto qPlus = [&](long delta) {
    // qn belongs to the key and must keep its value, so the sum is formed on a duplicate.
    // qPlus(-1) is the largest x that is accepted, qPlus(0) the first one refused.
    BIGNUM* v = BN_dup(qn);
    if (delta >= 0) {
      BN_add_word(v, static_cast<BN_ULONG>(delta));
    } else {
      BN_sub_word(v, static_cast<BN_ULONG>(-delta));
    }
    const Bytes out = integerBytes(bnBytes(v));
    BN_free(v);
    return out;
  };
  const Bytes oidDsa = oid(kDsa);
  // extra defaults to nothing and then adds no bytes, so the result is the plain three-element
  // form; the attributes row passes an empty 0xa0 element.
  auto pkcs8 = [&](const Bytes& params, const Bytes& inner, const Bytes& extra = {}) {
    return seq({integerValue(0), seq({oidDsa, params}), octets(inner), extra});
  };
  auto withNumbers = [&](const Bytes& pp, const Bytes& qq, const Bytes& gg, const Bytes& xx) {
    return pkcs8(seq({pp, qq, gg}), xx);
  };
  // p is odd, so clearing its lowest bit gives p - 1, which also serves as an
  // even p.
  Bytes pMinusOne = pm;
  // The bytes are big-endian, so the lowest bit sits in the last one. As an x, p - 1 lies below p
  // but far above q: a bound taken from p by mistake would let it through.
  pMinusOne[pMinusOne.size() - 1] &= 0xfe;
  const Bytes& evenP = pMinusOne;
  const Bytes params = seq({p, q, g});
  const Bytes body = cat({integerValue(0), seq({oidDsa, params}), octets(x)});
  // Off the shape that the library reads itself, so that OpenSSL's decoder
  // reads the key and the library's bound on x is the only one applied.
  auto versionOne = [&](const Bytes& xx) {
    return seq({integerValue(1), seq({oidDsa, params}), octets(xx)});
  };
  // Reaches OpenSSL's decoder by another way than versionOne, through the outer length form and
  // not through the version; oldOid does it through the algorithm. Each of them repeats the bound
  // on x.
  auto indefinite = [&](const Bytes& xx) {
    return cat({{0x30, 0x80}, integerValue(0), seq({oidDsa, params}), octets(xx), {0x00, 0x00}});
  };
  auto oldOid = [&](const Bytes& xx) {
    return seq({integerValue(0), seq({oid("1.3.14.3.2.12"), params}), octets(xx)});
  };
  // Only x is held to a range here. g_zero is accepted although such a key is of no use, and
  // whether it signs is left to the comparison with EVP. x_trailing is accepted as well: a byte
  // after the INTEGER inside the OCTET STRING does not count.
  const struct {
    const char* name;
    Bytes der;
    bool accepted;
  } rows[] = {
      {"quick", withNumbers(p, q, g, x), true},
      {"committed", readData("dsa2048_pkcs8.der"), true},
      {"committed_1024", readData("dsa1024_pkcs8.der"), true},
      {"x_one", withNumbers(p, q, g, integerValue(1)), true},
      {"x_q_minus_one", withNumbers(p, q, g, qPlus(-1)), true},
      {"x_zero", withNumbers(p, q, g, integerValue(0)), false},
      {"x_q", withNumbers(p, q, g, qPlus(0)), false},
      {"x_q_plus_one", withNumbers(p, q, g, qPlus(1)), false},
      {"x_negative", withNumbers(p, q, g, integerValue(-1)), false},
      {"x_padded", withNumbers(p, q, g, tlv(0x02, cat({{0x00}, contentOf(x)}))), false},
      {"x_as_octets", withNumbers(p, q, g, octets(contentOf(x))), false},
      {"x_trailing", withNumbers(p, q, g, cat({x, {0x00}})), true},
      {"p_even", withNumbers(integerBytes(evenP), q, g, x), false},
      {"g_zero", withNumbers(p, q, integerValue(0), x), true},
      {"q_one", withNumbers(p, integerValue(1), g, integerValue(1)), false},
      {"params_absent", seq({integerValue(0), seq({oidDsa}), octets(x)}), false},
      {"params_null", pkcs8(derNull(), x), false},
      {"params_two", pkcs8(seq({p, q}), x), false},
      {"version_one", seq({integerValue(1), seq({oidDsa, params}), octets(x)}), true},
      {"attributes", pkcs8(params, x, tlv(0xa0, {})), true},
      {"outer_indefinite", cat({{0x30, 0x80}, body, {0x00, 0x00}}), true},
      {"outer_trailing", cat({tlv(0x30, body), {0x00}}), false},
      {"oid_dsa_old", seq({integerValue(0), seq({oid("1.3.14.3.2.12"), params}), octets(x)}), true},
      {"generic_x_q_minus_one", versionOne(qPlus(-1)), true},
      {"generic_x_q", versionOne(qPlus(0)), false},
      {"generic_x_q_plus_one", versionOne(qPlus(1)), false},
      {"generic_x_p_minus_one", versionOne(integerBytes(pMinusOne)), false},
      {"generic_indefinite_x_q_minus_one", indefinite(qPlus(-1)), true},
      {"generic_indefinite_x_q", indefinite(qPlus(0)), false},
      {"generic_indefinite_x_p_minus_one", indefinite(integerBytes(pMinusOne)), false},
      {"generic_old_oid_x_q", oldOid(qPlus(0)), false},
      {"generic_old_oid_x_p_minus_one", oldOid(integerBytes(pMinusOne)), false},
      {"traditional", readData("dsa1024_traditional.der"), false},
      {"public_key", readData("dsa2048_spki.der"), false},
      {"committed_ec", readData("ec_p256_pkcs8.der"), false},
      {"committed_rsa", readData("rsa1024_pkcs8.der"), false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(expectSameDsaPrivate(row.name, row.der), row.accepted) << row.name;
  }
}

// A y whose top bit is set, written without the sign byte, is a negative
// INTEGER: OpenSSL's decoders take the key, and the verification of a
// signature made for the positive y fails under it. The library refuses the
// key, as it refuses every y below 2; the well-formed encoding of the same y
// holds.
TEST(DsaSpkiNegativeY, SignatureForThePositiveYFails) {
  const Pkey priv = parsePkcs8(readData("dsa2048_high_y_pkcs8.der"));
  const Bytes spki = readData("dsa2048_high_y_spki.der");
  // Two parts: the AlgorithmIdentifier, which is reused unchanged, and the BIT STRING with the
  // key.
  const std::vector<Bytes> parts = elementsOf(spki);
  const Bytes keyBits = contentOf(parts.at(1));
  // The first byte of the BIT STRING's content is its count of unused bits. The INTEGER starts
  // after it, and its content is y with the sign byte.
  const Bytes y = contentOf(Bytes(keyBits.begin() + 1, keyBits.end()));
  // The test depends on these two bytes: a leading zero, followed by a byte with its top bit set.
  // With any other stored key, dropping the zero would not turn the number negative.
  ASSERT_EQ(y.at(0), 0x00);
  ASSERT_GE(y.at(1), 0x80);
  // If y's content begins 0x00 0x9c, the new INTEGER begins 0x9c. Its length is one less, and the
  // same bits now read as a negative number.
  const Bytes negative = seq({parts.at(0), bits(tlv(0x02, Bytes(y.begin() + 1, y.end())))});
  const Bytes data = text("negative y");
  const Bytes sig = evpSign(priv.get(), data);
  const struct {
    const char* name;
    Bytes der;
    bool holds;
  } rows[] = {
      {"positive", spki, true},
      {"negative", negative, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expectSamePublic(row.name, row.der, data, sig);
    VSDSA::Key key;
    const Exact in(row.der);
    // One column serves for two facts: whether the library takes the key, and further down whether
    // EVP's verification succeeds. An assertion is used because the rest of the row makes sense
    // only if this holds.
    ASSERT_EQ(key.initToPublicKey(in.data(), in.size()), row.holds);
    if (row.holds) {
      const Exact message(data);
      const Exact signature(sig);
      bool holds = false;
      const bool done = VSDSA::verify(key, message.data(), message.size(), signature.data(),
                                      signature.size(), &holds);
      EXPECT_TRUE(done && holds);
    }
    ERR_clear_error();
    const vs_generic::Pkey ref = vs_generic::decodePublicKey(in.data(), in.size());
    ERR_clear_error();
    // OpenSSL must take both rows. For the negative one this shows that the refusal above is the
    // library's own, and that the failed verification below comes from the key's value and not
    // from a missing key.
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(evpVerify(ref.get(), data, sig), row.holds);
  }
}

}  // namespace
