// byteArrayToVector, vectorToByteArray and stringToUTFBytes on the fake VM:
// contents, the exact calls, zero-length transfers and allocation failure.
#include <climits>
#include <cstddef>
#include <string>
#include <vector>

#include "jni_support/marshalling.h"
#include "test_support.h"

using fakejni::Action;
using fakejni::Fault;
using fakejni::Fn;

namespace {

class Marshalling : public NativeTest {
 protected:
  JNIEnvWrapper wrapped{env};
};

TEST_F(Marshalling, ByteArrayToVectorCopiesIntoTheVectorsOwnStorage) {
  jbyteArray a = bytes("a", {1, -2, 127, -128});
  const std::vector<jbyte> v = byteArrayToVector(wrapped, a);
  EXPECT_EQ(v, (std::vector<jbyte>{1, -2, 127, -128}));
  EXPECT_EQ(jniCalls(), copyIn("a", 4));
  EXPECT_EQ(callsOf(Fn::GetByteArrayRegion).at(0).buf, v.data());
}

TEST_F(Marshalling, ByteArrayToVectorOfEmptyArrayStillCopiesWithTheDummy) {
  jbyteArray a = bytes("a", {});
  std::vector<jbyte> v = byteArrayToVector(wrapped, a);
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(jniCalls(), copyIn("a", 0));
  const void* buf = callsOf(Fn::GetByteArrayRegion).at(0).buf;
  EXPECT_NE(buf, nullptr);
  EXPECT_EQ(buf, addr(v));
}

TEST_F(Marshalling, VectorToByteArrayMakesANewArrayWithTheBytes) {
  std::vector<unsigned char> v{0x00, 0x80, 0xFF};
  jbyteArray a = vectorToByteArray(wrapped, v);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(vm.bytes(a), (std::vector<jbyte>{0, -128, -1}));
  names[a] = "?";
  EXPECT_EQ(jniCalls(), copyOut(3));
  const fakejni::Call set = callsOf(Fn::SetByteArrayRegion).at(0);
  EXPECT_EQ(set.handle, a);
  EXPECT_EQ(set.buf, v.data());
  EXPECT_EQ(vm.objectsMadeByNative(), 1u);
}

TEST_F(Marshalling, EmptyVectorGivesZeroLengthArrayNotNull) {
  std::vector<unsigned char> v;
  jbyteArray a = vectorToByteArray(wrapped, v);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(vm.bytes(a).empty());
  names[a] = "?";
  EXPECT_EQ(jniCalls(), copyOut(0));
  const void* buf = callsOf(Fn::SetByteArrayRegion).at(0).buf;
  EXPECT_NE(buf, nullptr);
  EXPECT_EQ(buf, addr(v));
}

TEST_F(Marshalling, AllocationFailureGivesNullWithTheExceptionStillPending) {
  std::vector<unsigned char> v{1, 2};
  vm.plan({Fault::at(Fn::NewByteArray, 0, Action::NullWithException)});
  EXPECT_EQ(vectorToByteArray(wrapped, v), nullptr);
  EXPECT_EQ(vm.pendingClass(), "java/lang/OutOfMemoryError");
  // pre-check, the call, the return test's check, then the unchecked one.
  EXPECT_EQ(jniCalls(), (std::vector<std::string>{"EC", "NewByteArray(2)", "EC", "EC"}));
  EXPECT_EQ(vm.count(Fn::SetByteArrayRegion), 0u);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(Marshalling, ExceptionWithAnArrayStillGivesNull) {
  std::vector<unsigned char> v{1};
  vm.plan({Fault::at(Fn::NewByteArray, 0, Action::RaiseFromCall)});
  EXPECT_EQ(vectorToByteArray(wrapped, v), nullptr);
  EXPECT_TRUE(vm.pending());
  EXPECT_EQ(vm.count(Fn::SetByteArrayRegion), 0u);
}

TEST_F(Marshalling, NullArrayWithoutExceptionDies) {
  std::vector<unsigned char> v{1};
  vm.plan({Fault::at(Fn::NewByteArray, 0, Action::NullNoException)});
  EXPECT_DEATH(vectorToByteArray(wrapped, v), dieOutput(expected_log::any::unexpectedReturn));
}

struct StringCase {
  const char* name;
  std::u16string chars;
  std::string utf8;  // without the terminating NUL
};

class StringToUTFBytes : public Marshalling, public ::testing::WithParamInterface<StringCase> {};

TEST_P(StringToUTFBytes, ModifiedUtf8AndOneNul) {
  const StringCase& c = GetParam();
  jstring s = string("s", c.chars);
  const std::vector<char> text = stringToUTFBytes(wrapped, s);
  std::vector<char> expected(c.utf8.begin(), c.utf8.end());
  expected.push_back('\0');
  EXPECT_EQ(text, expected);
  const std::string n = std::to_string(c.chars.size());
  EXPECT_EQ(jniCalls(),
            (std::vector<std::string>{"EC", "GetStringLength(s)", "GetStringUTFLength(s)",
                                      "GetStringUTFRegion(s,0," + n + ")", "EC"}));
  EXPECT_EQ(callsOf(Fn::GetStringUTFRegion).at(0).buf, text.data());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StringToUTFBytes,
    ::testing::Values(StringCase{"Empty", u"", ""}, StringCase{"Hex", u"00ff", "00ff"},
                      StringCase{"Nul", std::u16string(1, u'\0'), "\xC0\x80"},
                      StringCase{"EAcute", u"\u00E9", "\xC3\xA9"},
                      StringCase{"Supplementary", u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"},
                      StringCase{"Mixed", std::u16string(u"a\u0000\u00E9\U0001F600z", 6),
                                 std::string("a\xC0\x80\xC3\xA9\xED\xA0\xBD\xED\xB8\x80z")}),
    ByName());

TEST_F(Marshalling, StringToUTFBytesDiesWhenEnteredWithAnException) {
  jstring s = string("s", u"ab");
  vm.throwNew("java/lang/Error");
  EXPECT_DEATH(stringToUTFBytes(wrapped, s), dieOutput(expected_log::any::unexpectedException));
}

// One throw test after the three string calls covers each of them.
TEST_F(Marshalling, StringToUTFBytesDiesWhenAnyStringCallRaises) {
  jstring s = string("s", u"ab");
  for (Fn fn : {Fn::GetStringLength, Fn::GetStringUTFLength, Fn::GetStringUTFRegion}) {
    vm.clearTrace();
    vm.plan({Fault::at(fn, 0, Action::RaiseFromCall)});
    EXPECT_DEATH(stringToUTFBytes(wrapped, s), dieOutput(expected_log::any::unexpectedException))
        << fakejni::fnName(fn);
  }
}

// Answers GetStringUTFLength with a chosen length and hands the other string
// calls and every ExceptionCheck to the fake VM; a call past the length test
// finds a null slot and crashes instead of dying in xassert::die.
class UtfLengthAnswer {
 public:
  UtfLengthAnswer(JNIEnv* fake, jsize answer) {
    fake_ = fake;
    answer_ = answer;
    table_.ExceptionCheck = [](JNIEnv*) { return fake_->ExceptionCheck(); };
    table_.GetStringLength = [](JNIEnv*, jstring s) { return fake_->GetStringLength(s); };
    table_.GetStringUTFLength = [](JNIEnv*, jstring) { return answer_; };
    env_.functions = &table_;
  }
  UtfLengthAnswer(const UtfLengthAnswer&) = delete;
  UtfLengthAnswer& operator=(const UtfLengthAnswer&) = delete;

  JNIEnv* env() { return &env_; }

 private:
  // One per death test's child.
  static inline JNIEnv* fake_ = nullptr;
  static inline jsize answer_ = 0;
  JNINativeInterface_ table_{};
  JNIEnv env_{};
};

struct LengthCase {
  const char* name;
  jsize length;
};

// A UTF-8 length that no vector<char> can hold with its NUL: negative, as
// older JDK 17 builds answer past 2^31 bytes, or, where a vector counts no
// more than a jsize (32 bits), the largest one.
class UnholdableUtfLengthDeathTest : public Marshalling,
                                     public ::testing::WithParamInterface<LengthCase> {};

TEST_P(UnholdableUtfLengthDeathTest, EndsThroughTheFatalPath) {
  const LengthCase& c = GetParam();
  if (c.length >= 0 && static_cast<std::size_t>(c.length) < std::vector<char>().max_size()) {
    GTEST_SKIP() << "a vector<char> holds " << c.length << " bytes and a NUL here";
  }
  jstring s = string("s", u"ab");
  UtfLengthAnswer answer(env, c.length);
  JNIEnvWrapper answering(answer.env());
  EXPECT_DEATH(stringToUTFBytes(answering, s), dieOutput(expected_log::any::unexpectedReturn));
}

INSTANTIATE_TEST_SUITE_P(Lengths, UnholdableUtfLengthDeathTest,
                         ::testing::Values(LengthCase{"MinusOne", -1}, LengthCase{"Min", INT_MIN},
                                           LengthCase{"Max", INT_MAX}),
                         ByName());

}  // namespace
