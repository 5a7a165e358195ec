// dsaVerifyNative on the fakes: argument tests, the two answers (result and
// j_rst[0]), log lines, the library's call order and the JNI trace.
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

using fakecrypto::Op;
using fakejni::Fn;

namespace {

const ExpectedLogLine& kNullInput = expected_log::dsaVerifyNative::nullInput;
const ExpectedLogLine& kNoResultSlot = expected_log::dsaVerifyNative::noResultSlot;
const ExpectedLogLine& kInitFailed = expected_log::dsaVerifyNative::initFailed;
const ExpectedLogLine& kVerifyFailed = expected_log::dsaVerifyNative::verifyFailed;

class DsaVerify : public NativeTest {
 protected:
  jbyteArray data = bytes("data", {1, 2, 3});
  jbyteArray sig = bytes("sig", {4, 5});
  jbyteArray key = bytes("key", {6, 7, 8, 9});

  jboolean verify(jbyteArray d, jbyteArray s, jbyteArray k, jbooleanArray r) {
    return Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative(env, nullptr, d, s, k,
                                                                            r);
  }
};

struct NullCase {
  const char* name;
  bool data, sig, key, rst;  // which are null
  ExpectedLogLine line;
  bool pendingOnEntry;
};

class DsaVerifyNullArgs : public DsaVerify, public ::testing::WithParamInterface<NullCase> {};

TEST_P(DsaVerifyNullArgs, OneLineFalseAndNoCallAtAll) {
  const NullCase& c = GetParam();
  jbooleanArray rst = booleans("rst", {JNI_TRUE, JNI_TRUE});
  if (c.pendingOnEntry) vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(verify(c.data ? nullptr : data, c.sig ? nullptr : sig, c.key ? nullptr : key,
                   c.rst ? nullptr : rst),
            JNI_FALSE);
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{logged(c.line)}));
  EXPECT_TRUE(vm.trace().empty()) << fakejni::describe(vm.trace());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_EQ(vm.booleans(rst), (std::vector<jboolean>{JNI_TRUE, JNI_TRUE}));
  EXPECT_EQ(vm.pending(), c.pendingOnEntry);
}

