// The verify natives of both JNI libraries on the fakes, every case on each:
// the facade's dsaVerifyNative (error lines, the library's flag as it left
// it) and the provider's ecdsaVerifyDigest and dsaVerifyDigest (no line, a
// verdict only for a verification carried out, every copy wiped). Argument
// tests, the two answers (result and j_rst[0]), log lines, the library's call
// order, the JNI trace and the fatal path.
#include <optional>
#include <string>
#include <vector>

#include "heap_watch.h"
#include "test_support.h"

using fakecrypto::Op;
using fakecrypto::Script;
using fakejni::Action;
using fakejni::Fault;
using fakejni::Fn;

namespace {

using VerifyFn = jboolean (*)(JNIEnv*, jclass, jbyteArray, jbyteArray, jbyteArray, jbooleanArray);

constexpr NativeLines kFacadeLines{
    &expected_log::dsaVerifyNative::nullInput, &expected_log::dsaVerifyNative::noResultSlot,
    &expected_log::dsaVerifyNative::initFailed, &expected_log::dsaVerifyNative::verifyFailed};
constexpr NativeLines kNoLines{};

// How a native writes the verdict into j_rst[0].
enum class Verdict {
  kFlagAsLeft,          // the library's flag as it left it, whatever the call returned
  kCarriedOutAndHolds,  // true only for a verification carried out that holds
};

// A verify native, the library calls it makes, the script that answers them,
// and what it does differently from the others.
struct VerifyNative {
  const char* name;
  VerifyFn fn;
  Op ctor, init, verify, dtor;
  bool Script::*initResult;
  bool Script::*verifyResult;
  bool Script::*holds;
  NativeLines lines;
  Verdict verdict;
  bool wipesEveryCopy;
};

const VerifyNative kVerifyNatives[] = {
    {"DsaVerifyNative", &Java_com_quenvar_trovelis_common_veilsmith_VSDSA_dsaVerifyNative,
     Op::DSACtor, Op::DSAInit, Op::DSAVerify, Op::DSADtor, &Script::dsaInit, &Script::verifyResult,
     &Script::verifyHolds, kFacadeLines, Verdict::kFlagAsLeft, false},
    {"EcdsaVerifyDigest", &Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaVerifyDigest,
     Op::ECPubCtor, Op::ECPubInit, Op::ECCVerifyDigest, Op::ECPubDtor, &Script::ecPubInit,
     &Script::eccVerifyResult, &Script::eccVerifyHolds, kNoLines, Verdict::kCarriedOutAndHolds,
     true},
    {"DsaVerifyDigest", &Java_com_quenvar_trovelis_provider_NativeSignatures_dsaVerifyDigest,
     Op::DSACtor, Op::DSAInit, Op::DSAVerifyDigest, Op::DSADtor, &Script::dsaInit,
     &Script::verifyResult, &Script::verifyHolds, kNoLines, Verdict::kCarriedOutAndHolds, true},
};

template <typename Case>
class VerifyTest : public OverNatives<VerifyNative, Case> {
 protected:
  jbyteArray data = this->bytes("data", {1, 2, 3});
  jbyteArray sig = this->bytes("sig", {4, 5});
  jbyteArray key = this->bytes("key", {6, 7, 8, 9});

