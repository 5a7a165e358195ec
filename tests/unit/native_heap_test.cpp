// The natives as the VM loads them (libveilsmith_jni.so and
// libveilsmith_provider_jni.so, each with its own operator new, and the real
// crypto library) on the fake JNIEnv, in a child whose address space is capped
// a little above what it uses: a facade native's copy that the heap cannot
// hold ends through xassert::die with the cause named, a provider native's
// gives the Java caller an OutOfMemoryError and the process goes on, and a
// hex text that the library cannot hold gives null with the process going on.
#include <gtest/gtest.h>
#include <jni.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "address_space.h"
#include "fake_jni.h"
#include "log_capture.h"
#include "natives.h"
#include "natives_list.h"
#include "test_support.h"

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// Ample for the fake VM's bookkeeping, far short of an oversized copy.
constexpr std::size_t kRoom = 64 * kMiB;
// A length that a Java caller can hand in and that kRoom cannot hold.
constexpr jsize kHuge = jsize{1} << 30;

// Makes a native ask for a copy bigger than the room without anything that
// big being built: this table answers the length of one chosen array or
// string with kHuge and hands every other call that a native makes before
// its copies to the fake VM. Calls after them are not in the table, so a
// native that went on past a failed copy would crash rather than pass.
class Oversize {
 public:
  Oversize(JNIEnv* fake, const void* target) {
    fake_ = fake;
    target_ = target;
    table_.ExceptionCheck = [](JNIEnv*) { return fake_->ExceptionCheck(); };
    table_.GetArrayLength = [](JNIEnv*, jarray a) {
      return a == target_ ? kHuge : fake_->GetArrayLength(a);
    };
    table_.GetByteArrayRegion = [](JNIEnv*, jbyteArray a, jsize start, jsize len, jbyte* buf) {
      fake_->GetByteArrayRegion(a, start, len, buf);
    };
    table_.SetBooleanArrayRegion = [](JNIEnv*, jbooleanArray a, jsize start, jsize len,
                                      const jboolean* buf) {
      fake_->SetBooleanArrayRegion(a, start, len, buf);
    };
    table_.GetStringLength = [](JNIEnv*, jstring s) { return fake_->GetStringLength(s); };
    table_.GetStringUTFLength = [](JNIEnv*, jstring s) {
      return s == target_ ? kHuge : fake_->GetStringUTFLength(s);
    };
    table_.FindClass = [](JNIEnv*, const char* name) { return fake_->FindClass(name); };
    table_.ThrowNew = [](JNIEnv*, jclass c, const char* message) {
      return fake_->ThrowNew(c, message);
    };
    env_.functions = &table_;
  }
  Oversize(const Oversize&) = delete;
  Oversize& operator=(const Oversize&) = delete;

  JNIEnv* env() { return &env_; }

 private:
  // One Oversize per death test's child.
  static inline JNIEnv* fake_ = nullptr;
  static inline const void* target_ = nullptr;
  JNINativeInterface_ table_{};
  JNIEnv env_{};
};

struct Args {
  jbyteArray a;
  jbyteArray b;
  jbyteArray c;
  jbooleanArray rst;
  jstring text;
};

enum Target : int { kA, kB, kC, kText };

struct CopyCase {
  const char* name;
  Target target;
  void (*run)(JNIEnv* env, const Args& x);
};

void verify(JNIEnv* e, const Args& x) {
  Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative(e, nullptr, x.a, x.b, x.c,
                                                                   x.rst);
}
void sign(JNIEnv* e, const Args& x) {
  Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative(e, nullptr, x.a, x.b);
}
// The natives of one byte[].
template <auto native>
void ofA(JNIEnv* e, const Args& x) {
  native(e, nullptr, x.a);
}
// The provider's natives of two byte[] and of four arguments.
template <auto native>
void ofAB(JNIEnv* e, const Args& x) {
  native(e, nullptr, x.a, x.b);
}
template <auto native>
void ofABCRst(JNIEnv* e, const Args& x) {
  native(e, nullptr, x.a, x.b, x.c, x.rst);
}
void unhex(JNIEnv* e, const Args& x) {
  Java_com_quenvar_trovelis_common_veilsmith_VSHex_hex2bin(e, nullptr, x.text);
}

