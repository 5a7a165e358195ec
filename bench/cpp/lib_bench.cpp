// The crypto library's signing and verification called directly, against
// OpenSSL with the key decoded once: the yardstick for "decode every call";
// the hex natives and their JNI floors (floors.h) on the fake JNIEnv, whose
// own bookkeeping counts in both alike; and, under callgrind, the
// instructions that signing and verifying natives add to the library's.
#include <benchmark/benchmark.h>
#include <jni.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/floor/floors.h"
#include "crypto_api/veilsmith.h"
#include "crypto_openssl/ossl_scope.h"
#include "fake_jni.h"
#include "natives.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes readFile(const std::string& name) {
  const std::string path = std::string(VS_BENCH_DATA_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    (void)std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::abort();
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bytes randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& c : b) c = static_cast<unsigned char>(gen());
  return b;
}

const EVP_MD* sha256() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

using Pkey = vs_ossl::Owned<EVP_PKEY, EVP_PKEY_free>;
using MdCtx = vs_ossl::Owned<EVP_MD_CTX, EVP_MD_CTX_free>;

EVP_PKEY* decodePrivate(const Bytes& der) {
  const unsigned char* p = der.data();
  return d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size()));
}

EVP_PKEY* decodePublic(const Bytes& der) {
  const unsigned char* p = der.data();
  return d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
}

// Keys in the shapes the JVM benchmark uses: the JDK's PKCS#8 for EC (no
// public key inside, so a decoder has to compute it) and X.509 for DSA
// 2048/256.
struct Inputs {
  Bytes ecJdk = readFile("ec_p256_jdk_pkcs8.der");
  Bytes dsaSpki = readFile("dsa2048_256_spki.der");
  Bytes dsaPkcs8 = readFile("dsa2048_256_pkcs8.der");

  const Bytes& data(std::size_t size) {
    for (auto& d : data_) {
      if (d.first.size() == size) return d.first;
    }
    data_.emplace_back(randomBytes(size, static_cast<unsigned>(size)), Bytes());
    return data_.back().first;
  }
  // A DSA signature (DER) of data(size).
  const Bytes& dsaSignature(std::size_t size) {
    const Bytes& d = data(size);
    for (auto& e : data_) {
      if (&e.first != &d) continue;
      if (e.second.empty()) {
        const Pkey key(decodePrivate(dsaPkcs8));
        const MdCtx md(EVP_MD_CTX_new());
        std::size_t len = 0;
        if (!key || EVP_DigestSignInit(md.get(), nullptr, sha256(), nullptr, key.get()) != 1 ||
            EVP_DigestSign(md.get(), nullptr, &len, d.data(), d.size()) != 1) {
          std::abort();
        }
        e.second.resize(len);
        if (EVP_DigestSign(md.get(), e.second.data(), &len, d.data(), d.size()) != 1) std::abort();
        e.second.resize(len);
      }
      return e.second;
    }
    std::abort();
  }

 private:
  std::vector<std::pair<Bytes, Bytes>> data_;
};

Inputs& inputs() {
  static Inputs in;
  return in;
}

unsigned len(const Bytes& b) { return static_cast<unsigned>(b.size()); }

std::size_t sizeArg(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

void setBytes(benchmark::State& state, std::size_t perIteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(perIteration));
}

void fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

// ------------------------------------------------------------- the library

// The library's work of one ecdsaSignNative and one dsaVerifyNative call.
bool librarySign(const Bytes& key, const Bytes& data, std::vector<unsigned char>* sig) {
  VSECC::Key k;
  return k.initToPrivateKey(key.data(), len(key)) && VSECC::sign(k, data.data(), len(data), sig);
}

bool libraryVerify(const Bytes& key, const Bytes& data, const Bytes& sig) {
  VSDSA::Key k;
  bool holds = false;
  return k.initToPublicKey(key.data(), len(key)) &&
         VSDSA::verify(k, data.data(), len(data), sig.data(), len(sig), &holds) && holds;
}

