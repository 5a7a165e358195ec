// The provider's natives (NativeSignatures) on the fakes, where they differ
// from the facade's: copies that the native heap refuses answered with an
// OutOfMemoryError and the VM going on, and servedCurves' text. Their verify
// and sign natives are tested with the facade's in verify_natives_test.cpp and
// sign_natives_test.cpp, their four key checks in key_validation_test.cpp.
#include <optional>
#include <string>
#include <vector>

#include "heap_watch.h"
#include "natives_list.h"
#include "test_support.h"

using fakecrypto::Op;
using fakejni::Action;
using fakejni::Fault;
using fakejni::Fn;

namespace {

using VerifyFn = jboolean (*)(JNIEnv*, jclass, jbyteArray, jbyteArray, jbyteArray, jbooleanArray);
using SignFn = jbyteArray (*)(JNIEnv*, jclass, jbyteArray, jbyteArray);

class ProviderNative : public NativeTest {
 protected:
  jbyteArray privateKey = bytes("privateKey", {0x30, 0x41, 0x02, 0x01, 0x7F});
};

// --- Copies that the native heap refuses: the argument of that copy, of every
// native, answered with an OutOfMemoryError that names the cause, nothing of
// the library called, the copies made before it wiped and freed, and the next
// call answered as usual.

// The heap refuses every nothrow block from this size on; the arguments other
// than the refused one stay far below it.
constexpr std::size_t kRefusedFrom = 512;

class RefusedHeap {
 public:
  RefusedHeap() { HeapWatch::refuseNothrowFrom(kRefusedFrom); }
  ~RefusedHeap() { HeapWatch::refuseNothrowFrom(0); }
  RefusedHeap(const RefusedHeap&) = delete;
  RefusedHeap& operator=(const RefusedHeap&) = delete;
};

struct Refusal {
  const char* name;
  int native;    // index into kRefusedNatives
  int argument;  // the reference argument whose copy is refused
};

// Runs one native with the given arguments (a verify native takes all four)
// and shows its result: "null", "false", "true" or "bytes".
struct RefusedNative {
  const char* name;
  std::string (*run)(JNIEnv* env, jbyteArray a, jbyteArray b, jbyteArray c, jbooleanArray rst);
  std::string answer;  // the result of a refused copy
};

template <VerifyFn fn>
std::string runVerify(JNIEnv* env, jbyteArray a, jbyteArray b, jbyteArray c, jbooleanArray rst) {
  return fn(env, nullptr, a, b, c, rst) == JNI_FALSE ? "false" : "true";
}
template <SignFn fn>
std::string runSign(JNIEnv* env, jbyteArray a, jbyteArray b, jbyteArray /*c*/,
                    jbooleanArray /*rst*/) {
  return fn(env, nullptr, a, b) == nullptr ? "null" : "bytes";
}
template <jboolean (*fn)(JNIEnv*, jclass, jbyteArray)>
std::string runCheck(JNIEnv* env, jbyteArray a, jbyteArray /*b*/, jbyteArray /*c*/,
                     jbooleanArray /*rst*/) {
  return fn(env, nullptr, a) == JNI_FALSE ? "false" : "true";
}

const RefusedNative kRefusedNatives[] = {
    {"ecdsaSignDigest",
     runSign<Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest>, "null"},
    {"ecdsaVerifyDigest",
     runVerify<Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest>, "false"},
    {"dsaSignDigest", runSign<Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest>,
     "null"},
    {"dsaVerifyDigest",
     runVerify<Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest>, "false"},
    {"isValidECPKCS8Bytes",
     runCheck<Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECPKCS8Bytes>, "false"},
    {"isValidECX509Bytes",
     runCheck<Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes>, "false"},
    {"isValidDSAPKCS8Bytes",
     runCheck<Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes>, "false"},
    {"isValidDSAX509Bytes",
     runCheck<Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAX509Bytes>, "false"},
};

// Every copied argument of every native that copies.
const Refusal kRefusals[] = {
    {"ecdsaSignDigest_digest", 0, 0},    {"ecdsaSignDigest_key", 0, 1},
    {"ecdsaVerifyDigest_digest", 1, 0},  {"ecdsaVerifyDigest_signature", 1, 1},
    {"ecdsaVerifyDigest_key", 1, 2},     {"dsaSignDigest_digest", 2, 0},
    {"dsaSignDigest_key", 2, 1},         {"dsaVerifyDigest_digest", 3, 0},
    {"dsaVerifyDigest_signature", 3, 1}, {"dsaVerifyDigest_key", 3, 2},
    {"isValidECPKCS8Bytes", 4, 0},       {"isValidECX509Bytes", 5, 0},
    {"isValidDSAPKCS8Bytes", 6, 0},      {"isValidDSAX509Bytes", 7, 0},
};

class RefusedCopy : public ProviderNative, public ::testing::WithParamInterface<Refusal> {
 protected:
  // Three small arguments but the refused one, and a holder.
  std::vector<jbyteArray> arguments() {
    std::vector<jbyteArray> out;
    for (int i = 0; i < 3; ++i) {
      const std::size_t size = i == GetParam().argument ? kRefusedFrom : 8;
      out.push_back(bytes("arg" + std::to_string(i), std::vector<jbyte>(size, 0x11)));
    }
    return out;
  }
  std::string run(const std::vector<jbyteArray>& a, jbooleanArray rst) {
    return kRefusedNatives[GetParam().native].run(env, a[0], a[1], a[2], rst);
  }
};

TEST_P(RefusedCopy, ThrowsOutOfMemoryErrorAndTheVmGoesOn) {
  const Refusal& c = GetParam();
  const std::vector<jbyteArray> a = arguments();
  jbooleanArray rst = booleans("rst", {JNI_TRUE});
  {
    const RefusedHeap refused;
    EXPECT_EQ(run(a, rst), kRefusedNatives[c.native].answer);
  }
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  const std::vector<std::string> calls = jniCalls();
  ASSERT_GE(calls.size(), 7u);
  // The refused copy asked for its length alone; the throw ends the native.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 7, calls.end()),
            (std::vector<std::string>{"EC", "GetArrayLength(arg" + std::to_string(c.argument) + ")",
                                      "EC", "EC", "FindClass(java/lang/OutOfMemoryError)", "EC",
                                      "ThrowNew(?,no native memory for a copy of the argument)"}));
  EXPECT_EQ(callsOf(Fn::GetByteArrayRegion).size(), static_cast<std::size_t>(c.argument));
  EXPECT_TRUE(lib.ops().empty()) << fakecrypto::describe(lib.ops());
  EXPECT_TRUE(log.lines().empty());
  // The caller handles the error; the next call with a heap that holds the
  // copies is answered in full.
  vm.clearPending();
  vm.clearTrace();
  EXPECT_NE(run(a, rst), kRefusedNatives[c.native].answer);
  EXPECT_FALSE(vm.pending());
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryCopy, RefusedCopy, ::testing::ValuesIn(kRefusals), ByName());

