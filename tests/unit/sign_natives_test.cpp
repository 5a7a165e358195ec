// The sign natives of both JNI libraries on the fakes, every case on each:
// the facade's ecdsaSignNative (error lines) and the provider's
// ecdsaSignDigest and dsaSignDigest (no line). Null arguments, the three
// failures, the signature handed back unchanged, allocation failure, the
// wipe of the private key copy and the fatal path.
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

using SignFn = jbyteArray (*)(JNIEnv*, jclass, jbyteArray, jbyteArray);

// A sign native has no holder, so no line for one.
constexpr NativeLines kFacadeLines{&expected_log::ecdsaSignNative::nullInput, nullptr,
                                   &expected_log::ecdsaSignNative::initFailed,
                                   &expected_log::ecdsaSignNative::signFailed};
constexpr NativeLines kNoLines{};

// A sign native, the library calls it makes, the script that answers them
// and its lines.
struct SignNative {
  const char* name;
  SignFn fn;
  Op ctor, init, sign, dtor;
  bool Script::*initResult;
  bool Script::*signResult;
  std::vector<unsigned char> Script::*signature;
  NativeLines lines;
};

const SignNative kSignNatives[] = {
    {"EcdsaSignNative", &Java_com_quenvar_trovelis_common_veilsmith_VSECC_ecdsaSignNative,
     Op::ECCCtor, Op::ECCInit, Op::ECCSign, Op::ECCDtor, &Script::eccInit, &Script::signResult,
     &Script::signature, kFacadeLines},
    {"EcdsaSignDigest", &Java_com_quenvar_trovelis_provider_NativeSignatures_ecdsaSignDigest,
     Op::ECCCtor, Op::ECCInit, Op::ECCSignDigest, Op::ECCDtor, &Script::eccInit,
     &Script::signResult, &Script::signature, kNoLines},
    {"DsaSignDigest", &Java_com_quenvar_trovelis_provider_NativeSignatures_dsaSignDigest,
     Op::DSAPrivCtor, Op::DSAPrivInit, Op::DSASignDigest, Op::DSAPrivDtor, &Script::dsaPrivInit,
     &Script::dsaSignResult, &Script::dsaSignature, kNoLines},
};

template <typename Case>
class SignTest : public OverNatives<SignNative, Case> {
 protected:
  jbyteArray data = this->bytes("data", {1, 2, 3});
  jbyteArray key = this->bytes("key", {0x30, 0x41, 0x02, 0x01, 0x7F});

  jbyteArray sign(jbyteArray d, jbyteArray k) {
    return this->native().fn(this->env, nullptr, d, k);
  }
  // The private key copy is zero when its storage goes back to the heap.
  void expectKeyCopyWiped() const {
    EXPECT_EQ(HeapWatch::stateName(HeapWatch::state(this->lib.only(this->native().init).watch)),
              std::string("FreedWiped"));
  }
};

struct NullCase {
  const char* name;
  bool data, key, pendingOnEntry;
};

using SignNullArgs = SignTest<NullCase>;

TEST_P(SignNullArgs, ItsLineNullAndNoCallAtAll) {
  const NullCase& c = param();
  if (c.pendingOnEntry) vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(sign(c.data ? nullptr : data, c.key ? nullptr : key), nullptr);
  EXPECT_EQ(log.lines(), linesOf(kNullInput));
  EXPECT_TRUE(vm.trace().empty()) << fakejni::describe(vm.trace());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_EQ(vm.pending(), c.pendingOnEntry);
}

const NullCase kNullCases[] = {
    {"Data", true, false, false},          {"Key", false, true, false},
    {"Both", true, true, false},           {"DataWithPending", true, false, true},
    {"KeyWithPending", false, true, true},
};
INSTANTIATE_OVER_NATIVES(SignNullArgs, kSignNatives, kNullCases);

struct OutcomeCase {
  const char* name;
  bool init, signResult;
  std::vector<unsigned char> signature;
  bool nullResult;
  Line line;
  bool signs;  // whether the library is asked to sign
};

using SignOutcomes = SignTest<OutcomeCase>;