const CopyCase kCopyCases[] = {
    {"dsaVerifyNative_data", kA, verify},
    {"dsaVerifyNative_signature", kB, verify},
    {"dsaVerifyNative_key", kC, verify},
    {"ecdsaSignNative_data", kA, sign},
    {"ecdsaSignNative_key", kB, sign},
    {"isValidPKCS8Bytes", kA,
     ofA<Java_com_quenvar_trovelis_common_veilsmith_VSECCPrivateKey_isValidPKCS8Bytes>},
    {"isValidX509Bytes", kA,
     ofA<Java_com_quenvar_trovelis_common_veilsmith_VSDSAPublicKey_isValidX509Bytes>},
    {"getPublicKeyType", kA,
     ofA<Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPublicKeyType>},
    {"getPrivateKeyType", kA,
     ofA<Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPrivateKeyType>},
    {"bin2hex", kA, ofA<Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex>},
    {"hex2bin", kText, unhex},
};

constexpr auto kEcdsaSign = Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest;
constexpr auto kEcdsaVerify = Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest;
constexpr auto kDsaSign = Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest;
constexpr auto kDsaVerify = Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest;

// The provider's: each refused copy is an OutOfMemoryError for the caller.
const CopyCase kProviderCopyCases[] = {
    {"ecdsaSignDigest_digest", kA, ofAB<kEcdsaSign>},
    {"ecdsaSignDigest_key", kB, ofAB<kEcdsaSign>},
    {"ecdsaVerifyDigest_digest", kA, ofABCRst<kEcdsaVerify>},
    {"ecdsaVerifyDigest_signature", kB, ofABCRst<kEcdsaVerify>},
    {"ecdsaVerifyDigest_key", kC, ofABCRst<kEcdsaVerify>},
    {"dsaSignDigest_digest", kA, ofAB<kDsaSign>},
    {"dsaSignDigest_key", kB, ofAB<kDsaSign>},
    {"dsaVerifyDigest_digest", kA, ofABCRst<kDsaVerify>},
    {"dsaVerifyDigest_signature", kB, ofABCRst<kDsaVerify>},
    {"dsaVerifyDigest_key", kC, ofABCRst<kDsaVerify>},
    {"isValidECPKCS8Bytes", kA,
     ofA<Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECPKCS8Bytes>},
    {"isValidECX509Bytes", kA,
     ofA<Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes>},
    {"isValidDSAPKCS8Bytes", kA,
     ofA<Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes>},
    {"isValidDSAX509Bytes", kA,
     ofA<Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAX509Bytes>},
};

// Both lines of the fatal path and nothing else: no "terminate called".
::testing::Matcher<const std::string&> outOfMemoryOutput() {
  const ExpectedLogLine& line = expected_log::any::outOfMemory;
  return childStderr("^" + quoteRegex("<3>xassert::die: " + std::string(line.text) + ". \n") +
                     quoteRegex("ALOG " + std::to_string(line.priority) + " " + line.tag + ": " +
                                line.text + "\n") +
                     "$");
}

// What both children of a copy case start from, made in this order and so
// released in reverse: the arguments, the one reported too long, the log
// echoed to stderr, the cap on the address space.
struct CappedCopy {
  explicit CappedCopy(const CopyCase& c)
      : args{vm.newByteArray({1, 2, 3}), vm.newByteArray({4, 5}), vm.newByteArray({6}),
             vm.newBooleanArray({JNI_TRUE}), vm.newString(u"0a")},
        oversize(vm.env(), target(c.target)),
        cap(kRoom) {
    if (!cap.ok()) {
      std::fputs("no cap on the address space\n", stderr);
      std::_Exit(2);
    }
  }

  const void* target(Target t) const {
    const void* const handles[] = {args.a, args.b, args.c, args.text};
    return handles[t];
  }

  fakejni::FakeVM vm;
  const Args args;
  Oversize oversize;
  const LogCapture log{LogCapture::kEchoToStderr};
  const AddressSpaceCap cap;
};

// The death tests' children: each ends the process itself.
[[noreturn]] void copyOversized(const CopyCase& c) {
  CappedCopy copy(c);
  c.run(copy.oversize.env(), copy.args);
  std::fputs("the native returned\n", stderr);
  std::_Exit(1);
}

// 16 MiB in: the native's copy and the fake's record of the region call fit
// the room, the 32 MiB text does not.
[[noreturn]] void bin2hexOfATextTooBigForTheHeap() {
  fakejni::FakeVM vm;
  jbyteArray big = vm.newByteArray(std::vector<jbyte>(16 * kMiB, 0x5a));
  const LogCapture log(LogCapture::kEchoToStderr);
  jstring text = nullptr;
  {
    const AddressSpaceCap cap(48 * kMiB);
    if (!cap.ok()) std::_Exit(2);
    text = Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(vm.env(), nullptr, big);
  }
  const char* problem = nullptr;
  if (text != nullptr) {
    problem = "a text came back\n";
  } else if (vm.pending()) {
    problem = "an exception is pending\n";
  } else if (vm.count(fakejni::Fn::NewStringUTF) != 0) {
    problem = "NewStringUTF was called\n";
  } else {
    jstring small = Java_com_quenvar_trovelis_common_veilsmith_VSHex_bin2hex(
        vm.env(), nullptr, vm.newByteArray({0x0f, -0x60}));
    if (small == nullptr || vm.chars(small) != u"0fa0") problem = "no text afterwards\n";
  }
  if (problem != nullptr) std::fputs(problem, stderr);
  std::_Exit(problem == nullptr ? 0 : 1);
}

// The provider's child: the native returns with the OutOfMemoryError pending,
// and the same call without the oversized length is answered with nothing
// pending, in the same capped process.
[[noreturn]] void copyOversizedThenGoOn(const CopyCase& c) {
  CappedCopy copy(c);
  fakejni::FakeVM& vm = copy.vm;
  c.run(copy.oversize.env(), copy.args);
  const char* problem = nullptr;
  if (vm.pendingClass() != "java/lang/OutOfMemoryError") {
    problem = "no OutOfMemoryError pending\n";
  } else if (vm.count(fakejni::Fn::ThrowNew) != 1) {
    problem = "not thrown once\n";
  } else {
    vm.clearPending();
    c.run(vm.env(), copy.args);
    if (vm.pending()) problem = "an exception is pending after the next call\n";
  }
  if (problem != nullptr) std::fputs(problem, stderr);
  std::_Exit(problem == nullptr ? 0 : 1);
}

class OversizedCopyDeathTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(OversizedCopyDeathTest, EndsThroughTheFatalPathNamingTheCause) {
  if (const char* why = AddressSpaceCap::whyNotHere()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(copyOversized(GetParam()), ::testing::KilledBySignal(SIGABRT), outOfMemoryOutput());
}

INSTANTIATE_TEST_SUITE_P(EveryCopy, OversizedCopyDeathTest, ::testing::ValuesIn(kCopyCases),
                         ByName());

class OversizedProviderCopyDeathTest : public ::testing::TestWithParam<CopyCase> {};

TEST_P(OversizedProviderCopyDeathTest, ThrowsOutOfMemoryErrorAndTheProcessGoesOn) {
  if (const char* why = AddressSpaceCap::whyNotHere()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(copyOversizedThenGoOn(GetParam()), ::testing::ExitedWithCode(0), "^$");
}

INSTANTIATE_TEST_SUITE_P(EveryCopy, OversizedProviderCopyDeathTest,
                         ::testing::ValuesIn(kProviderCopyCases), ByName());

// One case per copied argument (a byte[] or a String) of every native in
// veilsmith.jar: a native or a parameter added there without its case fails here.
TEST(OversizedCopyCases, EveryCopiedArgumentOfEveryListedNative) {
  for (const ListedNative& n : natives_list::kAll) {
    const std::size_t copied =
        parametersOfType(n.signature, "[B") + parametersOfType(n.signature, "Ljava/lang/String;");
    const std::string method = n.method;
    std::size_t cases = 0;
    const auto count = [&](const auto& table) {
      for (const CopyCase& c : table) {
        const std::string name = c.name;
        if (name == method || name.rfind(method + "_", 0) == 0) ++cases;
      }
    };
    count(kCopyCases);
    count(kProviderCopyCases);
    EXPECT_EQ(cases, copied) << n.javaClass << "." << n.method << n.signature;
  }
}

// The library answers false with the vector empty, which bin2hex gives back
// as null: no result, nothing pending, no log line, and the next call is
// answered.
TEST(NativeHeapDeathTest, Bin2hexOfATextTheHeapCannotHoldGivesNullAndGoesOn) {
  if (const char* why = AddressSpaceCap::whyNotHere()) {
    GTEST_SKIP() << why;
  }
  EXPECT_EXIT(bin2hexOfATextTooBigForTheHeap(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
