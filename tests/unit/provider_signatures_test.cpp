// The provider's natives (NativeSignatures) on the fakes: ecdsaVerifyNative's
// two answers, dsaSignNative's signature and its wiped key copy, servedCurves'
// text, and no log line on any path that returns. Its two key checks are tested with the
// facade's in key_validation_test.cpp.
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
  EXPECT_EQ(booleanWrites(), c.writes);
  const std::vector<Op> expectedOps =
      c.init ? std::vector<Op>{Op::ECPubCtor, Op::ECPubInit, Op::ECCVerify, Op::ECPubDtor}
             : std::vector<Op>{Op::ECPubCtor, Op::ECPubInit, Op::ECPubDtor};
  EXPECT_EQ(lib.ops(), expectedOps) << fakecrypto::describe(lib.ops());
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(vm.pending());
  EXPECT_EQ(vm.objectsMadeByNative(), 0u);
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
  EXPECT_EQ(jniCalls(), holdingVerifyTrace("data", 3, "sig", 2, "ecKey", 4));
}

// The library reads the very storage that the region copies filled, with the
// public key object it initialised and a flag that is false on entry.
TEST_F(ProviderNative, VerifyGetsTheCopiesWithTheirLengths) {
  jbooleanArray rst = booleans("rst", {0});
  ASSERT_EQ(verify(data, sig, ecKey, rst), JNI_TRUE);
  expectLibraryGotCopies(Op::ECPubInit, Op::ECCVerify, {1, 2, 3}, std::vector<unsigned char>{4, 5},
                         {6, 7, 8, 9});
}

TEST_F(ProviderNative, VerifyOfZeroLengthInputsGetsNonNullPointers) {
  jbooleanArray rst = booleans("rst", {1});
  lib.script().eccVerifyHolds = false;
  EXPECT_EQ(verify(bytes("d0", {}), bytes("s0", {}), bytes("k0", {}), rst), JNI_TRUE);
  EXPECT_EQ(vm.booleans(rst), (std::vector<jboolean>{0}));
  expectZeroLengthsReachedTheLibrary(Op::ECPubInit, Op::ECCVerify, true);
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
  expectSignTrace(out, c.signature, "data", 3, "dsaKey", 5);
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
  expectLibraryGotCopies(Op::DSAPrivInit, Op::DSASign, {1, 2, 3}, std::nullopt,
                         {0x30, 0x41, 0x02, 0x01, 0x7F});
}

TEST_F(ProviderNative, SignOfZeroLengthInputsGetsNonNullPointers) {
  ASSERT_NE(sign(bytes("d0", {}), bytes("k0", {})), nullptr);
  expectZeroLengthsReachedTheLibrary(Op::DSAPrivInit, Op::DSASign, false);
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