void BM_lib_ecdsaSign(benchmark::State& state) {
  const Bytes& key = inputs().ecJdk;
  const Bytes& data = inputs().data(sizeArg(state));
  for (auto _ : state) {
    std::vector<unsigned char> sig;
    if (!librarySign(key, data, &sig)) {
      return fail(state, "sign failed");
    }
    benchmark::DoNotOptimize(sig.data());
  }
}
// Several threads at once: total calls per second over all of them, to tell
// the library's own contention apart from the VM's.
void BM_lib_ecdsaSign_threads(benchmark::State& state) {
  BM_lib_ecdsaSign(state);
  state.SetItemsProcessed(state.iterations());
}

void BM_lib_dsaVerify(benchmark::State& state) {
  Inputs& in = inputs();
  const Bytes& data = in.data(sizeArg(state));
  const Bytes& sig = in.dsaSignature(sizeArg(state));
  for (auto _ : state) {
    if (!libraryVerify(in.dsaSpki, data, sig)) {
      return fail(state, "verify failed");
    }
  }
}

void BM_lib_bin2hex(benchmark::State& state) {
  const Bytes& data = inputs().data(sizeArg(state));
  for (auto _ : state) {
    std::vector<char> text;
    if (!VSHex::bin2hex(data.data(), len(data), &text)) return fail(state, "bin2hex failed");
    benchmark::DoNotOptimize(text.data());
  }
  setBytes(state, data.size());
}

void BM_lib_hex2bin(benchmark::State& state) {
  const Bytes& data = inputs().data(sizeArg(state));
  std::vector<char> text;
  VSHex::bin2hex(data.data(), len(data), &text);
  for (auto _ : state) {
    std::vector<unsigned char> bin;
    if (!VSHex::hex2bin(text.data(), &bin)) return fail(state, "hex2bin failed");
    benchmark::DoNotOptimize(bin.data());
  }
  setBytes(state, data.size());
}

// ------------------------------------------------------------- OpenSSL