// One case per copied argument of every provider native that veilsmith.jar declares.
TEST(RefusedCopyCases, EveryCopiedArgumentOfEveryProviderNative) {
  for (const ListedNative& n : natives_list::kAll) {
    if (std::string(n.library) != "libveilsmith_provider_jni.so") continue;
    const std::size_t copied = parametersOfType(n.signature, "[B");
    std::size_t cases = 0;
    for (const Refusal& c : kRefusals) {
      if (std::string(kRefusedNatives[c.native].name) == n.method) ++cases;
    }
    EXPECT_EQ(cases, copied) << n.method << n.signature;
  }
}

// The throw itself under the faults the VM can give it: a class it cannot
// load or an exception it raises stays pending for the caller, and a broken
// answer ends the process.
struct ThrowFaultCase {
  const char* name;
  Fault fault;
  const char* pending;          // when the native returns
  const ExpectedLogLine* dies;  // or: the fatal line
};

const ThrowFaultCase kThrowFaults[] = {
    {"FindClassNullWithException", Fault::at(Fn::FindClass, 0, Action::NullWithException),
     "java/lang/OutOfMemoryError", nullptr},
    {"FindClassNullNoException", Fault::at(Fn::FindClass, 0, Action::NullNoException), nullptr,
     &expected_log::any::unexpectedReturn},
    {"FindClassPendingBefore", Fault::at(Fn::FindClass, 0, Action::PendBefore), nullptr,
     &expected_log::any::unexpectedException},
    {"FindClassRaising", Fault::at(Fn::FindClass, 0, Action::RaiseFromCall), nullptr,
     &expected_log::any::unexpectedException},
    // The fourth ExceptionCheck is ThrowNew's pre-check.
    {"PendingAtThrowNewsPreCheck", Fault::at(Fn::ExceptionCheck, 3, Action::PendBefore), nullptr,
     &expected_log::any::unexpectedException},
    // Once its pre-check has passed, ThrowNew's exception replaces any other.
    {"ThrowNewAfterAnotherBecamePending", Fault::at(Fn::ThrowNew, 0, Action::PendBefore),
     "java/lang/OutOfMemoryError", nullptr},
    {"ThrowNewRaisingAnother",
     Fault{std::nullopt, Fn::ThrowNew, 0, Action::RaiseFromCall, "java/lang/InternalError"},
     "java/lang/InternalError", nullptr},
};