NullCase nullCases[] = {
    {"Data", true, false, false, false, kNullInput, false},
    {"Signature", false, true, false, false, kNullInput, false},
    {"Key", false, false, true, false, kNullInput, false},
    {"AllInputs", true, true, true, false, kNullInput, false},
    {"InputAndRst", false, true, false, true, kNullInput, false},
    {"Rst", false, false, false, true, kNoResultSlot, false},
    {"SignatureWithPending", false, true, false, false, kNullInput, true},
    {"RstWithPending", false, false, false, true, kNoResultSlot, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, DsaVerifyNullArgs, ::testing::ValuesIn(nullCases), ByName());

struct OutcomeCase {
  const char* name;
  std::vector<jboolean> rstBefore;
  bool init, verifyResult, holds;
  jboolean result;
  std::vector<jboolean> rstAfter;
  std::optional<ExpectedLogLine> line;
  std::vector<std::vector<jbyte>> writes;
};

class DsaVerifyOutcomes : public DsaVerify, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(DsaVerifyOutcomes, ResultSlotLogAndLibraryCalls) {
  const OutcomeCase& c = GetParam();
  lib.script().dsaInit = c.init;
  lib.script().verifyResult = c.verifyResult;
  lib.script().verifyHolds = c.holds;
  jbooleanArray rst = booleans("rst", c.rstBefore);
  EXPECT_EQ(verify(data, sig, key, rst), c.result);
  EXPECT_EQ(vm.booleans(rst), c.rstAfter);
  EXPECT_EQ(log.lines(), loggedLines(c.line));
  EXPECT_EQ(booleanWrites(), c.writes);
  const std::vector<Op> expectedOps =
      c.init ? std::vector<Op>{Op::DSACtor, Op::DSAInit, Op::DSAVerify, Op::DSADtor}
             : std::vector<Op>{Op::DSACtor, Op::DSAInit, Op::DSADtor};
  EXPECT_EQ(lib.ops(), expectedOps) << fakecrypto::describe(lib.ops());
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_FALSE(vm.pending());
}

OutcomeCase outcomeCases[] = {
    {"Holds", {0}, true, true, true, JNI_TRUE, {1}, std::nullopt, {kFalse, kTrue}},
    {"DoesNotHoldOverTrue", {1}, true, true, false, JNI_TRUE, {0}, std::nullopt, {kFalse, kFalse}},
    {"VerifyFailed", {0}, true, false, false, JNI_FALSE, {0}, kVerifyFailed, {kFalse, kFalse}},
    {"VerifyFailedFlagStillReachesJava",
     {0},
     true,
     false,
     true,
     JNI_FALSE,
     {1},
     kVerifyFailed,
     {kFalse, kTrue}},
    {"InitFailedLongRst",
     {1, 1, 1},
     false,
     true,
     true,
     JNI_FALSE,
     {0, 1, 1},
     kInitFailed,
     {kFalse}},
    {"HoldsLongRstOnlyElementZero",
     {0, 1, 0},
     true,
     true,
     true,
     JNI_TRUE,
     {1, 1, 0},
     std::nullopt,
     {kFalse, kTrue}},
};
INSTANTIATE_TEST_SUITE_P(Cases, DsaVerifyOutcomes, ::testing::ValuesIn(outcomeCases), ByName());

TEST_F(DsaVerify, EmptyRstIsRejectedAfterItsLengthAlone) {
  jbooleanArray rst = booleans("rst", {});
  EXPECT_EQ(verify(data, sig, key, rst), JNI_FALSE);
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{logged(kNoResultSlot)}));
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC", "GetArrayLength(rst)", "EC"}));
  EXPECT_TRUE(lib.ops().empty());
}

TEST_F(DsaVerify, TraceOfAHoldingSignature) {
  jbooleanArray rst = booleans("rst", {0});
  ASSERT_EQ(verify(data, sig, key, rst), JNI_TRUE);
  EXPECT_EQ(jniCalls(), holdingVerifyTrace("data", 3, "sig", 2, "key", 4));
}

// The library reads the very storage that the region copies filled.
TEST_F(DsaVerify, LibraryGetsTheCopiesWithTheirLengths) {
  jbooleanArray rst = booleans("rst", {0});
  ASSERT_EQ(verify(data, sig, key, rst), JNI_TRUE);
  expectLibraryGotCopies(Op::DSAInit, Op::DSAVerify, {1, 2, 3}, std::vector<unsigned char>{4, 5},
                         {6, 7, 8, 9});
}

TEST_F(DsaVerify, ZeroLengthInputsReachTheLibraryWithNonNullPointers) {
  jbyteArray emptyData = bytes("emptyData", {});
  jbyteArray emptySig = bytes("emptySig", {});
  jbyteArray emptyKey = bytes("emptyKey", {});
  jbooleanArray rst = booleans("rst", {1});
  lib.script().verifyHolds = false;
  EXPECT_EQ(verify(emptyData, emptySig, emptyKey, rst), JNI_TRUE);
  EXPECT_EQ(vm.booleans(rst), (std::vector<jboolean>{0}));
  expectZeroLengthsReachedTheLibrary(Op::DSAInit, Op::DSAVerify, true);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DsaVerify, PendingOnEntryWithAllArgumentsDies) {
  jbooleanArray rst = booleans("rst", {0});
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_DEATH(verify(data, sig, key, rst), dieOutput(expected_log::any::unexpectedException));
}

TEST_F(DsaVerify, NegativeRstLengthDies) {
  jbooleanArray rst = booleans("rst", {0});
  vm.plan({fakejni::Fault::at(Fn::GetArrayLength, 0, fakejni::Action::NegativeLength)});
  EXPECT_DEATH(verify(data, sig, key, rst), dieOutput(expected_log::any::unexpectedReturn));
}

}  // namespace