void BM_openssl_ecdsaSign_keyDecodedOnce(benchmark::State& state) {
  const Bytes& data = inputs().data(sizeArg(state));
  const Pkey key(decodePrivate(inputs().ecJdk));
  for (auto _ : state) {
    const MdCtx md(EVP_MD_CTX_new());
    unsigned char sig[80];
    std::size_t sigLen = sizeof sig;
    if (EVP_DigestSignInit(md.get(), nullptr, sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(md.get(), sig, &sigLen, data.data(), data.size()) != 1) {
      return fail(state, "EVP sign failed");
    }
    benchmark::DoNotOptimize(sig);
  }
}

void BM_openssl_dsaVerify_keyDecodedOnce(benchmark::State& state) {
  Inputs& in = inputs();
  const Bytes& data = in.data(sizeArg(state));
  const Bytes& sig = in.dsaSignature(sizeArg(state));
  const Pkey key(decodePublic(in.dsaSpki));
  for (auto _ : state) {
    const MdCtx md(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit(md.get(), nullptr, sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestVerify(md.get(), sig.data(), sig.size(), data.data(), data.size()) != 1) {
      return fail(state, "EVP verify failed");
    }
  }
}

// ------------------------------------------------------------- hex natives on the fake JNIEnv

// The fake keeps every object and every call; it is emptied (untimed) often
// enough that its memory stays small, and the inputs are made again after.
class FakeCall {
 public:
  explicit FakeCall(benchmark::State& state) : state_(state) {}
  JNIEnv* env() { return vm_.env(); }
  fakejni::FakeVM& vm() { return vm_; }
  jbyteArray array(const Bytes& b) {
    return vm_.newByteArray(std::vector<jbyte>(b.begin(), b.end()));
  }
  // After each call: every `every` calls, a fresh VM.
  template <typename Make>
  void tick(std::size_t every, Make&& makeInputs) {
    if (++calls_ % every != 0) return;
    state_.PauseTiming();
    vm_.reset();
    makeInputs();
    state_.ResumeTiming();
  }

 private:
  benchmark::State& state_;
  fakejni::FakeVM vm_;
  std::size_t calls_ = 0;
};

std::size_t resetEvery(std::size_t size) { return size >= (1U << 16) ? 1 : 256; }

jbyteArray binArg(FakeCall& f, const Bytes& data) { return f.array(data); }
jstring hexArg(FakeCall& f, const Bytes& data) {
  std::vector<char> text;
  VSHex::bin2hex(data.data(), len(data), &text);
  return f.vm().newString(std::u16string(text.begin(), text.end() - 1));
}

// A hex native or its floor on the input `makeArg` makes from data(size).
template <typename Arg, typename Call>
void onHexInputs(benchmark::State& state, Arg (*makeArg)(FakeCall&, const Bytes&), Call&& call) {
  const Bytes& data = inputs().data(sizeArg(state));
  FakeCall f(state);
  Arg arg = nullptr;
  auto make = [&] { arg = makeArg(f, data); };
  make();
  for (auto _ : state) {
    if (!call(f.env(), arg)) return fail(state, "hex call failed");
    f.tick(resetEvery(data.size()), make);
  }
  setBytes(state, data.size());
}
void BM_native_bin2hex(benchmark::State& state) {
  onHexInputs(state, &binArg, [](JNIEnv* env, jbyteArray jb) {
    return Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(env, nullptr, jb);
  });
}
void BM_floor_bin2hex(benchmark::State& state) {
  onHexInputs(state, &binArg,
              [](JNIEnv* env, jbyteArray jb) { return vs_floor::bin2hex(env, jb); });
}
void BM_native_hex2bin(benchmark::State& state) {
  onHexInputs(state, &hexArg, [](JNIEnv* env, jstring js) {
    return Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(env, nullptr, js);
  });
}
void BM_floor_hex2bin(benchmark::State& state) {
  onHexInputs(state, &hexArg, [](JNIEnv* env, jstring js) { return vs_floor::hex2bin(env, js); });
}

// ------------------------------------------------------------- ECDSA verify, DSA sign

// The library's call as the provider's natives make it (the key read from its
// bytes, then one operation) against OpenSSL's EVP with the key decoded once
// and a fresh EVP_MD_CTX per call, as a caller would; the two alternate
// within each iteration, so load drifts alike for both, and the ratio
// (OpenSSL's time over the library's: above 1, the library is faster) is
// printed beside them.
struct PairInputs {
  Bytes ecSpki = readFile("ec_p256_jdk_spki.der");
  Bytes data = randomBytes(32, 7);
  Bytes ecSignature;
  PairInputs() {
    const Pkey key(decodePrivate(inputs().ecJdk));
    const MdCtx md(EVP_MD_CTX_new());
    std::size_t n = 80;
    ecSignature.resize(n);
    if (!key || EVP_DigestSignInit(md.get(), nullptr, sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(md.get(), ecSignature.data(), &n, data.data(), data.size()) != 1) {
      std::abort();
    }
    ecSignature.resize(n);
  }
};

PairInputs& pairInputs() {
  static PairInputs in;
  return in;
}

bool libraryEcVerify() {
  const PairInputs& in = pairInputs();
  VSECC::PublicKey k;
  bool holds = false;
  return k.initToPublicKey(in.ecSpki.data(), len(in.ecSpki)) &&
         VSECC::verify(k, in.data.data(), len(in.data), in.ecSignature.data(), len(in.ecSignature),
                       &holds) &&
         holds;
}

bool libraryDsaSign() {
  const Bytes& key = inputs().dsaPkcs8;
  VSDSA::PrivateKey k;
  std::vector<unsigned char> sig;
  return k.initToPrivateKey(key.data(), len(key)) &&
         VSDSA::sign(k, pairInputs().data.data(), len(pairInputs().data), &sig);
}

bool opensslEcVerify(EVP_PKEY* key) {
  const PairInputs& in = pairInputs();
  const MdCtx md(EVP_MD_CTX_new());
  return EVP_DigestVerifyInit(md.get(), nullptr, sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(md.get(), in.ecSignature.data(), in.ecSignature.size(), in.data.data(),
                          in.data.size()) == 1;
}

bool opensslDsaSign(EVP_PKEY* key) {
  const MdCtx md(EVP_MD_CTX_new());
  unsigned char sig[80];
  std::size_t n = sizeof sig;
  return EVP_DigestSignInit(md.get(), nullptr, sha256(), nullptr, key) == 1 &&
         EVP_DigestSign(md.get(), sig, &n, pairInputs().data.data(), pairInputs().data.size()) == 1;
}

void libraryAgainstOpenssl(benchmark::State& state, bool (*library)(), bool (*openssl)(EVP_PKEY*),
                           EVP_PKEY* key) {
  using Clock = std::chrono::steady_clock;
  Clock::duration libraryTime{};
  Clock::duration opensslTime{};
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const bool ours = library();
    const Clock::time_point middle = Clock::now();
    const bool theirs = openssl(key);
    opensslTime += Clock::now() - middle;
    libraryTime += middle - start;
    if (!ours || !theirs) return fail(state, "call failed");
  }
  const double n = static_cast<double>(state.iterations());
  const double libraryUs = std::chrono::duration<double, std::micro>(libraryTime).count() / n;
  const double opensslUs = std::chrono::duration<double, std::micro>(opensslTime).count() / n;
  state.counters["lib_us"] = libraryUs;
  state.counters["openssl_us"] = opensslUs;
  state.counters["ratio"] = opensslUs / libraryUs;
}

void BM_pair_ecdsaVerify_p256(benchmark::State& state) {
  const Pkey key(decodePublic(pairInputs().ecSpki));
  libraryAgainstOpenssl(state, &libraryEcVerify, &opensslEcVerify, key.get());
}

void BM_pair_dsaSign_2048_256(benchmark::State& state) {
  const Pkey key(decodePrivate(inputs().dsaPkcs8));
  libraryAgainstOpenssl(state, &libraryDsaSign, &opensslDsaSign, key.get());
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(32)->Arg(1024)->Arg(1 << 20); }

}  // namespace

BENCHMARK(BM_lib_ecdsaSign)->Apply(sizes);
BENCHMARK(BM_openssl_ecdsaSign_keyDecodedOnce)->Apply(sizes);
BENCHMARK(BM_lib_ecdsaSign_threads)->Arg(32)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_lib_dsaVerify)->Apply(sizes);
BENCHMARK(BM_openssl_dsaVerify_keyDecodedOnce)->Apply(sizes);
BENCHMARK(BM_lib_bin2hex)->Apply(sizes);
BENCHMARK(BM_native_bin2hex)->Apply(sizes);
BENCHMARK(BM_floor_bin2hex)->Apply(sizes);
BENCHMARK(BM_pair_ecdsaVerify_p256)->MinTime(2.0);
BENCHMARK(BM_pair_dsaSign_2048_256)->MinTime(2.0);
BENCHMARK(BM_lib_hex2bin)->Apply(sizes);
BENCHMARK(BM_native_hex2bin)->Apply(sizes);
BENCHMARK(BM_floor_hex2bin)->Apply(sizes);

// ------------------------------------------------------------- instructions under callgrind

// Signing and verifying as instructions per call, for the bridge of the two
// natives whose library call is tens of microseconds or more: there, the
// floor's share is a fraction of a percent of the wall-clock time, below what
// a run can resolve, while the instructions that a native adds to the
// library's are counted exactly. Each phase makes `calls` calls with
// collection on only around them, then dumps its count under its name
// ("instr:" and the name); the fake is emptied between batches, uncounted.
using Phase = std::function<bool(fakejni::FakeVM&)>;

bool countPhase(const char* name, int calls, const Phase& call) {
  fakejni::FakeVM vm;
  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < calls; ++i) {
    if (i % 32 == 0) {
      vm.reset();
    }
    CALLGRIND_TOGGLE_COLLECT;
    const bool ok = call(vm);
    CALLGRIND_TOGGLE_COLLECT;
    if (!ok) {
      (void)std::fprintf(stderr, "instructions: %s failed\n", name);
      return false;
    }
  }
  // Named before the request: the macro reads the pointer after the full
  // expression that makes it, so a temporary would be gone.
  const std::string dump = std::string("instr:") + name + " " + std::to_string(calls);
  CALLGRIND_DUMP_STATS_AT(dump.c_str());
  return true;
}

