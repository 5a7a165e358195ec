// getPublicKeyType and getPrivateKeyType: three names, the type codes, log
// lines, library order, a new String per call, and allocation failure.
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

using fakecrypto::Op;
using fakejni::Action;
using fakejni::Fault;
using fakejni::Fn;

namespace {

struct Twin {
  const char* name;
  jstring (*native)(JNIEnv*, jclass, jbyteArray);
  Op init;
  bool fakecrypto::Script::*verdict;
  const ExpectedLogLine* nullLine;
  const ExpectedLogLine* initLine;
  int recognised;
  const char* recognisedName;
  bool privateKey;
};

const Twin kPublic{"Public",
                   &Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPublicKeyType,
                   Op::AsymInitPublic,
                   &fakecrypto::Script::asymInitPublic,
                   &expected_log::getPublicKeyType::nullInput,
                   &expected_log::getPublicKeyType::initFailed,
                   116,
                   "VSDSAPublic",
                   false};
const Twin kPrivate{"Private",
                    &Java_com_quenvar_trovelis_common_veilsmith_VSAsymKeyFactory_getPrivateKeyType,
                    Op::AsymInitPrivate,
                    &fakecrypto::Script::asymInitPrivate,
                    &expected_log::getPrivateKeyType::nullInput,
                    &expected_log::getPrivateKeyType::initFailed,
                    408,
                    "VSECCPrivate",
                    true};

class KeyTypeTest : public NativeTest {
 protected:
  jstring run(const Twin& t, jbyteArray a) { return t.native(env, nullptr, a); }
  std::string text(jstring s) const {
    const std::u16string c = vm.chars(s);
    return std::string(c.begin(), c.end());
  }
};

struct OutcomeCase {
  const Twin* twin;
  bool init;
  int type;
  const char* name;  // expected
  bool logged;
};

std::string caseName(const ::testing::TestParamInfo<OutcomeCase>& info) {
  const OutcomeCase& c = info.param;
  return std::string(c.twin->name) + (c.init ? (c.type < 0 ? "TypeMinus" : "Type") +
                                                   std::to_string(c.type < 0 ? -c.type : c.type)
                                             : "Rejected");
}

class KeyTypeOutcomes : public KeyTypeTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(KeyTypeOutcomes, NameLogAndLibraryCalls) {
  const OutcomeCase& c = GetParam();
  lib.script().*c.twin->verdict = c.init;
  lib.script().type = c.type;
  jbyteArray a = bytes("key", {1, 2});
  const jstring s = run(*c.twin, a);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(text(s), c.name);
  EXPECT_EQ(log.lines(),
            c.logged ? std::vector<LogLine>{logged(*c.twin->initLine)} : std::vector<LogLine>{});
  const std::vector<Op> ops =
      c.init ? std::vector<Op>{Op::AsymCtor, c.twin->init, Op::AsymType, Op::AsymDtor}
             : std::vector<Op>{Op::AsymCtor, c.twin->init, Op::AsymDtor};
  EXPECT_EQ(lib.ops(), ops) << fakecrypto::describe(lib.ops());
  if (c.init) {
    EXPECT_TRUE(lib.only(Op::AsymType).keyReady);
  }
  EXPECT_EQ(jniCalls(),
            concat({copyIn("key", 2), {"EC", "NewStringUTF(" + std::string(c.name) + ")"}}));
  const fakecrypto::Call init = lib.only(c.twin->init);
  EXPECT_EQ(init.ptr, callsOf(Fn::GetByteArrayRegion).at(0).buf);
  EXPECT_EQ(init.len, 2u);
  // The key object is gone before the Java string is made.
  EXPECT_LT(lib.only(Op::AsymDtor).seq, callsOf(Fn::NewStringUTF).at(0).seq);
  EXPECT_FALSE(vm.pending());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTypeOutcomes,
    ::testing::Values(OutcomeCase{&kPublic, true, 116, "VSDSAPublic", false},
                      OutcomeCase{&kPublic, true, 408, "VSKeyUnknown", false},
                      OutcomeCase{&kPublic, true, 6, "VSKeyUnknown", false},
                      OutcomeCase{&kPublic, true, 116 + 256, "VSKeyUnknown", false},
                      OutcomeCase{&kPublic, false, 116, "VSKeyUnknown", true},
                      OutcomeCase{&kPrivate, true, 408, "VSECCPrivate", false},
                      OutcomeCase{&kPrivate, true, 116, "VSKeyUnknown", false},
                      OutcomeCase{&kPrivate, true, 0, "VSKeyUnknown", false},
                      OutcomeCase{&kPrivate, true, -408, "VSKeyUnknown", false},
                      OutcomeCase{&kPrivate, false, 408, "VSKeyUnknown", true}),
    caseName);

class KeyTypeTwins : public KeyTypeTest, public ::testing::WithParamInterface<Twin> {};

TEST_P(KeyTypeTwins, NullArgumentLogsAndGivesNullWithNoCall) {
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_EQ(run(GetParam(), nullptr), nullptr);
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{logged(*GetParam().nullLine)}));
  EXPECT_TRUE(vm.trace().empty());
  EXPECT_TRUE(lib.ops().empty());
  EXPECT_TRUE(vm.pending());
}

