// The natives of both JNI libraries from many threads at once, each thread on
// its own fake JNIEnv, with the real crypto library: every answer is checked,
// and under ThreadSanitizer any shared state that the natives or the library
// touch without synchronisation shows up as a race.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "expected_log_lines.h"
#include "fake_jni.h"
#include "log_capture.h"
#include "natives.h"

namespace {

using Bytes = std::vector<jbyte>;

Bytes readKey(const std::string& name) {
  std::ifstream in(std::string(VS_KEY_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey parsePkcs8(const Bytes& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return Pkey(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
}

// A signature over SHA-256 made by EVP, as a Java peer would make it.
Bytes evpSign(EVP_PKEY* key, const Bytes& data) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t size = 0;
  if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &size, in, data.size()) != 1) {
    return {};
  }
  Bytes sig(size);
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size, in,
                     data.size()) != 1) {
    return {};
  }
  sig.resize(size);
  return sig;
}

bool evpVerify(EVP_PKEY* key, const Bytes& data, const Bytes& sig) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

struct Keys {
  Bytes ecPkcs8 = readKey("ec_p256_pkcs8.der");
  Bytes dsaPkcs8 = readKey("dsa2048_pkcs8.der");
  Bytes dsaSpki = readKey("dsa2048_spki.der");
  Bytes ecSpki = readKey("ec_p256_spki.der");
  Pkey ec = parsePkcs8(ecPkcs8);
  Pkey dsa = parsePkcs8(dsaPkcs8);
};

// SHA-256 of the bytes, as the provider hands it to its natives.
Bytes sha256(const Bytes& data) {
  Bytes digest(32);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length,
             EVP_sha256(), nullptr);
  return digest;
}

// The verify natives of both libraries take the same arguments.
using VerifyNative = jboolean (*)(JNIEnv*, jclass, jbyteArray, jbyteArray, jbyteArray,
                                  jbooleanArray);

constexpr int kThreads = 16;
constexpr int kRounds = 40;