  jboolean verify(jbyteArray d, jbyteArray s, jbyteArray k, jbooleanArray r) {
    return this->native().fn(this->env, nullptr, d, s, k, r);
  }
};

struct NullCase {
  const char* name;
  bool data, sig, key, rst;  // which are null
  Line line;
  bool pendingOnEntry;
};

using VerifyNullArgs = VerifyTest<NullCase>;

TEST_P(VerifyNullArgs, ItsLineFalseAndNoCallAtAll) {
  const NullCase& c = param();
  jbooleanArray rst = booleans("rst", {JNI_TRUE, JNI_TRUE});
  if (c.pendingOnEntry) vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(verify(c.data ? nullptr : data, c.sig ? nullptr : sig, c.key ? nullptr : key,
                   c.rst ? nullptr : rst),
            JNI_FALSE);
  EXPECT_EQ(log.lines(), linesOf(c.line));
  EXPECT_TRUE(vm.trace().empty()) << fakejni::describe(vm.trace());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_EQ(vm.booleans(rst), (std::vector<jboolean>{JNI_TRUE, JNI_TRUE}));
  EXPECT_EQ(vm.pending(), c.pendingOnEntry);
}

const NullCase kNullCases[] = {
    {"Data", true, false, false, false, kNullInput, false},
    {"Signature", false, true, false, false, kNullInput, false},
    {"Key", false, false, true, false, kNullInput, false},
    {"AllInputs", true, true, true, false, kNullInput, false},
    {"InputAndRst", false, true, false, true, kNullInput, false},
    {"All", true, true, true, true, kNullInput, false},
    {"Rst", false, false, false, true, kNoResultSlot, false},
    {"SignatureWithPending", false, true, false, false, kNullInput, true},
    {"KeyWithPending", false, false, true, false, kNullInput, true},
    {"RstWithPending", false, false, false, true, kNoResultSlot, true},
};
INSTANTIATE_OVER_NATIVES(VerifyNullArgs, kVerifyNatives, kNullCases);

// What the holder reads after the call, and each value written to it.
struct Holder {
  std::vector<jboolean> after;
  std::vector<std::vector<jbyte>> writes;
};

struct OutcomeCase {
  const char* name;
  std::vector<jboolean> rstBefore;
  bool init, verifyResult, holds;
  jboolean result;
  Holder flagAsLeft, carriedOutAndHolds;  // by how the native writes its verdict
  Line line;
};

using VerifyOutcomes = VerifyTest<OutcomeCase>;

TEST_P(VerifyOutcomes, ResultSlotLogLibraryCallsAndWipe) {
  const VerifyNative& n = native();
  const OutcomeCase& c = param();
  lib.script().*n.initResult = c.init;
  lib.script().*n.verifyResult = c.verifyResult;
  lib.script().*n.holds = c.holds;
  jbooleanArray rst = booleans("rst", c.rstBefore);
  EXPECT_EQ(verify(data, sig, key, rst), c.result);
  const Holder& holder = n.verdict == Verdict::kFlagAsLeft ? c.flagAsLeft : c.carriedOutAndHolds;
  EXPECT_EQ(vm.booleans(rst), holder.after);
  EXPECT_EQ(booleanWrites(), holder.writes);
  EXPECT_EQ(log.lines(), linesOf(c.line));
  expectKeyMadeAndGone(n.verify, c.init);
  EXPECT_EQ(vm.objectsMadeByNative(), 0u);
  if (n.wipesEveryCopy) {
    // Every copy is zero when its storage goes back to the heap.
    EXPECT_EQ(HeapWatch::state(lib.only(n.init).watch), HeapWatch::State::FreedWiped);
  }
}

// The holder reads true or false after the call: the first write and the
// verdict's, or the first write alone on a holder of three.
const Holder kOn{{1}, {kFalse, kTrue}};
const Holder kOff{{0}, {kFalse, kFalse}};
const Holder kLongOff{{0, 1, 1}, {kFalse}};
const Holder kLongOn{{1, 1, 0}, {kFalse, kTrue}};

const OutcomeCase kOutcomeCases[] = {
    {"Holds", {0}, true, true, true, JNI_TRUE, kOn, kOn, kNoLine},
    {"DoesNotHoldOverTrue", {1}, true, true, false, JNI_TRUE, kOff, kOff, kNoLine},
    {"VerifyFailed", {0}, true, false, false, JNI_FALSE, kOff, kOff, kFailed},
    {"VerifyFailedOverTrue", {1}, true, false, false, JNI_FALSE, kOff, kOff, kFailed},
    // A flag left set by a verification that was not carried out: the facade
    // hands it on, the provider holds it to be no verdict.
    {"VerifyFailedFlagSet", {0}, true, false, true, JNI_FALSE, kOn, kOff, kFailed},
    {"VerifyFailedFlagSetOverTrue", {1}, true, false, true, JNI_FALSE, kOn, kOff, kFailed},
    {"InitFailedLongRst", {1, 1, 1}, false, true, true, JNI_FALSE, kLongOff, kLongOff, kInitFailed},
    {"HoldsLongRstFirstOnly", {0, 1, 0}, true, true, true, JNI_TRUE, kLongOn, kLongOn, kNoLine},
};
INSTANTIATE_OVER_NATIVES(VerifyOutcomes, kVerifyNatives, kOutcomeCases);

using VerifyNatives = VerifyTest<Only>;

TEST_P(VerifyNatives, EmptyRstIsRejectedAfterItsLengthAlone) {
  jbooleanArray rst = booleans("rst", {});
  EXPECT_EQ(verify(data, sig, key, rst), JNI_FALSE);
  EXPECT_EQ(log.lines(), linesOf(kNoResultSlot));
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC", "GetArrayLength(rst)", "EC"}));
  EXPECT_TRUE(lib.ops().empty());
}

TEST_P(VerifyNatives, TraceOfAHoldingSignature) {
  jbooleanArray rst = booleans("rst", {0});
  ASSERT_EQ(verify(data, sig, key, rst), JNI_TRUE);
  EXPECT_EQ(jniCalls(), holdingVerifyTrace("data", 3, "sig", 2, "key", 4));
}

// The library reads the very storage that the region copies filled, with the
// key object it initialised and a flag that is false on entry.
TEST_P(VerifyNatives, LibraryGetsTheCopiesWithTheirLengths) {
  jbooleanArray rst = booleans("rst", {0});
  ASSERT_EQ(verify(data, sig, key, rst), JNI_TRUE);
  expectLibraryGotCopies(native().init, native().verify, {1, 2, 3},
                         std::vector<unsigned char>{4, 5}, {6, 7, 8, 9});
}

TEST_P(VerifyNatives, ZeroLengthInputsReachTheLibraryWithNonNullPointers) {
  jbooleanArray rst = booleans("rst", {1});
  lib.script().*native().holds = false;
  EXPECT_EQ(verify(bytes("emptyData", {}), bytes("emptySig", {}), bytes("emptyKey", {}), rst),
            JNI_TRUE);
  EXPECT_EQ(vm.booleans(rst), (std::vector<jboolean>{0}));
  expectZeroLengthsReachedTheLibrary(native().init, native().verify, true);
  EXPECT_TRUE(log.lines().empty());
}

INSTANTIATE_OVER_NATIVES(VerifyNatives, kVerifyNatives, kOnly);

// The fatal path: an exception pending when a native with every argument is
// entered, or a broken expectation on its way, ends the process before the
// library has the last word.
const FatalCase kFatalCases[] = {
    kPendingOnEntry,
    {"NegativeRstLength", Fault::at(Fn::GetArrayLength, 0, Action::NegativeLength),
     &expected_log::any::unexpectedReturn},
    {"RaisedByFirstWrite", Fault::at(Fn::SetBooleanArrayRegion, 0, Action::RaiseFromCall),
     &expected_log::any::unexpectedException},
};

using VerifyFatal = VerifyTest<FatalCase>;

TEST_P(VerifyFatal, EndsThroughXassertDie) {
  jbooleanArray rst = booleans("rst", {0});
  arrange(param());
  EXPECT_DEATH(verify(data, sig, key, rst), dieOutput(*param().line));
}

INSTANTIATE_OVER_NATIVES(VerifyFatal, kVerifyNatives, kFatalCases);

}  // namespace
