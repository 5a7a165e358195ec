/*
 * Checks that the library's EC, DSA and generic key calls stay correct when many threads make them
 * at once. The main thread prepares key bytes, OpenSSL peer keys and one DSA signature; the
 * workers only read these and build their own key objects. Workers assert nothing themselves: they
 * add to atomic counters, which the main thread compares with zero after joining. One test mixes
 * signing, verifying and queries over many rounds, the other holds its threads at a gate so that
 * they reach the curves together.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "crypto_api/veilsmith.h"
#include "test_support.h"

namespace {

using namespace vs_test;

// Many threads decode, sign, verify and query at once, each on its own
// objects, as concurrent Java callers do; every answer must still be right and
// every thread's error queue empty.
TEST(Threads, ConcurrentSignVerifyAndQueries) {
  // Each row pairs a private key with the public key that must verify its signatures. The first
  // and last rows share one public file, so both private keys must answer to it.
  const char* const kCurves[][2] = {{"ec_p256_pkcs8.der", "ec_p256_spki.der"},
                                    {"ec_p384_pkcs8.der", "ec_p384_spki.der"},
                                    {"ec_secp256k1_pkcs8.der", "ec_secp256k1_spki.der"},
                                    {"ec_p256_nopub_pkcs8.der", "ec_p256_spki.der"}};
  std::vector<Bytes> ecKeys;
  std::vector<Bytes> ecPublicKeys;
  std::vector<Pkey> ecPeers;
  for (const auto& files : kCurves) {
    ecKeys.push_back(readData(files[0]));
    ecPublicKeys.push_back(readData(files[1]));
    ecPeers.push_back(parsePkcs8(ecKeys.back()));
  }
  const Bytes dsaPkcs8 = readData("dsa1024_pkcs8.der");
  const Bytes dsaSpki = readData("dsa1024_spki.der");
  const Pkey dsaPriv = parsePkcs8(readData("dsa1024_pkcs8.der"));
  const Bytes message = text("shared message");
  const Bytes dsaSig = evpSign(dsaPriv.get(), message);

  constexpr int kThreads = 16;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::atomic<int> dirtyQueues{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while workers run. The references stay
    // valid because the threads are joined before these locals go.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Neighbouring threads use different keys in the same round: of four keys, thread 5 in
        // round 2 takes 7 % 4 = 3 and thread 6 takes 0.
        const size_t k = static_cast<size_t>(t + i) % ecKeys.size();
        const Bytes data = text("message " + std::to_string(t) + "/" + std::to_string(i));
        const Exact ecKey(ecKeys[k]);
        VSECC::Key key;
        std::vector<unsigned char> sig;
        if (!key.initToPrivateKey(ecKey.data(), ecKey.size()) ||
            !VSECC::sign(key, data.data(), static_cast<unsigned int>(data.size()), &sig) ||
            !evpVerify(ecPeers[k].get(), data, sig)) {
          ++failures;
        }
        const Exact ecPublic(ecPublicKeys[k]);
        VSECC::PublicKey ecVerifier;
        bool ecHolds = false;
        if (!ecVerifier.initToPublicKey(ecPublic.data(), ecPublic.size()) ||
            !VSECC::verify(ecVerifier, data.data(), static_cast<unsigned int>(data.size()),
                           sig.data(), static_cast<unsigned int>(sig.size()), &ecHolds) ||
            !ecHolds) {
          ++failures;
        }
        if (i % 4 == 0) {
          const Exact dsaKey(dsaPkcs8);
          VSDSA::PrivateKey signer;
          std::vector<unsigned char> dsaOwn;
          if (!signer.initToPrivateKey(dsaKey.data(), dsaKey.size()) ||
              !VSDSA::sign(signer, data.data(), static_cast<unsigned int>(data.size()), &dsaOwn) ||
              !evpVerify(dsaPriv.get(), data, Bytes(dsaOwn.begin(), dsaOwn.end()))) {
            ++failures;
          }
        }
        VSDSA::Key dsa;
        bool holds = false;
        // A private copy, since dsaSig is shared by all threads and the next step may change it.
        Bytes sigToCheck = dsaSig;
        const bool tamper = i % 3 == 0;
        // The last byte lies inside the signature's second INTEGER, so the flip changes a number
        // but no DER length. The test then wants verify to return true with holds false; holds ==
        // tamper catches a tampered signature that holds as well as an intact one that does not.
        if (tamper) sigToCheck[sigToCheck.size() - 1] ^= 0x40;
        const Exact spki(dsaSpki);
        if (!dsa.initToPublicKey(spki.data(), spki.size()) ||
            !VSDSA::verify(dsa, message.data(), static_cast<unsigned int>(message.size()),
                           sigToCheck.data(), static_cast<unsigned int>(sigToCheck.size()),
                           &holds) ||
            holds == tamper) {
          ++failures;
        }
        VSAsymKey asym;
        if (!asym.initToPrivateKey(ecKey.data(), ecKey.size()) || asym.type() != 408) {
          ++failures;
        }
        VSAsymKey bad;
        if (bad.initToPublicKey(ecKey.data(), ecKey.size())) {
          ++failures;
        }
      }
      // OpenSSL keeps an error queue per thread, so the worker must look at its own before it
      // ends. The refused key above makes this check matter in each round.
      if (ERR_peek_error() != 0) ++dirtyQueues;
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(dirtyQueues.load(), 0);
}

// The first use of a curve from many threads at once: every thread must get a
// working key, whichever of them makes the shared group.
TEST(Threads, FirstUseOfACurveFromManyThreads) {
  std::vector<Bytes> keys;
  std::vector<Pkey> peers;
  for (const char* curve : {"brainpoolP320r1", "secp384r1", "brainpoolP512r1"}) {
    peers.push_back(generateEc(curve));
    keys.push_back(pkcs8Of(peers.back().get()));
  }
  constexpr int kThreads = 24;
  std::atomic<int> ready{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const size_t k = static_cast<size_t>(t) % keys.size();
      // A start gate: no thread goes on until all 24 have counted themselves in, so the eight
      // threads of each curve decode close together and not in order of creation.
      ++ready;
      // Yielding, so that on a machine with fewer cores than threads the
      // spinners leave the CPU to the threads not yet started.
      while (ready.load() < kThreads) {
        std::this_thread::yield();
      }
      const Bytes data = text("first use " + std::to_string(t));
      const Exact der(keys[k]);
      VSECC::Key key;
      std::vector<unsigned char> sig;
      if (!key.initToPrivateKey(der.data(), der.size()) ||
          !VSECC::sign(key, data.data(), static_cast<unsigned int>(data.size()), &sig) ||
          !evpVerify(peers[k].get(), data, sig)) {
        ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
