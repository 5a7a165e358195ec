// Rejected key bytes cost no memory: every shape of rejection, repeated many
// times on the real library, leaves the heap as it found it. This watches
// the builds that users run, where no LeakSanitizer looks; under the asan
// preset LeakSanitizer checks the same calls at exit as well.
//
// The slack allows for what OpenSSL still grows once after the warm-up (some
// 4 KB, once) and stays far below what one leaked chunk per call adds up to:
// the smallest chunk is 16 bytes on i386 and under the sanitizers and 32 on
// x86-64, so 10^4 calls that each leak one hold at least 160 KB.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "crypto_openssl/ossl_scope.h"
#include "test_support.h"
#include "tests/fakes/emulation.h"

namespace {

using namespace vs_test;

// How many calls are counted, against how much growth. The full count is
// 10^4 calls against 32 KiB. ThreadSanitizer runs OpenSSL's generic decoder
// some twenty times slower, and an emulator (qemu-user for the arm and the
// emulated i386 builds) forty to a hundred times: there a tenth of the calls
// against a quarter of the slack still shows one leaked chunk per call twice
// over (1000 calls of at least 16 bytes against 8 KiB), with the counts as
// exact as in the full run. Only a leak rarer than one chunk in four calls
// needs the full count, which every build that runs natively takes.
struct Budget {
  int calls;
  std::ptrdiff_t slack;
};
constexpr Budget kFull{10000, 32 * 1024};
constexpr Budget kSlow{1000, 8 * 1024};
Budget budget() {
#if defined(__SANITIZE_THREAD__)
  return kSlow;
#else
  return emulation::emulator() != nullptr ? kSlow : kFull;
#endif
}
constexpr int kWarmUp = 100;

constexpr char kEcPublicKey[] = "1.2.840.10045.2.1";
constexpr char kP256[] = "1.2.840.10045.3.1.7";
constexpr char kDsa[] = "1.2.840.10040.4.1";

enum class Reader { kEcPrivate, kDsaPublic, kEcPublic, kDsaPrivate };

// The two initialisers that read each kind of key take turns; the type query
// names every EC public and DSA private key that OpenSSL reads, so those two
// readers run alone.
bool accepts(Reader reader, const Exact& in, int call) {
  if (reader == Reader::kEcPublic) {
    VSECC::PublicKey key;
    return key.initToPublicKey(in.data(), in.size());
  }
  if (reader == Reader::kDsaPrivate) {
    VSDSA::PrivateKey key;
    return key.initToPrivateKey(in.data(), in.size());
  }
  VSAsymKey asym;
  if (reader == Reader::kEcPrivate) {
    VSECC::Key ec;
    return call % 2 == 0 ? ec.initToPrivateKey(in.data(), in.size())
                         : asym.initToPrivateKey(in.data(), in.size());
  }
  VSDSA::Key dsa;
  return call % 2 == 0 ? dsa.initToPublicKey(in.data(), in.size())
                       : asym.initToPublicKey(in.data(), in.size());
}

Bytes ecKey(const Bytes& algorithm, const Bytes& inner) {
  return seq({integerValue(0), algorithm, octets(inner)});
}
Bytes onP256(const Bytes& inner) { return ecKey(seq({oid(kEcPublicKey), oid(kP256)}), inner); }
Bytes bare(const Bytes& scalar) { return seq({integerValue(1), octets(scalar)}); }

const Bytes kScalar(32, 0x11);

Bytes p256Order() {
  const vs_ossl::Owned<EC_GROUP, EC_GROUP_free> group(
      EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  Bytes out(32);
  BN_bn2binpad(EC_GROUP_get0_order(group.get()), out.data(), 32);
  return out;
}

// P-256 written out in full, but for an order that no curve has: OpenSSL
// reads such parameters and the key on them, which the library refuses.
Bytes explicitP256WithWrongOrder() {
  const vs_ossl::Owned<EC_GROUP, EC_GROUP_free> group(
      EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  const vs_ossl::Owned<BIGNUM, BN_free> order(BN_dup(EC_GROUP_get0_order(group.get())));
  BN_add_word(order.get(), 2);
  EC_GROUP_set_generator(group.get(), EC_GROUP_get0_generator(group.get()), order.get(),
                         EC_GROUP_get0_cofactor(group.get()));
  EC_GROUP_set_asn1_flag(group.get(), OPENSSL_EC_EXPLICIT_CURVE);
  unsigned char* der = nullptr;
  const int n = i2d_ECPKParameters(group.get(), &der);
  Bytes out(der, der + (n > 0 ? n : 0));
  OPENSSL_free(der);
  return out;
}

// P-256's generator, a point on the curve for keys that carry one.
Bytes p256Generator() {
  const vs_ossl::Owned<EC_GROUP, EC_GROUP_free> group(
      EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
  Bytes out(65);
  EC_POINT_point2oct(group.get(), EC_GROUP_get0_generator(group.get()),
                     POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), nullptr);
  return out;
}

struct Shape {
  std::string name;
  Reader reader;
  Bytes bytes;
};

std::vector<Shape> makeShapes() {
  const Bytes jdk = readData("ec_p256_nopub_pkcs8.der");
  const Bytes withPoint = readData("ec_p256_pkcs8.der");
  const Bytes spki = readData("dsa1024_spki.der");
  const std::vector<Bytes> spkiParts = elementsOf(spki);
  const Bytes& keyBits = spkiParts.at(1);
  const std::vector<Bytes> algorithm = elementsOf(spkiParts.at(0));
  const Bytes& dsaParameters = algorithm.at(1);
  const std::vector<Bytes> pqg = elementsOf(dsaParameters);
  const Bytes bitsContent = contentOf(keyBits);
  const Bytes y = contentOf(Bytes(bitsContent.begin() + 1, bitsContent.end()));
  const Reader ec = Reader::kEcPrivate;
  const Reader dsa = Reader::kDsaPublic;
  const Reader ecPublic = Reader::kEcPublic;
  const Reader dsaPrivate = Reader::kDsaPrivate;
  const Bytes ecSpki = readData("ec_p256_spki.der");
  const Bytes ecAlgorithm = elementsOf(ecSpki).at(0);
  Bytes offCurve = p256Generator();
  offCurve.back() ^= 0x01;
  const Bytes dsaPkcs8 = readData("dsa1024_pkcs8.der");
  const std::vector<Bytes> dsaPkcs8Parts = elementsOf(dsaPkcs8);
  auto dsaWithX = [&](const Bytes& x) {
    return seq({dsaPkcs8Parts.at(0), dsaPkcs8Parts.at(1), octets(x)});
  };
  return {
      {"ec_truncated", ec, prefix(jdk, jdk.size() - 1)},
      {"ec_truncated_with_point", ec, prefix(withPoint, withPoint.size() - 1)},
      {"ec_truncated_inner", ec, onP256(prefix(bare(kScalar), 20))},
      {"ec_trailing_bytes", ec, cat({jdk, {0x00}})},
      {"ec_wrong_algorithm", ec,
       ecKey(seq({oid("1.2.840.113549.1.1.1"), derNull()}), bare(kScalar))},
      {"ec_wrong_curve_oid", ec, ecKey(seq({oid(kEcPublicKey), oid("1.2.3.4")}), bare(kScalar))},
      {"ec_bad_parameters_null", ec, ecKey(seq({oid(kEcPublicKey), derNull()}), bare(kScalar))},
      {"ec_bad_parameters_wrong_order", ec,
       ecKey(seq({oid(kEcPublicKey), explicitP256WithWrongOrder()}), bare(kScalar))},
      {"ec_bad_scalar_zero", ec, onP256(bare(Bytes(32, 0)))},
      {"ec_bad_scalar_order", ec, onP256(bare(p256Order()))},
      {"ec_bad_scalar_zero_with_point", ec,
       onP256(seq({integerValue(1), octets(Bytes(32, 0)), explicitTag(1, bits(p256Generator()))}))},
      {"dsa_truncated", dsa, prefix(spki, spki.size() - 1)},
      {"dsa_trailing_bytes", dsa, cat({spki, {0x00}})},
      {"dsa_wrong_algorithm", dsa, seq({seq({oid(kEcPublicKey), dsaParameters}), keyBits})},
      {"dsa_wrong_oid", dsa, seq({seq({oid("1.2.840.10040.4.99"), dsaParameters}), keyBits})},
      {"dsa_bad_parameters_two", dsa,
       seq({seq({oid(kDsa), seq({pqg.at(0), pqg.at(1)})}), keyBits})},
      {"dsa_bad_parameters_absent", dsa, seq({seq({oid(kDsa)}), keyBits})},
      {"dsa_bad_value_octets", dsa, seq({spkiParts.at(0), bits(octets(y))})},
      // Shapes that the readers of the bytes alone turn away after reading
      // some of them: an algorithm identifier longer than what remains, a
      // public value padded with zero bytes, and the JDK's EC shape on a
      // curve OID that is one arc short.
      {"dsa_algorithm_past_end", dsa, {0x30, 0x04, 0x30, 0x09, 0x06, 0x07}},
      {"dsa_bad_value_padded", dsa,
       seq({spkiParts.at(0), bits(tlv(0x02, cat({{0x00, 0x00}, y})))})},
      {"ec_curve_oid_cut", ec,
       ecKey(seq({oid(kEcPublicKey), oid("1.2.840.10045.3.1")}), bare(kScalar))},
      // Off the served curves, which OpenSSL reads.
      {"ec_unserved_curve", ec,
       ecKey(seq({oid(kEcPublicKey), oid("1.2.840.10045.3.1.1")}), bare(Bytes(24, 0x11)))},
      // The point is read into a key before the reader turns it away.
      {"ec_public_off_curve", ecPublic, seq({ecAlgorithm, bits(offCurve)})},
      {"ec_public_infinity", ecPublic, seq({ecAlgorithm, bits({0x00})})},
      {"ec_public_truncated", ecPublic, prefix(ecSpki, ecSpki.size() - 1)},
      {"ec_public_unserved_curve", ecPublic,
       seq({seq({oid(kEcPublicKey), oid("1.2.840.10045.3.1.1")}), bits(p256Generator())})},
      {"dsa_private_x_zero", dsaPrivate, dsaWithX(integerValue(0))},
      {"dsa_private_x_q", dsaPrivate, dsaWithX(pqg.at(1))},
      {"dsa_private_truncated", dsaPrivate, prefix(dsaPkcs8, dsaPkcs8.size() - 1)},
  };
}

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = makeShapes();
  return all;
}

// Runs in the child: warm-up, then the counted calls; the exit status
// carries the verdict.
[[noreturn]] void rejectAndMeasure(const Shape& shape) {
  const Exact in(shape.bytes);
  int accepted = 0;
  for (int call = 0; call < kWarmUp; ++call) accepted += accepts(shape.reader, in, call) ? 1 : 0;
  const Budget counted = budget();
  const size_t before = heapInUse();
  for (int call = 0; call < counted.calls; ++call) {
    accepted += accepts(shape.reader, in, call) ? 1 : 0;
  }
  const auto growth = static_cast<std::ptrdiff_t>(heapInUse() - before);
  const bool flat = accepted == 0 && growth <= counted.slack && ERR_peek_error() == 0;
  if (!flat) {
    fprintf(stderr, "%s: %d calls, %d accepted, the heap grew by %td bytes (slack %td)\n",
            shape.name.c_str(), counted.calls, accepted, growth, counted.slack);
  }
  // exit, not _exit: under the asan preset LeakSanitizer's check of the
  // child's heap runs on the way out and fails it on any leak.
  exit(flat ? 0 : 1);
}

class RejectionMemory : public ::testing::TestWithParam<size_t> {};

TEST_P(RejectionMemory, StaysFlat) {
  // glibc keeps some freed chunks in a per-thread cache that its counters
  // count as in use, enough to hide a small leak; the calls run in a child
  // started afresh ("threadsafe" style) with that cache turned off, which
  // makes glibc's count exact. The sanitizers count exactly either way.
  const Shape& shape = shapes().at(GetParam());
  const char* const tunables = getenv("GLIBC_TUNABLES");
  const std::string savedTunables = tunables ? tunables : "";
  const std::string style = GTEST_FLAG_GET(death_test_style);
  setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(rejectAndMeasure(shape), ::testing::ExitedWithCode(0), "") << shape.name;
  GTEST_FLAG_SET(death_test_style, style);
  if (tunables) {
    setenv("GLIBC_TUNABLES", savedTunables.c_str(), 1);
  } else {
    unsetenv("GLIBC_TUNABLES");
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, RejectionMemory, ::testing::Range(size_t{0}, shapes().size()),
                         [](const ::testing::TestParamInfo<size_t>& row) {
                           return shapes().at(row.param).name;
                         });

}  // namespace