int countInstructions(int calls) {
  if (RUNNING_ON_VALGRIND == 0) {
    (void)std::fprintf(stderr, "instructions: run this under valgrind --tool=callgrind\n");
    return 2;
  }
  Inputs& in = inputs();
  const Bytes& data = in.data(32);
  const Bytes& sig = in.dsaSignature(32);
  auto array = [](fakejni::FakeVM& vm, const Bytes& b) {
    return vm.newByteArray(std::vector<jbyte>(b.begin(), b.end()));
  };
  // The Java arrays are made with collection off: only the call counts.
  struct Args {
    jbyteArray data, sig, key;
    jbooleanArray rst;
  };
  auto signArgs = [&](fakejni::FakeVM& vm) {
    CALLGRIND_TOGGLE_COLLECT;
    Args a{array(vm, data), nullptr, array(vm, in.ecJdk), nullptr};
    CALLGRIND_TOGGLE_COLLECT;
    return a;
  };
  auto verifyArgs = [&](fakejni::FakeVM& vm) {
    CALLGRIND_TOGGLE_COLLECT;
    Args a{array(vm, data), array(vm, sig), array(vm, in.dsaSpki), vm.newBooleanArray({JNI_FALSE})};
    CALLGRIND_TOGGLE_COLLECT;
    return a;
  };
  const std::pair<const char*, Phase> phases[] = {
      {"native ecdsaSign",
       [&](fakejni::FakeVM& vm) {
         const Args a = signArgs(vm);
         return Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative(
                    vm.env(), nullptr, a.data, a.key) != nullptr;
       }},
      {"library ecdsaSign",
       [&](fakejni::FakeVM&) {
         std::vector<unsigned char> signature;
         return librarySign(in.ecJdk, data, &signature);
       }},
      {"floor ecdsaSign",
       [&](fakejni::FakeVM& vm) {
         const Args a = signArgs(vm);
         return vs_floor::ecdsaSign(vm.env(), a.data, a.key) != nullptr;
       }},
      {"native dsaVerify",
       [&](fakejni::FakeVM& vm) {
         const Args a = verifyArgs(vm);
         return Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative(
                    vm.env(), nullptr, a.data, a.sig, a.key, a.rst) == JNI_TRUE;
       }},
      {"library dsaVerify", [&](fakejni::FakeVM&) { return libraryVerify(in.dsaSpki, data, sig); }},
      {"floor dsaVerify",
       [&](fakejni::FakeVM& vm) {
         const Args a = verifyArgs(vm);
         return vs_floor::dsaVerify(vm.env(), a.data, a.sig, a.key, a.rst) == JNI_TRUE;
       }},
  };
  // One pass of each first, so that no phase pays for first use; every phase
  // then counts from zero.
  for (const auto& [name, call] : phases) {
    fakejni::FakeVM vm;
    CALLGRIND_TOGGLE_COLLECT;
    call(vm);
    CALLGRIND_TOGGLE_COLLECT;
  }
  for (const auto& [name, call] : phases) {
    if (!countPhase(name, calls, call)) {
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  // Every input made before any benchmark runs: the threaded ones share them.
  for (const std::size_t size : {std::size_t{32}, std::size_t{1024}, std::size_t{1} << 20}) {
    inputs().dsaSignature(size);
  }
  if (argc == 3 && std::string(argv[1]) == "--instructions") {
    return countInstructions(std::atoi(argv[2]));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
