// The provider's natives (NativeSignatures) on the fakes: the two verify
// natives' answers and the two sign natives' signatures over a digest, each
// with its wiped copies, copies that the native heap refuses answered with an
// OutOfMemoryError and the VM going on, servedCurves' text, and no log line on
// any path that returns. Its four key checks are tested with the facade's in
// key_validation_test.cpp.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "heap_watch.h"
#include "natives_list.h"
#include "test_support.h"

using fakecrypto::Op;
using fakecrypto::Script;
using fakejni::Action;
using fakejni::Fault;
using fakejni::Fn;

namespace {

using VerifyFn = jboolean (*)(JNIEnv*, jclass, jbyteArray, jbyteArray, jbyteArray, jbooleanArray);
using SignFn = jbyteArray (*)(JNIEnv*, jclass, jbyteArray, jbyteArray);

// A verify native, the library calls it makes and the script that answers them.
struct VerifyNative {
  const char* name;
  VerifyFn fn;
  Op ctor, init, verify, dtor;
  bool Script::*initResult;
  bool Script::*verifyResult;
  bool Script::*holds;
};

const VerifyNative kVerifyNatives[] = {
    {"EcdsaVerifyDigest", &Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest,
     Op::ECPubCtor, Op::ECPubInit, Op::ECCVerifyDigest, Op::ECPubDtor, &Script::ecPubInit,
     &Script::eccVerifyResult, &Script::eccVerifyHolds},
    {"DsaVerifyDigest", &Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest,
     Op::DSACtor, Op::DSAInit, Op::DSAVerifyDigest, Op::DSADtor, &Script::dsaInit,
     &Script::verifyResult, &Script::verifyHolds},
};

struct SignNative {
  const char* name;
  SignFn fn;
  Op ctor, init, sign, dtor;
  bool Script::*initResult;
  bool Script::*signResult;
  std::vector<unsigned char> Script::*signature;
};

const SignNative kSignNatives[] = {
    {"EcdsaSignDigest", &Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest,
     Op::ECCCtor, Op::ECCInit, Op::ECCSignDigest, Op::ECCDtor, &Script::eccInit,
     &Script::signResult, &Script::signature},
    {"DsaSignDigest", &Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest,
     Op::DSAPrivCtor, Op::DSAPrivInit, Op::DSASignDigest, Op::DSAPrivDtor, &Script::dsaPrivInit,
     &Script::dsaSignResult, &Script::dsaSignature},
};

// Names a case of a native's table as Native_Case.
struct ByNativeAndName {
  template <typename N, typename C>
  std::string operator()(const ::testing::TestParamInfo<std::tuple<N, C>>& i) const {
    return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
  }
};

class ProviderNative : public NativeTest {
 protected:
  jbyteArray digest = bytes("digest", {1, 2, 3});
  jbyteArray sig = bytes("sig", {4, 5});
  jbyteArray publicKey = bytes("publicKey", {6, 7, 8, 9});
  jbyteArray privateKey = bytes("privateKey", {0x30, 0x41, 0x02, 0x01, 0x7F});
};

template <typename Case>
class VerifyTest : public ProviderNative,
                   public ::testing::WithParamInterface<std::tuple<VerifyNative, Case>> {
 protected:
  const VerifyNative& native() const { return std::get<0>(this->GetParam()); }
  const Case& param() const { return std::get<1>(this->GetParam()); }
  jboolean verify(jbyteArray d, jbyteArray s, jbyteArray k, jbooleanArray r) {
    return native().fn(env, nullptr, d, s, k, r);
  }
};

template <typename Case>
class SignTest : public ProviderNative,
                 public ::testing::WithParamInterface<std::tuple<SignNative, Case>> {
 protected:
  const SignNative& native() const { return std::get<0>(this->GetParam()); }
  const Case& param() const { return std::get<1>(this->GetParam()); }
  jbyteArray sign(jbyteArray d, jbyteArray k) { return native().fn(env, nullptr, d, k); }
};

// For the tests of one native without a table of cases.
struct Only {
  const char* name;
};
constexpr Only kOnly[] = {{"Only"}};

// --- The verify natives

struct VerifyNullCase {
  const char* name;
  bool digest, sig, key, rst;  // which are null
  bool pendingOnEntry;
};

using VerifyNullArgs = VerifyTest<VerifyNullCase>;

TEST_P(VerifyNullArgs, FalseWithNoCallNoLineAndRstUntouched) {
  const VerifyNullCase& c = param();
  jbooleanArray rst = booleans("rst", {JNI_TRUE, JNI_TRUE});
  if (c.pendingOnEntry) vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(verify(c.digest ? nullptr : digest, c.sig ? nullptr : sig, c.key ? nullptr : publicKey,
                   c.rst ? nullptr : rst),
            JNI_FALSE);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(vm.trace().empty()) << fakejni::describe(vm.trace());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_EQ(vm.booleans(rst), (std::vector<jboolean>{JNI_TRUE, JNI_TRUE}));
  EXPECT_EQ(vm.pending(), c.pendingOnEntry);
}

const VerifyNullCase kVerifyNullCases[] = {
    {"Digest", true, false, false, false, false},
    {"Signature", false, true, false, false, false},
    {"Key", false, false, true, false, false},
    {"Rst", false, false, false, true, false},
    {"All", true, true, true, true, false},
    {"KeyWithPending", false, false, true, false, true},
    {"RstWithPending", false, false, false, true, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, VerifyNullArgs,
                         ::testing::Combine(::testing::ValuesIn(kVerifyNatives),
                                            ::testing::ValuesIn(kVerifyNullCases)),
                         ByNativeAndName());

struct VerifyCase {
  const char* name;
  std::vector<jboolean> rstBefore;
  bool init, verifyResult, holds;
  jboolean result;
  std::vector<jboolean> rstAfter;
  std::vector<std::vector<jbyte>> writes;
};

using VerifyOutcomes = VerifyTest<VerifyCase>;

TEST_P(VerifyOutcomes, ResultSlotLibraryCallsWipeAndNoLine) {
  const VerifyNative& n = native();
  const VerifyCase& c = param();
  lib.script().*n.initResult = c.init;
  lib.script().*n.verifyResult = c.verifyResult;
  lib.script().*n.holds = c.holds;
  jbooleanArray rst = booleans("rst", c.rstBefore);
  EXPECT_EQ(verify(digest, sig, publicKey, rst), c.result);
  EXPECT_EQ(vm.booleans(rst), c.rstAfter);
  EXPECT_EQ(booleanWrites(), c.writes);
  const std::vector<Op> expectedOps = c.init ? std::vector<Op>{n.ctor, n.init, n.verify, n.dtor}
                                             : std::vector<Op>{n.ctor, n.init, n.dtor};
  EXPECT_EQ(lib.ops(), expectedOps) << fakecrypto::describe(lib.ops());
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(vm.pending());
  EXPECT_EQ(vm.objectsMadeByNative(), 0u);
  // Every copy is zero when its storage goes back to the heap.
  EXPECT_EQ(HeapWatch::state(lib.only(n.init).watch), HeapWatch::State::FreedWiped);
}

const VerifyCase kVerifyCases[] = {
    {"Holds", {0}, true, true, true, JNI_TRUE, {1}, {kFalse, kTrue}},
    {"DoesNotHoldOverTrue", {1}, true, true, false, JNI_TRUE, {0}, {kFalse, kFalse}},
    {"VerifyFailed", {1}, true, false, false, JNI_FALSE, {0}, {kFalse, kFalse}},
    // A flag left set by a verification that was not carried out is no verdict.
    {"VerifyFailedWithTheFlagSet", {1}, true, false, true, JNI_FALSE, {0}, {kFalse, kFalse}},
    {"InitFailedLongRst", {1, 1, 1}, false, true, true, JNI_FALSE, {0, 1, 1}, {kFalse}},
    {"HoldsLongRstOnlyElementZero",
     {0, 1, 0},
     true,
     true,
     true,
     JNI_TRUE,
     {1, 1, 0},
     {kFalse, kTrue}},
};
INSTANTIATE_TEST_SUITE_P(Cases, VerifyOutcomes,
                         ::testing::Combine(::testing::ValuesIn(kVerifyNatives),
                                            ::testing::ValuesIn(kVerifyCases)),
                         ByNativeAndName());

using VerifyNative1 = VerifyTest<Only>;

TEST_P(VerifyNative1, EmptyRstIsRejectedAfterItsLengthAlone) {
  jbooleanArray rst = booleans("rst", {});
  EXPECT_EQ(verify(digest, sig, publicKey, rst), JNI_FALSE);
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC", "GetArrayLength(rst)", "EC"}));
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_P(VerifyNative1, TraceOfAHoldingSignature) {
  jbooleanArray rst = booleans("rst", {0});
  ASSERT_EQ(verify(digest, sig, publicKey, rst), JNI_TRUE);
  EXPECT_EQ(jniCalls(), holdingVerifyTrace("digest", 3, "sig", 2, "publicKey", 4));
}

// The library reads the very storage that the region copies filled, with the
// public key object it initialised and a flag that is false on entry.
TEST_P(VerifyNative1, VerifyGetsTheCopiesWithTheirLengths) {
  jbooleanArray rst = booleans("rst", {0});
  ASSERT_EQ(verify(digest, sig, publicKey, rst), JNI_TRUE);
  expectLibraryGotCopies(native().init, native().verify, {1, 2, 3},
                         std::vector<unsigned char>{4, 5}, {6, 7, 8, 9});
}

TEST_P(VerifyNative1, VerifyOfZeroLengthInputsGetsNonNullPointers) {
  jbooleanArray rst = booleans("rst", {1});
  lib.script().*native().holds = false;
  EXPECT_EQ(verify(bytes("d0", {}), bytes("s0", {}), bytes("k0", {}), rst), JNI_TRUE);
  EXPECT_EQ(vm.booleans(rst), (std::vector<jboolean>{0}));
  expectZeroLengthsReachedTheLibrary(native().init, native().verify, true);
}

INSTANTIATE_TEST_SUITE_P(Natives, VerifyNative1,
                         ::testing::Combine(::testing::ValuesIn(kVerifyNatives),
                                            ::testing::ValuesIn(kOnly)),
                         ByNativeAndName());

// --- The sign natives

struct SignNullCase {
  const char* name;
  bool digest, key, pendingOnEntry;
};

using SignNullArgs = SignTest<SignNullCase>;

TEST_P(SignNullArgs, NullWithNoCallAndNoLine) {
  const SignNullCase& c = param();
  if (c.pendingOnEntry) vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(sign(c.digest ? nullptr : digest, c.key ? nullptr : privateKey), nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(vm.trace().empty()) << fakejni::describe(vm.trace());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_EQ(vm.pending(), c.pendingOnEntry);
}

const SignNullCase kSignNullCases[] = {
    {"Digest", true, false, false},
    {"Key", false, true, false},
    {"Both", true, true, false},
    {"KeyWithPending", false, true, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, SignNullArgs,
                         ::testing::Combine(::testing::ValuesIn(kSignNatives),
                                            ::testing::ValuesIn(kSignNullCases)),
                         ByNativeAndName());

struct SignCase {
  const char* name;
  bool init, signResult;
  std::vector<unsigned char> signature;
  bool nullResult;
  bool signs;  // whether the library is asked to sign
};

const SignCase kSignCases[] = {
    {"Signed", true, true, {0x30, 0x02, 0x00, 0xFF}, false, true},
    {"SignedEmpty", true, true, {}, false, true},
    {"InitFailed", false, true, {1}, true, false},
    {"SignFailedLeavingBytes", true, false, {9, 9}, true, true},
};

using SignOutcomes = SignTest<SignCase>;

TEST_P(SignOutcomes, ResultTraceLibraryCallsWipeAndNoLine) {
  const SignNative& n = native();
  const SignCase& c = param();
  lib.script().*n.initResult = c.init;
  lib.script().*n.signResult = c.signResult;
  lib.script().*n.signature = c.signature;
  const jbyteArray out = sign(digest, privateKey);
  EXPECT_EQ(out == nullptr, c.nullResult);
  expectSignTrace(out, c.signature, "digest", 3, "privateKey", 5);
  const std::vector<Op> expectedOps = c.signs ? std::vector<Op>{n.ctor, n.init, n.sign, n.dtor}
                                              : std::vector<Op>{n.ctor, n.init, n.dtor};
  EXPECT_EQ(lib.ops(), expectedOps) << fakecrypto::describe(lib.ops());
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(vm.pending());
  // The private key copy is zero when its storage goes back to the heap.
  EXPECT_EQ(HeapWatch::stateName(HeapWatch::state(lib.only(n.init).watch)),
            std::string("FreedWiped"));
}

INSTANTIATE_TEST_SUITE_P(Cases, SignOutcomes,
                         ::testing::Combine(::testing::ValuesIn(kSignNatives),
                                            ::testing::ValuesIn(kSignCases)),
                         ByNativeAndName());

using SignNative1 = SignTest<Only>;

TEST_P(SignNative1, SignGetsTheCopiesAndAnEmptyOutputVector) {
  ASSERT_NE(sign(digest, privateKey), nullptr);
  expectLibraryGotCopies(native().init, native().sign, {1, 2, 3}, std::nullopt,
                         {0x30, 0x41, 0x02, 0x01, 0x7F});
}

TEST_P(SignNative1, SignOfZeroLengthInputsGetsNonNullPointers) {
  ASSERT_NE(sign(bytes("d0", {}), bytes("k0", {})), nullptr);
  expectZeroLengthsReachedTheLibrary(native().init, native().sign, false);
}

TEST_P(SignNative1, SignResultNullWithoutExceptionDies) {
  vm.plan({Fault::at(Fn::NewByteArray, 0, Action::NullNoException)});
  EXPECT_DEATH(sign(digest, privateKey), dieOutput(expected_log::any::unexpectedReturn));
}

INSTANTIATE_TEST_SUITE_P(Natives, SignNative1,
                         ::testing::Combine(::testing::ValuesIn(kSignNatives),
                                            ::testing::ValuesIn(kOnly)),
                         ByNativeAndName());

struct AllocCase {
  const char* name;
  Action action;
};

using SignAllocation = SignTest<AllocCase>;

TEST_P(SignAllocation, FailureGivesNullWithTheExceptionPendingKeyGoneAndWiped) {
  const SignNative& n = native();
  vm.plan({Fault::at(Fn::NewByteArray, 0, param().action)});
  EXPECT_EQ(sign(digest, privateKey), nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  EXPECT_EQ(vm.count(Fn::SetByteArrayRegion), 0u);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(lib.ops(), (std::vector<Op>{n.ctor, n.init, n.sign, n.dtor}));
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_EQ(HeapWatch::state(lib.only(n.init).watch), HeapWatch::State::FreedWiped);
}

const AllocCase kAllocCases[] = {
    {"NullWithException", Action::NullWithException},
    {"ArrayWithException", Action::RaiseFromCall},
};
INSTANTIATE_TEST_SUITE_P(Cases, SignAllocation,
                         ::testing::Combine(::testing::ValuesIn(kSignNatives),
                                            ::testing::ValuesIn(kAllocCases)),
                         ByNativeAndName());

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

// --- The fatal path: an exception pending when a native with every argument
// is entered, or a broken expectation on its way, ends the process before the
// library has the last word.

struct FatalCase {
  const char* name;
  std::optional<Fault> fault;  // none: an exception pending on entry
  const ExpectedLogLine* line;
};

const FatalCase kVerifyFatalCases[] = {
    {"PendingOnEntry", std::nullopt, &expected_log::any::unexpectedException},
    {"NegativeRstLength", Fault::at(Fn::GetArrayLength, 0, Action::NegativeLength),
     &expected_log::any::unexpectedReturn},
    {"RaisedByFirstWrite", Fault::at(Fn::SetBooleanArrayRegion, 0, Action::RaiseFromCall),
     &expected_log::any::unexpectedException},
};

const FatalCase kSignFatalCases[] = {
    {"PendingOnEntry", std::nullopt, &expected_log::any::unexpectedException},
    {"NegativeKeyLength", Fault::at(Fn::GetArrayLength, 1, Action::NegativeLength),
     &expected_log::any::unexpectedReturn},
};

void arrange(fakejni::FakeVM& vm, const FatalCase& c) {
  if (c.fault) {
    vm.plan({*c.fault});
  } else {
    vm.throwNew("java/lang/IllegalStateException");
  }
}

using VerifyFatal = VerifyTest<FatalCase>;

TEST_P(VerifyFatal, EndsThroughXassertDie) {
  jbooleanArray rst = booleans("rst", {0});
  arrange(vm, param());
  EXPECT_DEATH(verify(digest, sig, publicKey, rst), dieOutput(*param().line));
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyFatal,
                         ::testing::Combine(::testing::ValuesIn(kVerifyNatives),
                                            ::testing::ValuesIn(kVerifyFatalCases)),
                         ByNativeAndName());

using SignFatal = SignTest<FatalCase>;

TEST_P(SignFatal, EndsThroughXassertDie) {
  arrange(vm, param());
  EXPECT_DEATH(sign(digest, privateKey), dieOutput(*param().line));
}

INSTANTIATE_TEST_SUITE_P(Cases, SignFatal,
                         ::testing::Combine(::testing::ValuesIn(kSignNatives),
                                            ::testing::ValuesIn(kSignFatalCases)),
                         ByNativeAndName());

}  // namespace