class RefusedCopyThrowFaults : public ProviderNative,
                               public ::testing::WithParamInterface<ThrowFaultCase> {};

TEST_P(RefusedCopyThrowFaults, PendingForTheCallerOrTheFatalPath) {
  const ThrowFaultCase& c = GetParam();
  jbyteArray big = bytes("big", std::vector<jbyte>(kRefusedFrom, 0x22));
  vm.plan({c.fault});
  const RefusedHeap refused;
  if (c.dies != nullptr) {
    EXPECT_DEATH(Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest(
                     env, nullptr, big, privateKey),
                 dieOutput(*c.dies));
    return;
  }
  EXPECT_EQ(Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest(env, nullptr, big,
                                                                                privateKey),
            nullptr);
  EXPECT_EQ(vm.pendingClass(), c.pending);
  EXPECT_EQ(vm.faultsFired(), 1u);
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_TRUE(log.lines().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedCopyThrowFaults, ::testing::ValuesIn(kThrowFaults),
                         ByName());

// --- servedCurves

struct CurvesCase {
  const char* name;
  std::vector<VSECC::ServedCurve> curves;
  std::optional<std::u16string> text;  // none: null, and no JNI call
  std::size_t asked;                   // how many entries the native asked the library for
};

const CurvesCase kCurvesCases[] = {
    {"TwoCurves",
     {{"curveA", "P-1", "1.2.3.4", 224}, {"curveB", nullptr, "1.2.3.5.6", 521}},
     u"curveA P-1 1.2.3.4 224\ncurveB - 1.2.3.5.6 521\n",
     3},
    {"NoCurve", {}, u"", 1},
    // An entry the library cannot show in full withholds the whole list.
    {"SecondWithoutName",
     {{"curveA", "P-1", "1.2.3.4", 224}, {nullptr, nullptr, "1.2.3.5", 256}},
     std::nullopt,
     2},
    {"FirstWithoutOid", {{"curveA", "P-1", nullptr, 224}}, std::nullopt, 1},
};

class ServedCurvesOutcomes : public ProviderNative,
                             public ::testing::WithParamInterface<CurvesCase> {};

TEST_P(ServedCurvesOutcomes, OneLineACurveInTheLibrarysOrder) {
  const CurvesCase& c = GetParam();
  lib.script().servedCurves = c.curves;
  const jstring out =
      Java_com_quenvar_trovelis_provider_NativeSignatures_servedCurves(env, nullptr);
  ASSERT_EQ(out != nullptr, c.text.has_value());
  if (c.text) {
    EXPECT_EQ(vm.chars(out), *c.text);
    EXPECT_EQ(vm.trace().size(), 2u);
    EXPECT_EQ(vm.count(Fn::ExceptionCheck), 1u);
    EXPECT_EQ(vm.count(Fn::NewStringUTF), 1u);
  } else {
    EXPECT_TRUE(vm.trace().empty()) << fakejni::describe(vm.trace());
  }
  EXPECT_EQ(lib.ops(), std::vector<Op>(c.asked, Op::ServedCurve));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(vm.pending());
}

INSTANTIATE_TEST_SUITE_P(Cases, ServedCurvesOutcomes, ::testing::ValuesIn(kCurvesCases), ByName());

TEST_F(ProviderNative, ServedCurvesThatTheVmCannotHoldIsNullWithTheErrorPending) {
  vm.plan({Fault::at(Fn::NewStringUTF, 0, Action::NullWithException)});
  EXPECT_EQ(Java_com_quenvar_trovelis_provider_NativeSignatures_servedCurves(env, nullptr),
            nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace
