// The provider's natives (NativeSignatures) on the fakes: ecdsaVerifyNative's
// two answers, dsaSignNative's signature and its wiped key copy, the two key
// checks, and no log line on any path that returns.
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

using fakecrypto::Op;
using fakejni::Action;
using fakejni::Fault;
using fakejni::Fn;

namespace {

class ProviderNative : public NativeTest {
 public:
  // Each native once with every argument, for the fatal cases' table.
  void verifyAll() { verify(data, sig, ecKey, booleans("rst", {0})); }
  void signAll() { sign(data, dsaKey); }
  void checkEc() {
    Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes(env, nullptr, ecKey);
  }
  void checkDsa() {
    Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes(env, nullptr, dsaKey);
  }

 protected:
  jbyteArray data = bytes("data", {1, 2, 3});
  jbyteArray sig = bytes("sig", {4, 5});
  jbyteArray ecKey = bytes("ecKey", {6, 7, 8, 9});
  jbyteArray dsaKey = bytes("dsaKey", {0x30, 0x41, 0x02, 0x01, 0x7F});

  jboolean verify(jbyteArray d, jbyteArray s, jbyteArray k, jbooleanArray r) {
    return Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyNative(env, nullptr, d, s,
                                                                                 k, r);
  }
  jbyteArray sign(jbyteArray d, jbyteArray k) {
    return Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignNative(env, nullptr, d, k);
  }
  // The values that each SetBooleanArrayRegion wrote, in order.
  std::vector<std::vector<jbyte>> writes() const {
    std::vector<std::vector<jbyte>> out;
    for (const fakejni::Call& c : callsOf(Fn::SetBooleanArrayRegion)) out.push_back(c.data);
    return out;
  }
};

// --- ecdsaVerifyNative

struct VerifyNullCase {
  const char* name;
  bool data, sig, key, rst;  // which are null
  bool pendingOnEntry;
};

class EcdsaVerifyNullArgs : public ProviderNative,
                            public ::testing::WithParamInterface<VerifyNullCase> {};

TEST_P(EcdsaVerifyNullArgs, FalseWithNoCallNoLineAndRstUntouched) {
  const VerifyNullCase& c = GetParam();
  jbooleanArray rst = booleans("rst", {JNI_TRUE, JNI_TRUE});
  if (c.pendingOnEntry) vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(verify(c.data ? nullptr : data, c.sig ? nullptr : sig, c.key ? nullptr : ecKey,
                   c.rst ? nullptr : rst),
            JNI_FALSE);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(vm.trace().empty()) << fakejni::describe(vm.trace());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_EQ(vm.booleans(rst), (std::vector<jboolean>{JNI_TRUE, JNI_TRUE}));
  EXPECT_EQ(vm.pending(), c.pendingOnEntry);
}

const VerifyNullCase kVerifyNullCases[] = {
    {"Data", true, false, false, false, false},
    {"Signature", false, true, false, false, false},
    {"Key", false, false, true, false, false},
    {"Rst", false, false, false, true, false},
    {"All", true, true, true, true, false},
    {"KeyWithPending", false, false, true, false, true},
    {"RstWithPending", false, false, false, true, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, EcdsaVerifyNullArgs, ::testing::ValuesIn(kVerifyNullCases),
                         ByName());

struct VerifyCase {
  const char* name;
  std::vector<jboolean> rstBefore;
  bool init, verifyResult, holds;
  jboolean result;
  std::vector<jboolean> rstAfter;
  std::vector<std::vector<jbyte>> writes;
};

class EcdsaVerifyOutcomes : public ProviderNative,
                            public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(EcdsaVerifyOutcomes, ResultSlotLibraryCallsAndNoLine) {
  const VerifyCase& c = GetParam();
  lib.script().ecPubInit = c.init;
  lib.script().eccVerifyResult = c.verifyResult;
  lib.script().eccVerifyHolds = c.holds;
  jbooleanArray rst = booleans("rst", c.rstBefore);
  EXPECT_EQ(verify(data, sig, ecKey, rst), c.result);
  EXPECT_EQ(vm.booleans(rst), c.rstAfter);
  EXPECT_EQ(writes(), c.writes);
  const std::vector<Op> expectedOps =
      c.init ? std::vector<Op>{Op::ECPubCtor, Op::ECPubInit, Op::ECCVerify, Op::ECPubDtor}
             : std::vector<Op>{Op::ECPubCtor, Op::ECPubInit, Op::ECPubDtor};
  EXPECT_EQ(lib.ops(), expectedOps) << fakecrypto::describe(lib.ops());
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(vm.pending());
  EXPECT_EQ(vm.objectsMadeByNative(), 0u);
}

const std::vector<jbyte> kFalse{0};
const std::vector<jbyte> kTrue{1};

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
INSTANTIATE_TEST_SUITE_P(Cases, EcdsaVerifyOutcomes, ::testing::ValuesIn(kVerifyCases), ByName());

TEST_F(ProviderNative, EmptyRstIsRejectedAfterItsLengthAlone) {
  jbooleanArray rst = booleans("rst", {});
  EXPECT_EQ(verify(data, sig, ecKey, rst), JNI_FALSE);
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC", "GetArrayLength(rst)", "EC"}));
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ProviderNative, TraceOfAHoldingEcdsaSignature) {
  jbooleanArray rst = booleans("rst", {0});
  ASSERT_EQ(verify(data, sig, ecKey, rst), JNI_TRUE);
  EXPECT_EQ(
      jniCalls(),
      concat({{"EC", "GetArrayLength(rst)", "EC", "EC", "SetBooleanArrayRegion(rst,0,1)", "EC"},
              copyIn("data", 3),
              copyIn("sig", 2),
              copyIn("ecKey", 4),
              {"EC", "SetBooleanArrayRegion(rst,0,1)", "EC"}}));
}

// The library reads the very storage that the region copies filled, with the
// public key object it initialised and a flag that is false on entry.
TEST_F(ProviderNative, VerifyGetsTheCopiesWithTheirLengths) {
  jbooleanArray rst = booleans("rst", {0});
  ASSERT_EQ(verify(data, sig, ecKey, rst), JNI_TRUE);
  const auto regions = callsOf(Fn::GetByteArrayRegion);
  ASSERT_EQ(regions.size(), 3u);
  const fakecrypto::Call init = lib.only(Op::ECPubInit);
  EXPECT_EQ(init.ptr, regions[2].buf);
  EXPECT_EQ(init.bytes, (std::vector<unsigned char>{6, 7, 8, 9}));
  const fakecrypto::Call v = lib.only(Op::ECCVerify);
  EXPECT_EQ(v.object, init.object);
  EXPECT_TRUE(v.keyReady);
  EXPECT_EQ(v.ptr, regions[0].buf);
  EXPECT_EQ(v.bytes, (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_EQ(v.ptr2, regions[1].buf);
  EXPECT_EQ(v.bytes2, (std::vector<unsigned char>{4, 5}));
  EXPECT_TRUE(v.outEmptyOnEntry) << "the flag must be false on entry";
}

TEST_F(ProviderNative, VerifyOfZeroLengthInputsGetsNonNullPointers) {
  jbooleanArray rst = booleans("rst", {1});
  lib.script().eccVerifyHolds = false;
  EXPECT_EQ(verify(bytes("d0", {}), bytes("s0", {}), bytes("k0", {}), rst), JNI_TRUE);
  EXPECT_EQ(vm.booleans(rst), (std::vector<jboolean>{0}));
  const fakecrypto::Call init = lib.only(Op::ECPubInit);
  EXPECT_EQ(init.len, 0u);
  EXPECT_NE(init.ptr, nullptr);
  const fakecrypto::Call v = lib.only(Op::ECCVerify);
  EXPECT_EQ(v.len, 0u);
  EXPECT_NE(v.ptr, nullptr);
  EXPECT_EQ(v.len2, 0u);
  EXPECT_NE(v.ptr2, nullptr);
}

// --- dsaSignNative

struct SignNullCase {
  const char* name;
  bool data, key, pendingOnEntry;
};

class DsaSignNullArgs : public ProviderNative,
                        public ::testing::WithParamInterface<SignNullCase> {};

TEST_P(DsaSignNullArgs, NullWithNoCallAndNoLine) {
  const SignNullCase& c = GetParam();
  if (c.pendingOnEntry) vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(sign(c.data ? nullptr : data, c.key ? nullptr : dsaKey), nullptr);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(vm.trace().empty()) << fakejni::describe(vm.trace());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_EQ(vm.pending(), c.pendingOnEntry);
}

INSTANTIATE_TEST_SUITE_P(Cases, DsaSignNullArgs,
                         ::testing::Values(SignNullCase{"Data", true, false, false},
                                           SignNullCase{"Key", false, true, false},
                                           SignNullCase{"Both", true, true, false},
                                           SignNullCase{"KeyWithPending", false, true, true}),
                         ByName());

struct SignCase {
  const char* name;
  bool init, signResult;
  std::vector<unsigned char> signature;
  bool nullResult;
  std::vector<Op> ops;
};

const std::vector<Op> kSignAll{Op::DSAPrivCtor, Op::DSAPrivInit, Op::DSASign, Op::DSAPrivDtor};
const std::vector<Op> kSignNoSign{Op::DSAPrivCtor, Op::DSAPrivInit, Op::DSAPrivDtor};

const SignCase kSignCases[] = {
    {"Signed", true, true, {0x30, 0x02, 0x00, 0xFF}, false, kSignAll},
    {"SignedEmpty", true, true, {}, false, kSignAll},
    {"InitFailed", false, true, {1}, true, kSignNoSign},
    {"SignFailedLeavingBytes", true, false, {9, 9}, true, kSignAll},
};

class DsaSignOutcomes : public ProviderNative, public ::testing::WithParamInterface<SignCase> {};

TEST_P(DsaSignOutcomes, ResultTraceLibraryCallsWipeAndNoLine) {
  const SignCase& c = GetParam();
  lib.script().dsaPrivInit = c.init;
  lib.script().dsaSignResult = c.signResult;
  lib.script().dsaSignature = c.signature;
  const jbyteArray out = sign(data, dsaKey);
  EXPECT_EQ(out == nullptr, c.nullResult);
  if (out != nullptr) {
    EXPECT_EQ(vm.bytes(out), toJbytes(c.signature));
    names[out] = "?";
    EXPECT_EQ(jniCalls(),
              concat({copyIn("data", 3), copyIn("dsaKey", 5), copyOut(c.signature.size())}));
  } else {
    EXPECT_EQ(jniCalls(), concat({copyIn("data", 3), copyIn("dsaKey", 5)}));
    EXPECT_EQ(vm.objectsMadeByNative(), 0u);
  }
  EXPECT_EQ(lib.ops(), c.ops) << fakecrypto::describe(lib.ops());
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(vm.pending());
  // The private key copy is zero when its storage goes back to the heap.
  EXPECT_EQ(HeapWatch::stateName(HeapWatch::state(lib.only(Op::DSAPrivInit).watch)),
            std::string("FreedWiped"));
}

INSTANTIATE_TEST_SUITE_P(Cases, DsaSignOutcomes, ::testing::ValuesIn(kSignCases), ByName());

TEST_F(ProviderNative, SignGetsTheCopiesAndAnEmptyOutputVector) {
  ASSERT_NE(sign(data, dsaKey), nullptr);
  const auto regions = callsOf(Fn::GetByteArrayRegion);
  ASSERT_EQ(regions.size(), 2u);
  const fakecrypto::Call init = lib.only(Op::DSAPrivInit);
  EXPECT_EQ(init.ptr, regions[1].buf);
  EXPECT_EQ(init.bytes, (std::vector<unsigned char>{0x30, 0x41, 0x02, 0x01, 0x7F}));
  const fakecrypto::Call s = lib.only(Op::DSASign);
  EXPECT_EQ(s.object, init.object);
  EXPECT_TRUE(s.keyReady);
  EXPECT_EQ(s.ptr, regions[0].buf);
  EXPECT_EQ(s.bytes, (std::vector<unsigned char>{1, 2, 3}));
  EXPECT_TRUE(s.outEmptyOnEntry);
}

TEST_F(ProviderNative, SignOfZeroLengthInputsGetsNonNullPointers) {
  ASSERT_NE(sign(bytes("d0", {}), bytes("k0", {})), nullptr);
  EXPECT_EQ(lib.only(Op::DSAPrivInit).len, 0u);
  EXPECT_NE(lib.only(Op::DSAPrivInit).ptr, nullptr);
  EXPECT_EQ(lib.only(Op::DSASign).len, 0u);
  EXPECT_NE(lib.only(Op::DSASign).ptr, nullptr);
}

struct AllocCase {
  const char* name;
  Action action;
};

class DsaSignAllocation : public ProviderNative, public ::testing::WithParamInterface<AllocCase> {};

TEST_P(DsaSignAllocation, FailureGivesNullWithTheExceptionPendingKeyGoneAndWiped) {
  vm.plan({Fault::at(Fn::NewByteArray, 0, GetParam().action)});
  EXPECT_EQ(sign(data, dsaKey), nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  EXPECT_EQ(vm.count(Fn::SetByteArrayRegion), 0u);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(lib.ops(), kSignAll);
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_EQ(HeapWatch::state(lib.only(Op::DSAPrivInit).watch), HeapWatch::State::FreedWiped);
}

INSTANTIATE_TEST_SUITE_P(Cases, DsaSignAllocation,
                         ::testing::Values(AllocCase{"NullWithException",
                                                     Action::NullWithException},
                                           AllocCase{"ArrayWithException", Action::RaiseFromCall}),
                         ByName());

TEST_F(ProviderNative, SignResultNullWithoutExceptionDies) {
  vm.plan({Fault::at(Fn::NewByteArray, 0, Action::NullNoException)});
  EXPECT_DEATH(sign(data, dsaKey), dieOutput(expected_log::any::unexpectedReturn));
}

// --- isValidECX509Bytes and isValidDSAPKCS8Bytes

struct Check {
  const char* name;
  jboolean (*native)(JNIEnv*, jclass, jbyteArray);
  Op ctor, init, dtor;
  bool fakecrypto::Script::*verdict;
};

const Check kChecks[] = {
    {"ECX509", &Java_com_quenvar_trovelis_provider_NativeSignatures_isValidECX509Bytes,
     Op::ECPubCtor, Op::ECPubInit, Op::ECPubDtor, &fakecrypto::Script::ecPubInit},
    {"DSAPKCS8", &Java_com_quenvar_trovelis_provider_NativeSignatures_isValidDSAPKCS8Bytes,
     Op::DSAPrivCtor, Op::DSAPrivInit, Op::DSAPrivDtor, &fakecrypto::Script::dsaPrivInit},
};

class ProviderKeyCheck : public NativeTest, public ::testing::WithParamInterface<Check> {
 protected:
  jboolean run(jbyteArray a) { return GetParam().native(env, nullptr, a); }
};

TEST_P(ProviderKeyCheck, NullIsFalseWithNoCallAndNoLine) {
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(run(nullptr), JNI_FALSE);
  EXPECT_TRUE(vm.trace().empty());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(vm.pending());
}

// The verdict is the initialiser's alone, from its own key class, and the copy
// is zero when it goes back to the heap on either answer.
TEST_P(ProviderKeyCheck, VerdictIsTheInitialisersAndTheCopyIsWiped) {
  const Check& c = GetParam();
  for (bool verdict : {true, false}) {
    fakecrypto::reset();
    vm.clearTrace();
    lib.script().*c.verdict = verdict;
    EXPECT_EQ(run(bytes("key", {1, 2, 3})), verdict ? JNI_TRUE : JNI_FALSE);
    EXPECT_EQ(lib.ops(), (std::vector<Op>{c.ctor, c.init, c.dtor}))
        << fakecrypto::describe(lib.ops());
    EXPECT_EQ(jniCalls(), copyIn("key", 3));
    const fakecrypto::Call init = lib.only(c.init);
    EXPECT_EQ(init.ptr, callsOf(Fn::GetByteArrayRegion).at(0).buf);
    EXPECT_EQ(init.bytes, (std::vector<unsigned char>{1, 2, 3}));
    EXPECT_EQ(HeapWatch::state(init.watch), HeapWatch::State::FreedWiped);
    EXPECT_EQ(fakecrypto::liveKeys(), 0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(vm.pending());
  }
}

TEST_P(ProviderKeyCheck, ZeroLengthArrayReachesTheInitialiser) {
  EXPECT_EQ(run(bytes("key", {})), JNI_TRUE);
  const fakecrypto::Call init = lib.only(GetParam().init);
  EXPECT_EQ(init.len, 0u);
  EXPECT_NE(init.ptr, nullptr);
  EXPECT_EQ(jniCalls(), copyIn("key", 0));
}

INSTANTIATE_TEST_SUITE_P(Natives, ProviderKeyCheck, ::testing::ValuesIn(kChecks), ByName());

// --- The fatal path: an exception pending when a native with every argument
// is entered, or a broken expectation on its way, ends the process before the
// library has the last word.

struct FatalCase {
  const char* name;
  void (ProviderNative::*run)();
  std::optional<Fault> fault;  // none: an exception pending on entry
  const ExpectedLogLine* line;
};

const FatalCase kFatalCases[] = {
    {"VerifyPendingOnEntry", &ProviderNative::verifyAll, std::nullopt,
     &expected_log::any::unexpectedException},
    {"VerifyNegativeRstLength", &ProviderNative::verifyAll,
     Fault::at(Fn::GetArrayLength, 0, Action::NegativeLength),
     &expected_log::any::unexpectedReturn},
    {"VerifyRaisedByFirstWrite", &ProviderNative::verifyAll,
     Fault::at(Fn::SetBooleanArrayRegion, 0, Action::RaiseFromCall),
     &expected_log::any::unexpectedException},
    {"SignPendingOnEntry", &ProviderNative::signAll, std::nullopt,
     &expected_log::any::unexpectedException},
    {"SignNegativeKeyLength", &ProviderNative::signAll,
     Fault::at(Fn::GetArrayLength, 1, Action::NegativeLength),
     &expected_log::any::unexpectedReturn},
    {"ECCheckPendingOnEntry", &ProviderNative::checkEc, std::nullopt,
     &expected_log::any::unexpectedException},
    {"DSACheckPendingOnEntry", &ProviderNative::checkDsa, std::nullopt,
     &expected_log::any::unexpectedException},
};

class ProviderNativeFatal : public ProviderNative,
                            public ::testing::WithParamInterface<FatalCase> {};

TEST_P(ProviderNativeFatal, EndsThroughXassertDie) {
  const FatalCase& c = GetParam();
  if (c.fault) {
    vm.plan({*c.fault});
  } else {
    vm.throwNew("java/lang/IllegalStateException");
  }
  EXPECT_DEATH((this->*c.run)(), dieOutput(*c.line));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProviderNativeFatal, ::testing::ValuesIn(kFatalCases), ByName());

}  // namespace
