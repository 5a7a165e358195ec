// What the unit tests share: the natives' declarations, a fixture with a fresh
// fake VM, fake library and log capture per test, readable JNI traces, and a
// regex quote for death-test messages. Expected log lines come from
// tests/expected_log_lines.tsv (expected_log::<native>::<key>), never from the
// natives' own constants.
#pragma once

#include <android/log.h>
#include <gtest/gtest.h>
#include <jni.h>

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "emulation.h"
#include "expected_log_lines.h"
#include "fake_crypto.h"
#include "fake_jni.h"
#include "log_capture.h"
#include "natives.h"

// Names parameterised cases by their "name" field.
struct ByName {
  template <typename P>
  std::string operator()(const ::testing::TestParamInfo<P>& i) const {
    return i.param.name;
  }
};

// Names a case of a table run over a table of natives as Native_Case.
struct ByNativeAndName {
  template <typename N, typename C>
  std::string operator()(const ::testing::TestParamInfo<std::tuple<N, C>>& i) const {
    return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param).name;
  }
};

// For the tests over a table of natives without a table of cases.
struct Only {
  const char* name;
};
inline constexpr Only kOnly[] = {{"Only"}};

// Escapes a literal text for gtest's POSIX extended regular expressions.
// How many parameters of a JNI method descriptor have the given type
// ("[B", "Ljava/lang/String;"): each is an argument a native copies.
inline std::size_t parametersOfType(const std::string& descriptor, const std::string& type) {
  const std::string parameters = descriptor.substr(1, descriptor.find(')') - 1);
  std::size_t count = 0;
  for (std::size_t at = parameters.find(type); at != std::string::npos;
       at = parameters.find(type, at + type.size())) {
    ++count;
  }
  return count;
}

