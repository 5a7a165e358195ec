// The JNI fault matrix: what the checked JNI layer promises for each JNI
// function it calls, a record of the calls a native makes on a clean run, and
// the outcome every fault at every recorded call must have, derived from those
// promises alone. Each case runs in a child process of its own, so a case that
// ends the process is observed from outside.
//
//   Report clean = runCase(scenario, {});
//   Matrix m = deriveMatrix(clean);            // every (call, fault) pair
//   for (const Case& c : m.cases) problems = check(c, runCase(scenario, c.request));
#pragma once

#include <jni.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "expected_log_lines.h"
#include "fake_crypto.h"
#include "fake_jni.h"

namespace faults {

// How the checked layer treats an exception around a call of one function.
enum class ThrowRule {
  Probe,      // ExceptionCheck itself: it only answers
  NoThrow,    // nothing may be pending afterwards: an ExceptionCheck follows
  MayThrow,   // an exception may be left pending; nothing is tested after it
  Unchecked,  // made on the bare JNIEnv; a later call's throw test covers it
};
enum class ReturnRule { None, NotNegative, NonNull };

struct Rule {
  fakejni::Fn fn;
  bool preCheck;  // an ExceptionCheck right before the call must answer false
  ThrowRule thrown;
  bool throwTestAfter;  // an ExceptionCheck right after the call must answer false
  ReturnRule returned;
};
const Rule& ruleOf(fakejni::Fn fn);

// The faults that can strike one call.
enum class Kind {
  PendingAtPreCheck,    // the pre-check's ExceptionCheck finds an exception
  RaisedByCall,         // the call leaves an exception pending
  NegativeLength,       // the call answers a negative length
  NullNoException,      // the call answers null with nothing pending
  NullWithOutOfMemory,  // the call answers null with an OutOfMemoryError pending
};
const char* kindName(Kind kind);
// Derived from the function's rule only.
std::vector<Kind> faultsAt(fakejni::Fn fn);

// One JNI call as far as the fault rules care about it.
struct Step {
  fakejni::Fn fn = fakejni::Fn::ExceptionCheck;
  bool pending = false;  // an exception was pending when the call began
  jsize start = 0;
  jsize len = 0;
  bool operator==(const Step& o) const {
    return fn == o.fn && pending == o.pending && start == o.start && len == o.len;
  }
  bool operator!=(const Step& o) const { return !(*this == o); }
};
std::string describe(const std::vector<Step>& trace);

struct Logged {
  int priority = 0;
  std::string tag;
  std::string message;
  std::size_t at = 0;  // JNI calls made before the line was written
  bool operator==(const Logged& o) const {
    return priority == o.priority && tag == o.tag && message == o.message;
  }
};
std::string describe(const std::vector<Logged>& logs);

// One native with concrete arguments and a library script: a path to record.
struct Scenario {
  std::string native;
  std::string path;
  std::function<void(fakecrypto::Script&)> script;
  // Makes the arguments in the VM (bit i of nullMask: reference argument i
  // is null), calls the native and shows its result ("false", "null", ...).
  std::function<std::string(fakejni::FakeVM&, unsigned nullMask)> call;
};

// What one child run should be given.
struct Request {
  unsigned nullMask = 0;
  bool pendingOnEntry = false;
  std::optional<fakejni::Fault> fault;
  // Off: the child keeps liblog's own logger, which writes to stderr on a
  // host; the report then holds no trace and no log lines.
  bool captureLog = true;
};

// What the child saw, reported back over its stderr.
struct Report {
  bool returned = false;  // the native returned and the child exited normally
  int exitStatus = 0;
  int signal = 0;
  std::vector<Step> trace;  // up to the return, or up to the fatal log line
  std::vector<Logged> logs;
  std::string result;   // shown result; empty when the native did not return
  std::string pending;  // class of the exception pending at the end, or empty
  int liveKeys = 0;
  std::size_t libraryCalls = 0;
  std::size_t faultsFired = 0;
  std::vector<std::string> otherLines;  // stderr lines that are not the report
  std::size_t klogBeforeFatal = 0;      // other lines written before the fatal log line
};

Report runCase(const Scenario& scenario, const Request& request);

// The role of each ExceptionCheck of a clean trace.
enum class Role { Call, PreCheck, ThrowTest, CallerCheck };

// What a clean run must look like under the rules; empty when it conforms.
std::vector<std::string> checkClean(const Report& clean);

struct Expectation {
  bool dies = false;
  std::string message;  // xassert::die's message
  std::vector<Step> trace;
  std::size_t logsUpTo = 0;  // clean-run log lines written with at <= this are expected
  std::string pending;       // when it returns
};

struct Case {
  std::size_t site = 0;  // index of the faulty call in the clean trace
  fakejni::Fn fn = fakejni::Fn::ExceptionCheck;
  Kind kind = Kind::PendingAtPreCheck;
  Request request;
  Expectation expect;
  std::string name() const;
};

// Every (call site, fault) case of a clean, conforming trace.
std::vector<Case> deriveCases(const Report& clean);

// Differences between a case's run and what the rules make of it.
std::vector<std::string> checkCase(const Case& c, const Report& clean, const Report& run);

// A death case run with liblog's own logger: stderr holds the clean run's
// error lines up to the fault, the kernel-log line and the fatal line, in
// this order and nothing else.
std::vector<std::string> checkDeathOnHostLog(const Case& c, const Report& clean, const Report& run);

// The documented outcome of a null argument: log lines and shown result.
struct NullOutcome {
  std::vector<Logged> logs;
  std::string result;
};
std::vector<std::string> checkNullArguments(const Report& run, const NullOutcome& expected,
                                            bool pendingOnEntry);

inline constexpr const char kEntryException[] = "java/lang/IllegalStateException";
inline constexpr const char* kUnexpectedException = expected_log::any::unexpectedException.text;
inline constexpr const char* kUnexpectedReturn = expected_log::any::unexpectedReturn.text;

}  // namespace faults