// One thread's work: every native, its answer checked, nothing left pending.
// Returns the number of failed checks.
int runThread(const Keys& keys, int seed) {
  fakejni::FakeVM vm;
  JNIEnv* env = vm.env();
  int failures = 0;
  const auto check = [&failures](bool ok) { failures += ok ? 0 : 1; };
  for (int round = 0; round < kRounds; ++round) {
    vm.reset();
    Bytes data(static_cast<std::size_t>(32 + (seed + round) % 64));
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = static_cast<jbyte>(i * 31 + static_cast<std::size_t>(seed + round));
    }
    const Bytes dsaSig = evpSign(keys.dsa.get(), data);
    Bytes other = data;
    other[0] = static_cast<jbyte>(other[0] ^ 1);

    // A verify native: the signature holds over its input (the data, or the
    // provider's digest of it), not over the changed one, and key bytes of
    // another kind are refused.
    const auto verifies = [&](VerifyNative verify, const Bytes& in, const Bytes& changed,
                              const Bytes& sig, const Bytes& key, const Bytes& wrongKey) {
      const jbooleanArray rst = vm.newBooleanArray({JNI_FALSE});
      check(verify(env, nullptr, vm.newByteArray(in), vm.newByteArray(sig), vm.newByteArray(key),
                   rst) == JNI_TRUE &&
            vm.booleans(rst)[0] == JNI_TRUE);
      check(verify(env, nullptr, vm.newByteArray(changed), vm.newByteArray(sig),
                   vm.newByteArray(key), rst) == JNI_TRUE &&
            vm.booleans(rst)[0] == JNI_FALSE);
      check(verify(env, nullptr, vm.newByteArray(in), vm.newByteArray(sig),
                   vm.newByteArray(wrongKey), rst) == JNI_FALSE);
    };
    // The rejected key writes one log line.
    verifies(&Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative, data, other, dsaSig,
             keys.dsaSpki, keys.ecPkcs8);

    const jbyteArray sig = Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative(
        env, nullptr, vm.newByteArray(data), vm.newByteArray(keys.ecPkcs8));
    check(sig != nullptr && evpVerify(keys.ec.get(), data, vm.bytes(sig)));

    check(Java_com_quenvar_trovelis_common_veilsmith_VSECCPrivateKey_isValidPKCS8Bytes(
              env, nullptr, vm.newByteArray(keys.ecPkcs8)) == JNI_TRUE);
    check(Java_com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey_isValidX509Bytes(
              env, nullptr, vm.newByteArray(keys.dsaSpki)) == JNI_TRUE);

    const jstring pub =
        Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPublicKeyType(
            env, nullptr, vm.newByteArray(keys.dsaSpki));
    check(pub != nullptr && vm.chars(pub) == u"VSDSAPublic");
    const jstring priv =
        Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPrivateKeyType(
            env, nullptr, vm.newByteArray(keys.dsaPkcs8));
    check(priv != nullptr && vm.chars(priv) == u"VSKeyUnknown");

    // The provider's natives over the digest: verification of what EVP
    // signed, signing that EVP verifies, and refused keys without a log line.
    const Bytes digest = sha256(data);
    const Bytes otherDigest = sha256(other);
    verifies(&Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest, digest,
             otherDigest, evpSign(keys.ec.get(), data), keys.ecSpki, keys.dsaSpki);
    verifies(&Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest, digest,
             otherDigest, dsaSig, keys.dsaSpki, keys.ecSpki);
    const jbyteArray dsaMade = Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest(
        env, nullptr, vm.newByteArray(digest), vm.newByteArray(keys.dsaPkcs8));
    check(dsaMade != nullptr && evpVerify(keys.dsa.get(), data, vm.bytes(dsaMade)));
    const jbyteArray ecMade = Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest(
        env, nullptr, vm.newByteArray(digest), vm.newByteArray(keys.ecPkcs8));
    check(ecMade != nullptr && evpVerify(keys.ec.get(), data, vm.bytes(ecMade)));
    check(Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECPKCS8Bytes(
              env, nullptr, vm.newByteArray(keys.ecPkcs8)) == JNI_TRUE);
    check(Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes(
              env, nullptr, vm.newByteArray(keys.ecSpki)) == JNI_TRUE);
    check(Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes(
              env, nullptr, vm.newByteArray(keys.dsaPkcs8)) == JNI_TRUE);
    check(Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAX509Bytes(
              env, nullptr, vm.newByteArray(keys.dsaSpki)) == JNI_TRUE);
    check(Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes(
              env, nullptr, vm.newByteArray(keys.ecPkcs8)) == JNI_FALSE);
    const jstring curves =
        Java_com_quenvar_trovelis_provider_NativeSignatures_servedCurves(env, nullptr);
    check(curves != nullptr &&
          vm.chars(curves).find(u"secp256r1 P-256 1.2.840.10045.3.1.7 256\n") !=
              std::u16string::npos);

    const jstring hex = Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(
        env, nullptr, vm.newByteArray(data));
    check(hex != nullptr && vm.chars(hex).size() == 2 * data.size());
    if (hex != nullptr) {
      const jbyteArray back =
          Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(env, nullptr, hex);
      check(back != nullptr && vm.bytes(back) == data);
    }
    check(!vm.pending());
  }
  return failures;
}

TEST(NativesThreads, EveryNativeFromManyThreadsWithTheRealLibrary) {
  const Keys keys;
  ASSERT_TRUE(keys.ec && keys.dsa);
  const LogCapture log;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&keys, &failures, t] { failures += runThread(keys, t); });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
  // Exactly one line per key that the facade rejected, none from any other
  // call: the provider's natives write none.
  const std::vector<LogLine> lines = log.lines();
  EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRounds));
  for (const LogLine& line : lines) {
    const ExpectedLogLine& rejected = expected_log::dsaVerifyNative::initFailed;
    EXPECT_EQ(line, (LogLine{rejected.priority, rejected.tag, rejected.text}));
  }
}

}  // namespace
