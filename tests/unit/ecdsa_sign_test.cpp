// ecdsaSignNative on the fakes: null arguments, the three failures, the
// signature handed back unchanged, allocation failure, and the wipe of the
// private key copy.
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

using fakecrypto::Op;
using fakejni::Action;
using fakejni::Fault;
using fakejni::Fn;

namespace {

const ExpectedLogLine& kNullInput = expected_log::ecdsaSignNative::nullInput;
const ExpectedLogLine& kInitFailed = expected_log::ecdsaSignNative::initFailed;
const ExpectedLogLine& kSignFailed = expected_log::ecdsaSignNative::signFailed;

class EcdsaSign : public NativeTest {
 protected:
  jbyteArray data = bytes("data", {1, 2, 3});
  jbyteArray key = bytes("key", {0x30, 0x41, 0x02, 0x01, 0x7F});

  jbyteArray sign(jbyteArray d, jbyteArray k) {
    return Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative(env, nullptr, d, k);
  }
};

struct NullCase {
  const char* name;
  bool data, key, pendingOnEntry;
};

class EcdsaSignNullArgs : public EcdsaSign, public ::testing::WithParamInterface<NullCase> {};

TEST_P(EcdsaSignNullArgs, OneLineNullAndNoCallAtAll) {
  const NullCase& c = GetParam();
  if (c.pendingOnEntry) vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(sign(c.data ? nullptr : data, c.key ? nullptr : key), nullptr);
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{logged(kNullInput)}));
  EXPECT_TRUE(vm.trace().empty()) << fakejni::describe(vm.trace());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_EQ(vm.pending(), c.pendingOnEntry);
}

INSTANTIATE_TEST_SUITE_P(Cases, EcdsaSignNullArgs,
                         ::testing::Values(NullCase{"Data", true, false, false},
                                           NullCase{"Key", false, true, false},
                                           NullCase{"Both", true, true, false},
                                           NullCase{"DataWithPending", true, false, true}),
                         ByName());

struct OutcomeCase {
  const char* name;
  bool init, signResult;
  std::vector<unsigned char> signature;
  bool nullResult;
  std::optional<ExpectedLogLine> line;
  std::vector<Op> ops;
};

class EcdsaSignOutcomes : public EcdsaSign, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(EcdsaSignOutcomes, ResultLogAndLibraryCalls) {
  const OutcomeCase& c = GetParam();
  lib.script().eccInit = c.init;
  lib.script().signResult = c.signResult;
  lib.script().signature = c.signature;
  const jbyteArray out = sign(data, key);
  EXPECT_EQ(out == nullptr, c.nullResult);
  expectSignTrace(out, c.signature, "data", 3, "key", 5);
  EXPECT_EQ(log.lines(), loggedLines(c.line));
  EXPECT_EQ(lib.ops(), c.ops) << fakecrypto::describe(lib.ops());
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_FALSE(vm.pending());
}

const std::vector<Op> kAll{Op::ECCCtor, Op::ECCInit, Op::ECCSign, Op::ECCDtor};
const std::vector<Op> kNoSign{Op::ECCCtor, Op::ECCInit, Op::ECCDtor};

INSTANTIATE_TEST_SUITE_P(
    Cases, EcdsaSignOutcomes,
    ::testing::Values(
        OutcomeCase{"Signed", true, true, {0x30, 0x02, 0x00, 0xFF}, false, std::nullopt, kAll},
        OutcomeCase{"SignedEmpty", true, true, {}, false, std::nullopt, kAll},
        OutcomeCase{"InitFailed", false, true, {1}, true, kInitFailed, kNoSign},
        OutcomeCase{"SignFailedLeavingBytes", true, false, {9, 9}, true, kSignFailed, kAll}),
    ByName());

TEST_F(EcdsaSign, LibraryGetsTheCopiesAndAnEmptyOutputVector) {
  ASSERT_NE(sign(data, key), nullptr);
  expectLibraryGotCopies(Op::ECCInit, Op::ECCSign, {1, 2, 3}, std::nullopt,
                         {0x30, 0x41, 0x02, 0x01, 0x7F});
}

TEST_F(EcdsaSign, ZeroLengthInputsReachTheLibraryWithNonNullPointers) {
  ASSERT_NE(sign(bytes("d0", {}), bytes("k0", {})), nullptr);
  expectZeroLengthsReachedTheLibrary(Op::ECCInit, Op::ECCSign, false);
}

TEST_F(EcdsaSign, EmptySignatureStillMakesTheRegionCallWithLengthZero) {
  lib.script().signature = {};
  const jbyteArray out = sign(data, key);
  ASSERT_NE(out, nullptr);
  const auto sets = callsOf(Fn::SetByteArrayRegion);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].len, 0);
  EXPECT_NE(sets[0].buf, nullptr);
  EXPECT_EQ(sets[0].handle, out);
}

struct AllocCase {
  const char* name;
  Action action;
};

class EcdsaSignAllocation : public EcdsaSign, public ::testing::WithParamInterface<AllocCase> {};

TEST_P(EcdsaSignAllocation, FailureGivesNullWithTheExceptionPendingAndNoLine) {
  vm.plan({Fault::at(Fn::NewByteArray, 0, GetParam().action)});
  EXPECT_EQ(sign(data, key), nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  EXPECT_EQ(vm.count(Fn::SetByteArrayRegion), 0u);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(lib.ops(), kAll);
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, EcdsaSignAllocation,
                         ::testing::Values(AllocCase{"NullWithException",
                                                     Action::NullWithException},
                                           AllocCase{"ArrayWithException", Action::RaiseFromCall}),
                         ByName());

TEST_F(EcdsaSign, NullArrayWithoutExceptionDies) {
  vm.plan({Fault::at(Fn::NewByteArray, 0, Action::NullNoException)});
  EXPECT_DEATH(sign(data, key), dieOutput(expected_log::any::unexpectedReturn));
}

TEST_F(EcdsaSign, PendingOnEntryWithBothArgumentsDies) {
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_DEATH(sign(data, key), dieOutput(expected_log::any::unexpectedException));
}

// The private key copy is zero when its storage goes back to the heap, on
// every path that reached the library.
class EcdsaSignWipe : public EcdsaSign, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(EcdsaSignWipe, PrivateKeyCopyIsWipedBeforeRelease) {
  lib.script().eccInit = GetParam().init;
  lib.script().signResult = GetParam().signResult;
  sign(data, key);
  EXPECT_EQ(HeapWatch::stateName(HeapWatch::state(lib.only(Op::ECCInit).watch)),
            std::string("FreedWiped"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EcdsaSignWipe,
    ::testing::Values(OutcomeCase{"Signed", true, true, {}, false, std::nullopt, {}},
                      OutcomeCase{"InitFailed", false, true, {}, true, std::nullopt, {}},
                      OutcomeCase{"SignFailed", true, false, {}, true, std::nullopt, {}}),
    ByName());

TEST_F(EcdsaSign, WipedAlsoWhenTheResultArrayCannotBeMade) {
  vm.plan({Fault::at(Fn::NewByteArray, 0, Action::NullWithException)});
  sign(data, key);
  EXPECT_EQ(HeapWatch::state(lib.only(Op::ECCInit).watch), HeapWatch::State::FreedWiped);
}

}  // namespace
