// The checked call, step by step, for each wrapped operation: pre-check, the
// call, the throw test (TE_NO_THROW only), the return test (one more
// ExceptionCheck only when the result is rejected), and the result unchanged.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "jni_support/jni_env_wrapper.h"
#include "test_support.h"

using fakejni::Action;
using fakejni::Fault;
using fakejni::Fn;

namespace {

struct Objects {
  jbyteArray bytes;
  jbooleanArray flags;
};

struct OpCase {
  const char* name;
  Fn fn;
  bool noThrow;    // TE_NO_THROW; else TE_THROW
  bool mayBeNull;  // RE_NON_NULL, so a null result is tested
  std::function<const void*(JNIEnvWrapper&, const Objects&)> run;
  std::vector<std::string> trace;  // on success
};

jbyte gBuf[4] = {1, 2, 3, 4};
jboolean gFlag = JNI_TRUE;

const OpCase kOps[] = {
    {"GetArrayLength",
     Fn::GetArrayLength,
     true,
     false,
     [](JNIEnvWrapper& env, const Objects& o) -> const void* {
       return env.GetArrayLength(o.bytes) == 4 ? &gBuf : nullptr;
     },
     {"EC", "GetArrayLength(bytes)", "EC"}},
    {"GetByteArrayRegion",
     Fn::GetByteArrayRegion,
     true,
     false,
     [](JNIEnvWrapper& env, const Objects& o) -> const void* {
       env.GetByteArrayRegion(o.bytes, 1, 2, gBuf);
       return &gBuf;
     },
     {"EC", "GetByteArrayRegion(bytes,1,2)", "EC"}},
    {"SetBooleanArrayRegion",
     Fn::SetBooleanArrayRegion,
     true,
     false,
     [](JNIEnvWrapper& env, const Objects& o) -> const void* {
       env.SetBooleanArrayRegion(o.flags, 0, 1, &gFlag);
       return &gBuf;
     },
     {"EC", "SetBooleanArrayRegion(flags,0,1)", "EC"}},
    {"SetByteArrayRegion",
     Fn::SetByteArrayRegion,
     true,
     false,
     [](JNIEnvWrapper& env, const Objects& o) -> const void* {
       env.SetByteArrayRegion(o.bytes, 0, 4, gBuf);
       return &gBuf;
     },
     {"EC", "SetByteArrayRegion(bytes,0,4)", "EC"}},
    {"NewByteArray",
     Fn::NewByteArray,
     false,
     true,
     [](JNIEnvWrapper& env, const Objects&) -> const void* { return env.NewByteArray(3); },
     {"EC", "NewByteArray(3)"}},
    {"NewStringUTF",
     Fn::NewStringUTF,
     false,
     true,
     [](JNIEnvWrapper& env, const Objects&) -> const void* { return env.NewStringUTF("txt"); },
     {"EC", "NewStringUTF(txt)"}},
};

class CheckedCall : public NativeTest, public ::testing::WithParamInterface<OpCase> {
 protected:
  Objects objects() { return Objects{bytes("bytes", {9, 8, 7, 6}), booleans("flags", {0, 0})}; }
  const void* run() {
    const Objects o = objects();
    JNIEnvWrapper wrapped(env);
    return GetParam().run(wrapped, o);
  }
};

TEST_P(CheckedCall, SuccessMakesOneCheckBeforeAndOneAfterUnderNoThrowOnly) {
  EXPECT_NE(run(), nullptr);
  EXPECT_EQ(jniCalls(), GetParam().trace);
  EXPECT_FALSE(vm.pending());
}

TEST_P(CheckedCall, PendingBeforeTheCallDies) {
  const Objects o = objects();
  vm.throwNew("java/lang/IllegalStateException");
  JNIEnvWrapper wrapped(env);
  EXPECT_DEATH(GetParam().run(wrapped, o), dieOutput(expected_log::any::unexpectedException));
}

// Under TE_NO_THROW an exception left by the call ends the process; under
// TE_THROW it is handed back with the result, and no ExceptionCheck is spent.
TEST_P(CheckedCall, ExceptionFromTheCall) {
  const OpCase& c = GetParam();
  vm.plan({Fault::at(c.fn, 0, Action::RaiseFromCall)});
  if (c.noThrow) {
    EXPECT_DEATH(run(), dieOutput(expected_log::any::unexpectedException));
  } else {
    EXPECT_NE(run(), nullptr);
    EXPECT_EQ(jniCalls(), c.trace);
    EXPECT_TRUE(vm.pending());
  }
}

// The two allocating operations, whose null result the return test rejects.
class CheckedAllocation : public CheckedCall {};

TEST_P(CheckedAllocation, RejectedResultWithExceptionIsHandedBackAfterOneMoreCheck) {
  const OpCase& c = GetParam();
  vm.plan({Fault::at(c.fn, 0, Action::NullWithException)});
  EXPECT_EQ(run(), nullptr);
  std::vector<std::string> expected = c.trace;
  expected.push_back("EC");
  EXPECT_EQ(jniCalls(), expected);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
}

TEST_P(CheckedAllocation, RejectedResultWithoutExceptionDies) {
  const OpCase& c = GetParam();
  vm.plan({Fault::at(c.fn, 0, Action::NullNoException)});
  EXPECT_DEATH(run(), dieOutput(expected_log::any::unexpectedReturn));
}

INSTANTIATE_TEST_SUITE_P(Ops, CheckedCall, ::testing::ValuesIn(kOps), ByName());
std::vector<OpCase> allocatingOps() {
  std::vector<OpCase> out;
  for (const OpCase& c : kOps) {
    if (c.mayBeNull) out.push_back(c);
  }
  return out;
}
INSTANTIATE_TEST_SUITE_P(Ops, CheckedAllocation, ::testing::ValuesIn(allocatingOps()), ByName());

class CheckedLength : public NativeTest {};

TEST_F(CheckedLength, NegativeLengthDies) {
  jbyteArray a = bytes("a", {1});
  vm.plan({Fault::at(Fn::GetArrayLength, 0, Action::NegativeLength)});
  JNIEnvWrapper wrapped(env);
  EXPECT_DEATH(wrapped.GetArrayLength(a), dieOutput(expected_log::any::unexpectedReturn));
}

// The return test's extra ExceptionCheck comes right after the throw test's:
// an exception that turns up exactly there lets the rejected length through.
TEST_F(CheckedLength, NegativeLengthAsksOnceMore) {
  jbyteArray a = bytes("a", {1});
  vm.plan({Fault::at(Fn::GetArrayLength, 0, Action::NegativeLength),
           Fault::atIndex(3, Action::PendBefore)});
  JNIEnvWrapper wrapped(env);
  EXPECT_EQ(wrapped.GetArrayLength(a), -1);
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC", "GetArrayLength(a)", "EC", "EC"}));
}

TEST_F(CheckedLength, ZeroLengthPasses) {
  jbyteArray a = bytes("a", {});
  JNIEnvWrapper wrapped(env);
  EXPECT_EQ(wrapped.GetArrayLength(a), 0);
  EXPECT_EQ(vm.count(Fn::ExceptionCheck), 2u);
}

TEST_F(CheckedLength, PreCheckRunsAgainRightAfterAPassedThrowTest) {
  jbyteArray a = bytes("a", {1, 2});
  JNIEnvWrapper wrapped(env);
  wrapped.GetArrayLength(a);
  wrapped.GetArrayLength(a);
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC", "GetArrayLength(a)", "EC", "EC",
                                                  "GetArrayLength(a)", "EC"}));
}