inline std::string quoteRegex(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

// A death test's expectation of the whole of a child's stderr (a regex
// anchored at both ends): an emulator's own abort line is not the child's
// output, so it is taken out before the match, and nothing else is.
class ChildStderrMatcher : public ::testing::MatcherInterface<const std::string&> {
 public:
  explicit ChildStderrMatcher(const std::string& regex) : regex_(::testing::ContainsRegex(regex)) {}
  bool MatchAndExplain(const std::string& text,
                       ::testing::MatchResultListener* listener) const override {
    return regex_.MatchAndExplain(emulation::withoutEmulatorLine(text), listener);
  }
  void DescribeTo(std::ostream* os) const override {
    regex_.DescribeTo(os);
    *os << ", less a line \"" << emulation::kAbortLine << "\"";
  }
  void DescribeNegationTo(std::ostream* os) const override {
    regex_.DescribeNegationTo(os);
    *os << ", less a line \"" << emulation::kAbortLine << "\"";
  }

 private:
  ::testing::Matcher<const std::string&> regex_;
};

inline ::testing::Matcher<const std::string&> childStderr(const std::string& regex) {
  return ::testing::MakeMatcher(new ChildStderrMatcher(regex));
}

// The stderr of a process that died in xassert::die with this message: the
// kernel-log line that klog_host writes, then the echoed Android log line.
inline std::string dieOutput(const std::string& message) {
  return quoteRegex("<3>xassert::die: " + message + ". ") + "(.|\n)*" +
         quoteRegex("ALOG 7 xassert::die: " + message);
}

// The same for a fatal line of the table, its tag and priority as listed.
inline std::string dieOutput(const ExpectedLogLine& line) {
  return quoteRegex("<3>xassert::die: " + std::string(line.text) + ". ") + "(.|\n)*" +
         quoteRegex("ALOG " + std::to_string(line.priority) + " " + line.tag + ": " + line.text);
}

// A line of the table as LogCapture records it.
inline LogLine logged(const ExpectedLogLine& line) {
  return LogLine{line.priority, line.tag, line.text};
}

// A case of the fatal path: a fault that the VM gives on the native's way or,
// with none, an exception pending when the native is entered; and the line
// the process ends with.
struct FatalCase {
  const char* name;
  std::optional<fakejni::Fault> fault;
  const ExpectedLogLine* line;
};
inline const FatalCase kPendingOnEntry{"PendingOnEntry", std::nullopt,
                                       &expected_log::any::unexpectedException};

class NativeTest : public ::testing::Test {
 protected:
  fakejni::FakeVM vm;
  fakecrypto::Session lib;
  LogCapture log{LogCapture::kEchoToStderr};
  JNIEnv* env = vm.env();
  std::map<const void*, std::string> names;

  jbyteArray bytes(const std::string& name, const std::vector<jbyte>& content) {
    jbyteArray a = vm.newByteArray(content);
    names[a] = name;
    return a;
  }
  jbooleanArray booleans(const std::string& name, const std::vector<jboolean>& content) {
    jbooleanArray a = vm.newBooleanArray(content);
    names[a] = name;
    return a;
  }
  jstring string(const std::string& name, const std::u16string& chars) {
    jstring s = vm.newString(chars);
    names[s] = name;
    return s;
  }

  // Sets up the VM for a case of the fatal path.
  void arrange(const FatalCase& c) {
    if (c.fault) {
      vm.plan({*c.fault});
    } else {
      vm.throwNew("java/lang/IllegalStateException");
    }
  }

  // The JNI trace with handles by name: "EC" for ExceptionCheck,
  // "GetByteArrayRegion(data,0,3)", "NewStringUTF(VSDSAPublic)".
  std::vector<std::string> jniCalls() const {
    std::vector<std::string> out;
    for (const fakejni::Call& c : vm.trace()) {
      out.push_back(shape(c));
    }
    return out;
  }
  std::string shape(const fakejni::Call& c) const {
    using fakejni::Fn;
    const auto it = names.find(c.handle);
    const std::string h = it != names.end() ? it->second : (c.handle ? "?" : "null");
    switch (c.fn) {
      case Fn::ExceptionCheck:
        return "EC";
      case Fn::GetArrayLength:
      case Fn::GetStringLength:
      case Fn::GetStringUTFLength:
        return std::string(fakejni::fnName(c.fn)) + "(" + h + ")";
      case Fn::NewByteArray:
        return "NewByteArray(" + std::to_string(c.len) + ")";
      case Fn::NewStringUTF:
        return "NewStringUTF(" + c.text + ")";
      case Fn::FindClass:
        return "FindClass(" + c.text + ")";
      case Fn::ThrowNew:
        return "ThrowNew(" + h + "," + c.text + ")";
      default:
        return std::string(fakejni::fnName(c.fn)) + "(" + h + "," + std::to_string(c.start) + "," +
               std::to_string(c.len) + ")";
    }
  }
  // The recorded calls of fn, in order.
  std::vector<fakejni::Call> callsOf(fakejni::Fn fn) const {
    std::vector<fakejni::Call> out;
    for (const fakejni::Call& c : vm.trace()) {
      if (c.fn == fn) out.push_back(c);
    }
    return out;
  }

  // The checked copy-in of one byte[] as byteArrayToVector makes it.
  static std::vector<std::string> copyIn(const std::string& name, std::size_t len) {
    return {"EC",
            "GetArrayLength(" + name + ")",
            "EC",
            "EC",
            "GetByteArrayRegion(" + name + ",0," + std::to_string(len) + ")",
            "EC"};
  }
  // vectorToByteArray of n bytes, on success.
  static std::vector<std::string> copyOut(std::size_t n) {
    return {"EC", "NewByteArray(" + std::to_string(n) + ")",           "EC",
            "EC", "SetByteArrayRegion(?,0," + std::to_string(n) + ")", "EC"};
  }
  static std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

  static LogLine error(const std::string& tag, const std::string& message) {
    return LogLine{ANDROID_LOG_ERROR, tag, message};
  }

  // The values that each SetBooleanArrayRegion wrote, in order.
  std::vector<std::vector<jbyte>> booleanWrites() const {
    std::vector<std::vector<jbyte>> out;
    for (const fakejni::Call& c : callsOf(fakejni::Fn::SetBooleanArrayRegion)) {
      out.push_back(c.data);
    }
    return out;
  }

  // A verification that holds: the holder's length and its first write, the
  // three copies in, the verdict's write.
  static std::vector<std::string> holdingVerifyTrace(const std::string& data,
                                                     std::size_t dataLength, const std::string& sig,
                                                     std::size_t sigLength, const std::string& key,
                                                     std::size_t keyLength) {
    return concat(
        {{"EC", "GetArrayLength(rst)", "EC", "EC", "SetBooleanArrayRegion(rst,0,1)", "EC"},
         copyIn(data, dataLength),
         copyIn(sig, sigLength),
         copyIn(key, keyLength),
         {"EC", "SetBooleanArrayRegion(rst,0,1)", "EC"}});
  }

  // What a verify or a sign handed the library: the very storage that the
  // region copies filled (data, the signature if any, then the key), each with
  // its length, the key object that its init made ready, and an output that is
  // empty (a flag false) on entry.
  void expectLibraryGotCopies(fakecrypto::Op init, fakecrypto::Op call,
                              const std::vector<unsigned char>& data,
                              const std::optional<std::vector<unsigned char>>& signature,
                              const std::vector<unsigned char>& key) const {
    const std::vector<fakejni::Call> regions = callsOf(fakejni::Fn::GetByteArrayRegion);
    ASSERT_EQ(regions.size(), signature ? 3u : 2u);
    const fakecrypto::Call i = lib.only(init);
    EXPECT_EQ(i.ptr, regions.back().buf);
    EXPECT_EQ(i.len, key.size());
    EXPECT_EQ(i.bytes, key);
    const fakecrypto::Call c = lib.only(call);
    EXPECT_EQ(c.object, i.object);
    EXPECT_TRUE(c.keyReady);
    EXPECT_EQ(c.ptr, regions[0].buf);
    EXPECT_EQ(c.len, data.size());
    EXPECT_EQ(c.bytes, data);
    if (signature) {
      EXPECT_EQ(c.ptr2, regions[1].buf);
      EXPECT_EQ(c.len2, signature->size());
      EXPECT_EQ(c.bytes2, *signature);
    }
    EXPECT_TRUE(c.outEmptyOnEntry) << "the output must be empty, the flag false, on entry";
  }

  // Zero-length arrays reach the library as zero lengths at non-null pointers.
  void expectZeroLengthsReachedTheLibrary(fakecrypto::Op init, fakecrypto::Op call,
                                          bool withSignature) const {
    const fakecrypto::Call i = lib.only(init);
    EXPECT_EQ(i.len, 0u);
    EXPECT_NE(i.ptr, nullptr);
    const fakecrypto::Call c = lib.only(call);
    EXPECT_EQ(c.len, 0u);
    EXPECT_NE(c.ptr, nullptr);
    if (withSignature) {
      EXPECT_EQ(c.len2, 0u);
      EXPECT_NE(c.ptr2, nullptr);
    }
  }

  // A sign native's trace with out as its result: both copies in, then the
  // signature's copy out, or nothing made when it gave null.
  void expectSignTrace(jbyteArray out, const std::vector<unsigned char>& signature,
                       const std::string& data, std::size_t dataLength, const std::string& key,
                       std::size_t keyLength) {
    if (out != nullptr) {
      EXPECT_EQ(vm.bytes(out), std::vector<jbyte>(signature.begin(), signature.end()));
      names[out] = "?";
      EXPECT_EQ(jniCalls(), concat({copyIn(data, dataLength), copyIn(key, keyLength),
                                    copyOut(signature.size())}));
    } else {
      EXPECT_EQ(jniCalls(), concat({copyIn(data, dataLength), copyIn(key, keyLength)}));
      EXPECT_EQ(vm.objectsMadeByNative(), 0u);
    }
  }
};

// The error lines of a native, one for each way it gives up; null where it
// writes none.
struct NativeLines {
  const ExpectedLogLine* nullInput = nullptr;     // a null argument
  const ExpectedLogLine* noResultSlot = nullptr;  // a holder null or empty
  const ExpectedLogLine* initFailed = nullptr;    // the key object refused the key
  const ExpectedLogLine* failed = nullptr;        // the library's operation failed
};

// A kind of line, or none.
using Line = const ExpectedLogLine* NativeLines::*;
inline constexpr Line kNoLine = nullptr;
inline constexpr Line kNullInput = &NativeLines::nullInput;
inline constexpr Line kNoResultSlot = &NativeLines::noResultSlot;
inline constexpr Line kInitFailed = &NativeLines::initFailed;
inline constexpr Line kFailed = &NativeLines::failed;

// A test over a table of natives (each a struct with a name and its lines)
// and a table of cases: every case runs on every native.
template <typename Native, typename Case>
class OverNatives : public NativeTest,
                    public ::testing::WithParamInterface<std::tuple<Native, Case>> {
 protected:
  const Native& native() const { return std::get<0>(this->GetParam()); }
  const Case& param() const { return std::get<1>(this->GetParam()); }
  // The native's line of this kind as LogCapture records it, or none.
  std::vector<LogLine> linesOf(Line line) const {
    const ExpectedLogLine* const expected = line ? native().lines.*line : nullptr;
    return expected ? std::vector<LogLine>{logged(*expected)} : std::vector<LogLine>{};
  }
  // The native's key object made, initialised, asked to do `operation` when
  // the init let it, and gone; no key object left and nothing pending.
  void expectKeyMadeAndGone(fakecrypto::Op operation, bool operated) const {
    const Native& n = native();
    const std::vector<fakecrypto::Op> expected =
        operated ? std::vector<fakecrypto::Op>{n.ctor, n.init, operation, n.dtor}
                 : std::vector<fakecrypto::Op>{n.ctor, n.init, n.dtor};
    EXPECT_EQ(lib.ops(), expected) << fakecrypto::describe(lib.ops());
    EXPECT_EQ(fakecrypto::liveKeys(), 0);
    EXPECT_FALSE(vm.pending());
  }
};

#define INSTANTIATE_OVER_NATIVES(suite, natives, cases)                                           \
  INSTANTIATE_TEST_SUITE_P(                                                                       \
      Cases, suite, ::testing::Combine(::testing::ValuesIn(natives), ::testing::ValuesIn(cases)), \
      ByNativeAndName())

// One element as SetBooleanArrayRegion wrote it (booleanWrites).
inline const std::vector<jbyte> kFalse{0};
inline const std::vector<jbyte> kTrue{1};

// The log lines of a case that expects one line or none.
inline std::vector<LogLine> loggedLines(const std::optional<ExpectedLogLine>& line) {
  return line ? std::vector<LogLine>{logged(*line)} : std::vector<LogLine>{};
}

inline std::vector<jbyte> toJbytes(const std::vector<unsigned char>& v) {
  return std::vector<jbyte>(v.begin(), v.end());
}
inline std::vector<unsigned char> toUchars(const std::vector<jbyte>& v) {
  std::vector<unsigned char> out;
  for (jbyte b : v) out.push_back(static_cast<unsigned char>(b));
  return out;
}