TEST_P(KeyTypeTwins, ZeroLengthArrayReachesTheInitialiser) {
  lib.script().type = GetParam().recognised;
  EXPECT_EQ(text(run(GetParam(), bytes("key", {}))), GetParam().recognisedName);
  EXPECT_EQ(lib.only(GetParam().init).len, 0u);
  EXPECT_NE(lib.only(GetParam().init).ptr, nullptr);
}

TEST_P(KeyTypeTwins, EachCallMakesANewString) {
  lib.script().type = GetParam().recognised;
  jbyteArray a = bytes("key", {1});
  const jstring first = run(GetParam(), a);
  const jstring second = run(GetParam(), a);
  EXPECT_NE(first, second);
  EXPECT_EQ(text(first), text(second));
}

TEST_P(KeyTypeTwins, AllocationFailureGivesNullPendingNoLine) {
  vm.plan({Fault::at(Fn::NewStringUTF, 0, Action::NullWithException)});
  EXPECT_EQ(run(GetParam(), bytes("key", {1})), nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(fakecrypto::liveKeys(), 0);
  EXPECT_EQ(fakecrypto::count(Op::AsymDtor), 1u);
}

TEST_P(KeyTypeTwins, NullStringWithoutExceptionDies) {
  jbyteArray a = bytes("key", {1});
  vm.plan({Fault::at(Fn::NewStringUTF, 0, Action::NullNoException)});
  EXPECT_DEATH(run(GetParam(), a), dieOutput(expected_log::any::unexpectedReturn));
}

TEST_P(KeyTypeTwins, PendingOnEntryDies) {
  jbyteArray a = bytes("key", {1});
  vm.throwNew("java/lang/IllegalStateException");
  EXPECT_DEATH(run(GetParam(), a), dieOutput(expected_log::any::unexpectedException));
}

TEST_P(KeyTypeTwins, KeyCopyIsWipedBeforeRelease) {
  for (bool verdict : {true, false}) {
    fakecrypto::reset();
    lib.script().*GetParam().verdict = verdict;
    run(GetParam(), bytes("key", {5, 6, 7}));
    EXPECT_EQ(HeapWatch::state(lib.only(GetParam().init).watch), HeapWatch::State::FreedWiped)
        << (GetParam().privateKey ? "private key bytes must be wiped" : "public twin");
  }
}

INSTANTIATE_TEST_SUITE_P(Twins, KeyTypeTwins, ::testing::Values(kPublic, kPrivate), ByName());

}  // namespace