class UncheckedCalls : public NativeTest {};

TEST_F(UncheckedCalls, ExceptionCheckPassesTheAnswerThroughWithOneCall) {
  JNIEnvWrapper wrapped(env);
  EXPECT_EQ(wrapped.ExceptionCheck(), JNI_FALSE);
  vm.throwNew("java/lang/Error");
  EXPECT_EQ(wrapped.ExceptionCheck(), JNI_TRUE);
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC", "EC"}));
  EXPECT_TRUE(vm.pending());
}

TEST_F(UncheckedCalls, RequireNoPendingExceptionIsOneCheck) {
  JNIEnvWrapper wrapped(env);
  wrapped.requireNoPendingException();
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC"}));
  vm.throwNew("java/lang/Error");
  EXPECT_DEATH(wrapped.requireNoPendingException(),
               dieOutput(expected_log::any::unexpectedException));
}

TEST_F(UncheckedCalls, UncheckedIsTheBareEnv) {
  JNIEnvWrapper wrapped(env);
  EXPECT_EQ(wrapped.unchecked(), env);
  EXPECT_TRUE(vm.trace().empty());
}

class Predicates : public NativeTest {};

TEST_F(Predicates, ThrowExpectations) {
  EXPECT_TRUE(JNIEnvWrapper::TE_NO_THROW(env));
  EXPECT_TRUE(JNIEnvWrapper::TE_THROW(env));
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC"}));
  vm.throwNew("java/lang/Error");
  EXPECT_FALSE(JNIEnvWrapper::TE_NO_THROW(env));
  EXPECT_TRUE(JNIEnvWrapper::TE_THROW(env));
  EXPECT_EQ(vm.count(Fn::ExceptionCheck), 2u);
}

TEST_F(Predicates, ReturnExpectations) {
  int x = 0;
  EXPECT_TRUE(JNIEnvWrapper::RE_NO_EXPECTATION(nullptr));
  EXPECT_TRUE(JNIEnvWrapper::RE_NO_EXPECTATION(&x));
  for (int v : {0, 1, INT_MAX}) {
    EXPECT_TRUE(JNIEnvWrapper::RE_NOT_NEGTIVE<int>(v)) << v;
  }
  for (int v : {-1, INT_MIN}) {
    EXPECT_FALSE(JNIEnvWrapper::RE_NOT_NEGTIVE<int>(v)) << v;
  }
  EXPECT_FALSE(JNIEnvWrapper::RE_NON_NULL<jstring>(nullptr));
  EXPECT_FALSE(JNIEnvWrapper::RE_NON_NULL<jbyteArray>(nullptr));
  EXPECT_TRUE(JNIEnvWrapper::RE_NON_NULL<jbyteArray>(bytes("a", {})));
  EXPECT_TRUE(JNIEnvWrapper::RE_NON_NULL<jstring>(string("s", u"")));
  EXPECT_TRUE(vm.trace().empty());
}

TEST(Messages, EndInFullStopAndBlank) {
  EXPECT_STREQ(JNIEnvWrapper::kUnexpectedException, expected_log::any::unexpectedException.text);
  EXPECT_STREQ(JNIEnvWrapper::kUnexpectedReturn, expected_log::any::unexpectedReturn.text);
}

}  // namespace
