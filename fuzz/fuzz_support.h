// What every fuzz target shares: the natives' declarations, one fake VM and one
// log capture for the whole run (fresh for each input), the invariant check
// that ends the run, the JNI hygiene checks made after every native call, and a
// reader that splits an input into length-prefixed parts.
//
//   fuzz::Session& s = fuzz::fresh();
//   jbyteArray key = s.bytes(reader.take(reader.u16()));
//   jstring type = Java_..._getPublicKeyType(s.env(), nullptr, key);
//   fuzz::requireCleanCall(s, "getPublicKeyType", {Fn::GetArrayLength, ...});
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "expected_log_lines.h"
#include "fake_jni.h"
#include "log_capture.h"
#include "natives.h"

namespace fuzz {

using fakejni::Fn;

// A broken invariant: say which, and end the run so that libFuzzer keeps the
// input as a crash.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "INVARIANT BROKEN: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void require(bool holds, const std::string& what) {
  if (!holds) {
    fail(what);
  }
}

struct Session {
  fakejni::FakeVM vm;
  LogCapture log;

  JNIEnv* env() { return vm.env(); }

  jbyteArray bytes(const std::vector<std::uint8_t>& b) {
    return vm.newByteArray(std::vector<jbyte>(b.begin(), b.end()));
  }
  std::vector<std::uint8_t> bytesOf(jbyteArray array) const {
    const std::vector<jbyte> b = vm.bytes(array);
    return std::vector<std::uint8_t>(b.begin(), b.end());
  }
  // The log lines written since the last call, which are then forgotten.
  std::vector<LogLine> takeLines() {
    std::vector<LogLine> lines = log.lines();
    log.clear();
    return lines;
  }
};

// Objects and traces of earlier inputs would only slow the fake's lookups down
// and blur what one input did.
inline Session& fresh() {
  static Session session;
  session.vm.reset();
  session.log.clear();
  return session;
}

// After a native returned (and after the caller took any exception that it
// expected): nothing pending, no JNI call but ExceptionCheck started with an
// exception pending, and only the calls that this native may
// make. The trace is cleared for the next native call of the same input.
inline void requireCleanCall(Session& s, const char* native, std::initializer_list<Fn> allowed) {
  require(!s.vm.pending(),
          std::string(native) + " left a Java exception pending: " + s.vm.pendingClass());
  for (const fakejni::Call& call : s.vm.trace()) {
    // ExceptionCheck is the one call here that JNI allows with an exception
    // pending.
    require(!call.pendingBefore || call.fn == Fn::ExceptionCheck,
            std::string(native) +
                " made a JNI call with an exception pending: " + fakejni::describe(call));
    bool known = false;
    for (Fn fn : allowed) {
      known = known || fn == call.fn;
    }
    require(known,
            std::string(native) + " made a JNI call it has no use for: " + fakejni::describe(call));
  }
  s.vm.clearTrace();
}

// A line of tests/expected_log_lines.tsv as LogCapture records it.
inline LogLine logged(const ExpectedLogLine& line) {
  return LogLine{line.priority, line.tag, line.text};
}

inline void requireLines(Session& s, const char* native, const std::vector<LogLine>& expected) {
  const std::vector<LogLine> got = s.takeLines();
  if (got == expected) {
    return;
  }
  std::string what = std::string(native) + " wrote log lines other than expected; got:";
  for (const LogLine& l : got) {
    what += "\n  " + std::to_string(l.priority) + " " + l.tag + ": \"" + l.message + "\"";
  }
  what += "\nexpected:";
  for (const LogLine& l : expected) {
    what += "\n  " + std::to_string(l.priority) + " " + l.tag + ": \"" + l.message + "\"";
  }
  fail(what);
}

inline std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

// Splits an input front to back; a length that runs past the end takes what
// is left, so every input means something.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t left() const { return size_ - at_; }
  std::uint8_t u8() { return left() > 0 ? data_[at_++] : 0; }
  std::size_t u16() {
    const std::size_t high = u8();
    return high << 8 | u8();
  }
  std::vector<std::uint8_t> take(std::size_t n) {
    n = n < left() ? n : left();
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  std::vector<std::uint8_t> rest() { return take(left()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace fuzz