// On every path that reached the library, the private key copy is wiped.
TEST_P(SignOutcomes, ResultTraceLogLibraryCallsAndWipe) {
  const SignNative& n = native();
  const OutcomeCase& c = param();
  lib.script().*n.initResult = c.init;
  lib.script().*n.signResult = c.signResult;
  lib.script().*n.signature = c.signature;
  const jbyteArray out = sign(data, key);
  EXPECT_EQ(out == nullptr, c.nullResult);
  expectSignTrace(out, c.signature, "data", 3, "key", 5);
  EXPECT_EQ(log.lines(), linesOf(c.line));
  expectKeyMadeAndGone(n.sign, c.signs);
  expectKeyCopyWiped();
}

const OutcomeCase kOutcomeCases[] = {
    {"Signed", true, true, {0x30, 0x02, 0x00, 0xFF}, false, kNoLine, true},
    {"SignedEmpty", true, true, {}, false, kNoLine, true},
    {"InitFailed", false, true, {1}, true, kInitFailed, false},
    {"SignFailedLeavingBytes", true, false, {9, 9}, true, kFailed, true},
};
INSTANTIATE_OVER_NATIVES(SignOutcomes, kSignNatives, kOutcomeCases);

using SignNatives = SignTest<Only>;

TEST_P(SignNatives, LibraryGetsTheCopiesAndAnEmptyOutputVector) {
  ASSERT_NE(sign(data, key), nullptr);
  expectLibraryGotCopies(native().init, native().sign, {1, 2, 3}, std::nullopt,
                         {0x30, 0x41, 0x02, 0x01, 0x7F});
}

TEST_P(SignNatives, ZeroLengthInputsReachTheLibraryWithNonNullPointers) {
  ASSERT_NE(sign(bytes("d0", {}), bytes("k0", {})), nullptr);
  expectZeroLengthsReachedTheLibrary(native().init, native().sign, false);
}

TEST_P(SignNatives, EmptySignatureStillMakesTheRegionCallWithLengthZero) {
  lib.script().*native().signature = {};
  const jbyteArray out = sign(data, key);
  ASSERT_NE(out, nullptr);
  const auto sets = callsOf(Fn::SetByteArrayRegion);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].len, 0);
  EXPECT_NE(sets[0].buf, nullptr);
  EXPECT_EQ(sets[0].handle, out);
}

INSTANTIATE_OVER_NATIVES(SignNatives, kSignNatives, kOnly);

struct AllocCase {
  const char* name;
  Action action;
};

using SignAllocation = SignTest<AllocCase>;

TEST_P(SignAllocation, FailureGivesNullWithTheExceptionPendingNoLineKeyGoneAndWiped) {
  const SignNative& n = native();
  vm.plan({Fault::at(Fn::NewByteArray, 0, param().action)});
  EXPECT_EQ(sign(data, key), nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  EXPECT_EQ(vm.count(Fn::SetByteArrayRegion), 0u);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(lib.ops(), (std::vector<Op>{n.ctor, n.init, n.sign, n.dtor}));
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  expectKeyCopyWiped();
}

const AllocCase kAllocCases[] = {
    {"NullWithException", Action::NullWithException},
    {"ArrayWithException", Action::RaiseFromCall},
};
INSTANTIATE_OVER_NATIVES(SignAllocation, kSignNatives, kAllocCases);

// The fatal path: an exception pending when a native with both arguments is
// entered, or a broken expectation on its way, ends the process.
const FatalCase kFatalCases[] = {
    kPendingOnEntry,
    {"NegativeKeyLength", Fault::at(Fn::GetArrayLength, 1, Action::NegativeLength),
     &expected_log::any::unexpectedReturn},
    {"ResultNullWithoutException", Fault::at(Fn::NewByteArray, 0, Action::NullNoException),
     &expected_log::any::unexpectedReturn},
};

using SignFatal = SignTest<FatalCase>;

TEST_P(SignFatal, EndsThroughXassertDie) {
  arrange(param());
  EXPECT_DEATH(sign(data, key), dieOutput(*param().line));
}

INSTANTIATE_OVER_NATIVES(SignFatal, kSignNatives, kFatalCases);

}  // namespace
