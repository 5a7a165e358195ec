/*
 * Runs a JNI native in a forked child over a fake VM, with at most one planned fault, and compares
 * what the child reports with what a rule table predicts. A clean run comes first: checkClean
 * tests its trace against the rules, deriveCases turns that trace into fault cases, runCase runs
 * each of them and checkCase judges the outcome. The child's memory is lost to the parent, so
 * results travel through a pipe on stderr as tab-separated lines marked @@, which parse tells
 * apart from whatever else was printed there.
 */
#include "fault_matrix.h"

#include <android/log.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "emulation.h"

namespace faults {

using fakejni::Fn;

namespace {

// The checked layer's promise per JNI function, in the order of fakejni::Fn.
// Every case of the matrix is derived from this table and a clean trace.
constexpr Rule kRules[fakejni::kFnCount] = {
    {Fn::ExceptionCheck, false, ThrowRule::Probe, false, ReturnRule::None},
    {Fn::GetArrayLength, true, ThrowRule::NoThrow, true, ReturnRule::NotNegative},
    {Fn::GetByteArrayRegion, true, ThrowRule::NoThrow, true, ReturnRule::None},
    {Fn::SetBooleanArrayRegion, true, ThrowRule::NoThrow, true, ReturnRule::None},
    {Fn::NewByteArray, true, ThrowRule::MayThrow, false, ReturnRule::NonNull},
    {Fn::SetByteArrayRegion, true, ThrowRule::NoThrow, true, ReturnRule::None},
    {Fn::NewStringUTF, true, ThrowRule::MayThrow, false, ReturnRule::NonNull},
    // The three string calls of stringToUTFBytes: one pre-check before the
    // first, one throw test after the last, nothing in between; the UTF-8
    // length is tested without a JNI call.
    {Fn::GetStringLength, true, ThrowRule::Unchecked, false, ReturnRule::None},
    {Fn::GetStringUTFLength, false, ThrowRule::Unchecked, false, ReturnRule::NotNegative},
    {Fn::GetStringUTFRegion, false, ThrowRule::Unchecked, true, ReturnRule::None},
    // The throw of a copy that the native heap refused: a class that cannot be
    // loaded leaves the VM's own exception, and the native returns either way.
    {Fn::FindClass, true, ThrowRule::MayThrow, false, ReturnRule::NonNull},
    {Fn::ThrowNew, true, ThrowRule::MayThrow, false, ReturnRule::None},
};

// The ExceptionCheck step that an expected trace holds; it takes no region, so start and len stay
// 0 as in a recorded call.
Step ec(bool pending) { return Step{Fn::ExceptionCheck, pending, 0, 0}; }

// A star marks a call that began with an exception pending: SetByteArrayRegion(0,16)* is a copy of
// 16 elements from index 0 made in that state.
std::string stepToken(const Step& s) {
  std::string out = fakejni::fnName(s.fn);
  switch (s.fn) {
    case Fn::GetByteArrayRegion:
    case Fn::SetBooleanArrayRegion:
    case Fn::SetByteArrayRegion:
    case Fn::GetStringUTFRegion:
      out += "(" + std::to_string(s.start) + "," + std::to_string(s.len) + ")";
      break;
    case Fn::NewByteArray:
      out += "(" + std::to_string(s.len) + ")";
      break;
    default:
      break;
  }
  return out + (s.pending ? "*" : "");
}

// Keeps empty fields, so that later ones do not shift: the state reported at a fatal line has an
// empty result, yet the pending class is still field 2. The answer has at least one element, even
// for an empty line, which lets parse read f[0] unchecked.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = line.find(sep, from);
    out.push_back(line.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) {
      return out;
    }
    from = at + 1;
  }
}

// ---- The child's side: run one case and report over stderr. ----

// The child's VM, for the log hook that reports the state at the fatal line.
fakejni::FakeVM* childVm = nullptr;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Writes straight to the descriptor because neither abort nor _exit flushes stdio buffers. A short
// write continues where it stopped and an interrupted one is repeated; another error drops the
// rest, since there is no other channel to report it on.
void put(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

// Each call becomes four numbers: function, pending flag, start, len. A GetArrayLength with
// nothing pending is 1,0,0,0, as it is number 1 in Fn. The field order here and in parse must
// change together. childVm must point to a live VM.
void emitState(const std::string& result) {
  std::string line = "@@TRACE";
  for (const fakejni::Call& c : childVm->trace()) {
    line += "\t" + std::to_string(static_cast<int>(c.fn)) + "," + (c.pendingBefore ? "1" : "0") +
            "," + std::to_string(c.start) + "," + std::to_string(c.len);
  }
  put(line + "\n");
  put("@@STATE\t" + result + "\t" + childVm->pendingClass() + "\t" +
      std::to_string(fakecrypto::liveKeys()) + "\t" + std::to_string(fakecrypto::calls().size()) +
      "\t" + std::to_string(childVm->faultsFired()) + "\n");
}

void childLogger(const __android_logger_data* data, const char* message) {
  // The number of JNI calls recorded so far dates the log line: 3 means it was written after calls
  // #0 to #2 and before #3. cleanLogsUpTo relies on this to tell which lines come before a fault.
  const std::size_t at = childVm != nullptr ? childVm->trace().size() : 0;
  put("@@LOG\t" + std::to_string(data->priority) + "\t" + (data->tag ? data->tag : "") + "\t" +
      std::to_string(at) + "\t" + (message ? message : "") + "\n");
  if (data->priority == ANDROID_LOG_FATAL && childVm != nullptr) {
    // xassert::die aborts once this returns: what the native did up to here
    // is all the parent will learn.
    emitState("");
  }
}

// Stderr itself becomes the pipe, so text that the native or a library prints there reaches the
// parent too, in order with the @@ lines. The child ends in _exit, which runs none of the exit
// handlers or destructors inherited from the test program.
[[noreturn]] void childMain(const Scenario& scenario, const Request& request, int reportFd) {
  ::dup2(reportFd, STDERR_FILENO);
  ::close(reportFd);
  const int devnull = ::open("/dev/null", O_WRONLY);
  if (devnull >= 0) {
    ::dup2(devnull, STDOUT_FILENO);
  }
  // A native that loops must not hang the matrix; an emulated run is slower.
  ::alarm(20 * emulation::timeoutFactor());
  // Without capture liblog's own logger stays in place and no state is reported at a fatal line;
  // the parent then has just the plain stderr text and the exit status, which is what
  // checkDeathOnHostLog works from.
  if (request.captureLog) {
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(&childLogger);
  }
  fakecrypto::reset();
  if (scenario.script) {
    scenario.script(fakecrypto::script());
  }
  fakejni::FakeVM vm;
  childVm = &vm;
  // Thrown before the native is entered, so no call in the trace accounts for it;
  // checkNullArguments expects to find the same exception still pending afterwards.
  if (request.pendingOnEntry) {
    vm.throwNew(kEntryException);
  }
  if (request.fault) {
    vm.plan({*request.fault});
  }
  const std::string result = scenario.call(vm, request.nullMask);
  emitState(result);
  ::_exit(0);
}

// Lines without the @@ mark, and marked ones that are unknown or too short, land in otherLines.
// The checks compare that list exactly, so stray or garbled output shows up as a problem instead
// of being dropped.
Report parse(const std::string& text) {
  Report r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("@@", 0) != 0) {
      // An emulator's own line about the abort is not the child's output.
      if (!emulation::isEmulatorLine(line)) {
        r.otherLines.push_back(line);
      }
      continue;
    }
    const std::vector<std::string> f = split(line, '\t');
    if (f[0] == "@@LOG" && f.size() >= 5) {
      Logged l;
      l.priority = std::stoi(f[1]);
      l.tag = f[2];
      l.at = std::stoul(f[3]);
      l.message = f[4];
      if (l.priority == ANDROID_LOG_FATAL) {
        // Counts the plain lines that came before the fatal log line. checkCase wants 1 here,
        // which proves that the kernel-log line was written first.
        r.klogBeforeFatal = r.otherLines.size();
      }
      r.logs.push_back(l);
    } else if (f[0] == "@@TRACE") {
      // Each report carries the whole trace, so a later one replaces the earlier one instead of
      // adding to it.
      r.trace.clear();
      for (std::size_t i = 1; i < f.size(); ++i) {
        const std::vector<std::string> p = split(f[i], ',');
        r.trace.push_back(Step{static_cast<Fn>(std::stoi(p.at(0))), p.at(1) == "1",
                               static_cast<jsize>(std::stol(p.at(2))),
                               static_cast<jsize>(std::stol(p.at(3)))});
      }
    } else if (f[0] == "@@STATE" && f.size() >= 6) {
      r.result = f[1];
      r.pending = f[2];
      r.liveKeys = std::stoi(f[3]);
      r.libraryCalls = std::stoul(f[4]);
      r.faultsFired = std::stoul(f[5]);
    } else {
      r.otherLines.push_back(line);
    }
  }
  return r;
}

// Gives the log lines a faulty run must still write, namely those of the clean run up to the
// moment call number upTo begins. With upTo 3, a line dated 3 is kept, as it was written before
// call #3, and one dated 4 is dropped.
std::vector<Logged> cleanLogsUpTo(const Report& clean, std::size_t upTo) {
  std::vector<Logged> out;
  for (const Logged& l : clean.logs) {
    if (l.at <= upTo) {
      out.push_back(l);
    }
  }
  return out;
}

// Roles of the calls of a trace; a trace that breaks the rules adds problems.
std::vector<Role> rolesOf(const std::vector<Step>& t, std::vector<std::string>* problems) {
  // Starts with no role anywhere. Each real call then claims the ExceptionChecks its rule demands,
  // and those left unclaimed at the end must be the caller's own.
  std::vector<std::optional<Role>> role(t.size());
  // deriveCases passes null because it needs the roles alone; checkClean passes a list and ignores
  // the roles.
  const auto note = [&](std::size_t p, const std::string& what) {
    if (problems != nullptr) {
      problems->push_back("#" + std::to_string(p) + " " + fakejni::fnName(t[p].fn) + ": " + what);
    }
  };
  // Gives the ExceptionCheck at index at to call p, once. In ExceptionCheck, GetArrayLength,
  // ExceptionCheck, GetByteArrayRegion, ExceptionCheck, the array length takes #0 and #2, so the
  // region call finds #2 taken and is reported: two such calls in a row need two checks between
  // them.
  const auto claim = [&](std::size_t at, Role r, std::size_t p, const char* what) {
    if (at >= t.size() || t[at].fn != Fn::ExceptionCheck) {
      note(p, std::string("no ExceptionCheck ") + what + " it");
    } else if (role[at]) {
      note(p, std::string("shares the ExceptionCheck ") + what +
                  " it with the call before (each checked call makes its own)");
    } else {
      role[at] = r;
    }
  };
  for (std::size_t p = 0; p < t.size(); ++p) {
    if (t[p].fn == Fn::ExceptionCheck) {
      continue;
    }
    role[p] = Role::Call;
    const Rule& r = ruleOf(t[p].fn);
    if (r.preCheck) {
      if (p == 0) {
        note(p, "no ExceptionCheck before it");
      } else {
        claim(p - 1, Role::PreCheck, p, "before");
      }
    }
    if (r.throwTestAfter) {
      claim(p + 1, Role::ThrowTest, p, "after");
    }
    // GetStringLength followed by GetStringUTFLength passes, while GetStringLength followed
    // directly by an ExceptionCheck is reported, since that function's rule is Probe and not
    // Unchecked.
    if (r.thrown == ThrowRule::Unchecked && !r.throwTestAfter) {
      // Untested itself: the next call must be the next string call, so
      // that the throw test after the last one covers it.
      if (p + 1 >= t.size() || ruleOf(t[p + 1].fn).thrown != ThrowRule::Unchecked) {
        note(p, "an exception it raises is not left to the throw test after the string calls");
      }
    }
  }
  std::vector<Role> out;
  for (const auto& r : role) {
    out.push_back(r.value_or(Role::CallerCheck));
  }
  return out;
}

// "<tag> <letter> MM-DD hh:mm:ss <pid> <tid> <message>", the pid and tid
// right-aligned in fields of their own width.
bool isHostLogLine(const std::string& line, const std::string& tag, char letter,
                   const std::string& message) {
  const std::string head = tag + " " + letter + " ";
  if (line.rfind(head, 0) != 0 || line.size() < head.size() + message.size()) {
    return false;
  }
  std::size_t i = head.size();
  // This helper and the two after it share the cursor i and move it past what they accept. A
  // failed match may leave i part-way, which does no harm because the && chain below stops at the
  // first failure.
  const auto digits = [&](std::size_t n) {
    for (std::size_t k = 0; k < n; ++k, ++i) {
      if (i >= line.size() || std::isdigit(static_cast<unsigned char>(line[i])) == 0) {
        return false;
      }
    }
    return true;
  };
  const auto literal = [&](char ch) { return i < line.size() && line[i++] == ch; };
  // Skips the padding, then takes a run of digits of whatever length, so the width of the pid and
  // tid fields does not matter; at least one digit is required.
  const auto number = [&]() {
    while (i < line.size() && line[i] == ' ') {
      ++i;
    }
    const std::size_t from = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])) != 0) {
      ++i;
    }
    return i > from;
  };
  // The order of the terms is the layout of the line, read from left to right. The last term
  // compares everything that remains, so extra text after the message makes the line fail.
  return digits(2) && literal('-') && digits(2) && literal(' ') && digits(2) && literal(':') &&
         digits(2) && literal(':') && digits(2) && number() && number() && literal(' ') &&
         line.compare(i, std::string::npos, message) == 0;
}

std::string show(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    out += "    | " + l + "\n";
  }
  return out;
}

}  // namespace

// Indexes by the enum's value and does not look at the row's own fn, so kRules must keep the order
// of Fn: a function added in the middle of the enum needs its row at the same place.
const Rule& ruleOf(Fn fn) { return kRules[static_cast<int>(fn)]; }

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::PendingAtPreCheck:
      return "pending at pre-check";
    case Kind::RaisedByCall:
      return "raised by call";
    case Kind::NegativeLength:
      return "negative length";
    case Kind::NullNoException:
      return "null, nothing pending";
    case Kind::NullWithOutOfMemory:
      return "null with OutOfMemoryError";
  }
  return "?";
}

// Derives the faults worth trying from the rule. GetArrayLength gets a pending pre-check, a raised
// exception and a negative length. NewByteArray gets the pre-check and both null answers but no
// RaisedByCall, because its rule allows it to throw. ThrowNew is left with the pre-check alone.
std::vector<Kind> faultsAt(Fn fn) {
  const Rule& r = ruleOf(fn);
  std::vector<Kind> out;
  if (r.preCheck) {
    out.push_back(Kind::PendingAtPreCheck);
  }
  if (r.thrown == ThrowRule::NoThrow || r.thrown == ThrowRule::Unchecked) {
    out.push_back(Kind::RaisedByCall);
  }
  if (r.returned == ReturnRule::NotNegative) {
    out.push_back(Kind::NegativeLength);
  }
  if (r.returned == ReturnRule::NonNull) {
    out.push_back(Kind::NullNoException);
    out.push_back(Kind::NullWithOutOfMemory);
  }
  return out;
}

std::string describe(const std::vector<Step>& trace) {
  std::string out;
  for (std::size_t i = 0; i < trace.size(); ++i) {
    out += (i ? " " : "") + stepToken(trace[i]);
  }
  return "[" + out + "]";
}

std::string describe(const std::vector<Logged>& logs) {
  std::string out;
  for (const Logged& l : logs) {
    out += "{" + std::to_string(l.priority) + " " + l.tag + ": \"" + l.message + "\"}";
  }
  return "[" + out + "]";
}

Report runCase(const Scenario& scenario, const Request& request) {
  int fds[2];
  if (::pipe(fds) != 0) {
    std::perror("pipe");
    std::abort();
  }
  // The child must not write what the parent has buffered.
  static_cast<void>(std::fflush(stdout));
  static_cast<void>(std::fflush(stderr));
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (pid == 0) {
    ::close(fds[0]);
    childMain(scenario, request, fds[1]);
  }
  ::close(fds[1]);
  // Reads until end of file before waiting for the child. Waiting first could hang both sides: a
  // child with more output than the pipe holds blocks in write until someone reads. End of file
  // comes only once the write end is closed in the parent as well.
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Report r = parse(text);
  if (WIFEXITED(status)) {
    r.exitStatus = WEXITSTATUS(status);
    // Exit status 0 alone is not enough: a native that ended the process itself with status 0
    // would leave no result, and that must not count as a return.
    r.returned = r.exitStatus == 0 && !r.result.empty();
  } else if (WIFSIGNALED(status)) {
    // A child stopped by its alarm also arrives here, with SIGALRM, and so fails the checks that
    // ask for SIGABRT or a return.
    r.signal = WTERMSIG(status);
  }
  return r;
}

// Must come out empty before deriveCases is used on the same report, because the cases take the
// positions of the ExceptionChecks in the trace for granted. A run that did not return ends the
// check at once; otherwise all problems are gathered.
std::vector<std::string> checkClean(const Report& clean) {
  std::vector<std::string> problems;
  if (!clean.returned) {
    problems.push_back("the clean run did not return (signal " + std::to_string(clean.signal) +
                       ", exit " + std::to_string(clean.exitStatus) + ")\n" +
                       show(clean.otherLines));
    return problems;
  }
  // Called for the problems it adds; the roles are not needed here.
  rolesOf(clean.trace, &problems);
  for (std::size_t i = 0; i < clean.trace.size(); ++i) {
    if (clean.trace[i].pending) {
      problems.push_back("#" + std::to_string(i) + " began with an exception pending");
    }
  }
  if (!clean.pending.empty()) {
    problems.push_back("an exception is pending after the clean run: " + clean.pending);
  }
  if (clean.liveKeys != 0) {
    problems.push_back(std::to_string(clean.liveKeys) + " key objects left alive");
  }
  if (!clean.otherLines.empty()) {
    problems.push_back("unexpected stderr output:\n" + show(clean.otherLines));
  }
  return problems;
}

std::string Case::name() const {
  return std::string(kindName(kind)) + " at #" + std::to_string(site) + " " + fakejni::fnName(fn);
}

namespace {

// One fault at call p of a clean trace, and what the rules make of it.
Case caseAt(const std::vector<Step>& t, const std::vector<Role>& roles, std::size_t p, Kind kind) {
  // The first end calls of the clean trace: prefix(p) stops short of call p, prefix(p + 1)
  // includes it.
  const auto prefix = [&](std::size_t end) {
    return std::vector<Step>(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(end));
  };
  const Rule& rule = ruleOf(t[p].fn);
  Case c;
  c.site = p;
  c.fn = t[p].fn;
  c.kind = kind;
  Expectation& e = c.expect;
  // The index of the call that the fault hits, which also decides how many of the clean run's log
  // lines are still expected.
  std::size_t firesAt = p;
  switch (kind) {
    case Kind::PendingAtPreCheck:
      // Hits the check before the call, not the call itself. For p = 4 the expected trace is #0 to
      // #2 plus ExceptionCheck* as #3, and call #4 is never made. p is at least 1 because
      // checkClean reports a call without its pre-check.
      firesAt = p - 1;
      c.request.fault = fakejni::Fault::atIndex(firesAt, fakejni::Action::PendBefore);
      e.trace = prefix(p - 1);
      e.trace.push_back(ec(true));
      e.dies = true;
      e.message = kUnexpectedException;
      break;
    case Kind::RaisedByCall:
      c.request.fault = fakejni::Fault::atIndex(p, fakejni::Action::RaiseFromCall);
      e.trace = prefix(p + 1);
      // Whatever the clean run made next happens with the exception
      // pending, up to the first ExceptionCheck: the throw test.
      for (std::size_t q = p + 1; q < t.size(); ++q) {
        Step s = t[q];
        s.pending = true;
        e.trace.push_back(s);
        if (s.fn == Fn::ExceptionCheck) {
          break;
        }
      }
      e.dies = true;
      e.message = kUnexpectedException;
      break;
    case Kind::NegativeLength:
    case Kind::NullNoException:
      c.request.fault = fakejni::Fault::atIndex(p, kind == Kind::NegativeLength
                                                       ? fakejni::Action::NegativeLength
                                                       : fakejni::Action::NullNoException);
      e.trace = prefix(p + 1);
      // Up to two checks follow the bad answer. GetArrayLength has a throw test and a return test,
      // so two; NewByteArray has the return test alone, so one; GetStringUTFLength has neither and
      // dies with no further JNI call.
      if (rule.throwTestAfter) {
        e.trace.push_back(ec(false));
      }
      // A checked call's return test asks once more; an unchecked one has no
      // exception to explain its answer.
      if (rule.thrown != ThrowRule::Unchecked) {
        e.trace.push_back(ec(false));
      }
      e.dies = true;
      e.message = kUnexpectedReturn;
      break;
    case Kind::NullWithOutOfMemory:
      c.request.fault = fakejni::Fault::atIndex(p, fakejni::Action::NullWithException);
      e.trace = prefix(p + 1);
      if (rule.throwTestAfter) {
        e.trace.push_back(ec(true));
        e.dies = true;
        e.message = kUnexpectedException;
        break;
      }
      e.trace.push_back(ec(true));  // the return test: the null is explained
      // The null goes back to the caller, which may only ask whether an
      // exception is pending before it returns.
      for (std::size_t q = p + 1; q < t.size() && roles[q] == Role::CallerCheck; ++q) {
        e.trace.push_back(ec(true));
      }
      // dies is not set here: an out-of-memory answer is an ordinary failure, so the native must
      // return null and leave the exception for its Java caller.
      e.pending = fakejni::Fault::kOOM;
      break;
  }
  e.logsUpTo = firesAt;
  return c;
}

}  // namespace

// Makes one case per real call and fault kind. A trace of ExceptionCheck, NewByteArray,
// ExceptionCheck, SetByteArrayRegion, ExceptionCheck yields five: three for the allocation and two
// for the region copy. The ExceptionChecks get none of their own, as they are hit through the
// pre-check faults.
std::vector<Case> deriveCases(const Report& clean) {
  const std::vector<Step>& t = clean.trace;
  const std::vector<Role> roles = rolesOf(t, nullptr);
  std::vector<Case> cases;
  for (std::size_t p = 0; p < t.size(); ++p) {
    if (t[p].fn != Fn::ExceptionCheck) {
      for (Kind kind : faultsAt(t[p].fn)) {
        cases.push_back(caseAt(t, roles, p, kind));
      }
    }
  }
  return cases;
}

// Judges the way the run ended first, by death or by return, and then the logs, the trace and the
// fault count, which hold for both ends because the child also reports its state at the fatal
// line. An empty answer means the case passed.
std::vector<std::string> checkCase(const Case& c, const Report& clean, const Report& run) {
  std::vector<std::string> problems;
  const Expectation& e = c.expect;
  std::vector<Logged> logs = cleanLogsUpTo(clean, e.logsUpTo);
  if (e.dies) {
    logs.push_back(Logged{ANDROID_LOG_FATAL, "xassert::die", e.message, 0});
    const std::string klog = "<3>xassert::die: " + e.message + ". ";
    if (run.returned) {
      problems.push_back("returned " + run.result + " instead of ending with \"" + e.message +
                         "\"");
    } else if (run.signal != SIGABRT) {
      problems.push_back("ended by signal " + std::to_string(run.signal) + ", exit status " +
                         std::to_string(run.exitStatus) + ", not by SIGABRT");
    }
    // The comparison is exact, including the full stop and space at the end, and a second line on
    // stderr fails it as well.
    if (run.otherLines != std::vector<std::string>{klog}) {
      problems.push_back("stderr should hold the kernel-log line \"" + klog +
                         "\" alone, but holds:\n" + show(run.otherLines));
    } else if (run.klogBeforeFatal != 1) {
      problems.push_back("the kernel-log line comes after the fatal Android log line");
    }
  } else {
    if (!run.returned) {
      problems.push_back("ended (signal " + std::to_string(run.signal) + ", exit status " +
                         std::to_string(run.exitStatus) + ") instead of returning null\n" +
                         show(run.otherLines));
    } else {
      if (run.result != "null") {
        problems.push_back("returned " + run.result + ", not null");
      }
      if (run.pending != e.pending) {
        problems.push_back("pending on return: \"" + run.pending + "\", expected \"" + e.pending +
                           "\"");
      }
      if (run.liveKeys != 0) {
        problems.push_back(std::to_string(run.liveKeys) + " key objects left alive");
      }
      if (!run.otherLines.empty()) {
        problems.push_back("unexpected stderr output:\n" + show(run.otherLines));
      }
    }
  }
  if (run.logs != logs) {
    problems.push_back("log lines " + describe(run.logs) + ", expected " + describe(logs));
  }
  if (run.trace != e.trace) {
    problems.push_back("JNI calls\n      " + describe(run.trace) + "\n    expected\n      " +
                       describe(e.trace));
  }
  // Zero would mean that the planned fault never hit its call, so the case proved nothing about
  // it.
  if (run.faultsFired != 1) {
    problems.push_back("the fault fired " + std::to_string(run.faultsFired) + " times, not once");
  }
  return problems;
}

// Takes a run made without log capture. Such a run reports no trace or state when it dies, so only
// the signal and the text on stderr can be judged.
std::vector<std::string> checkDeathOnHostLog(const Case& c, const Report& clean,
                                             const Report& run) {
  std::vector<std::string> problems;
  if (run.returned || run.signal != SIGABRT) {
    problems.push_back("with liblog's own logger: not ended by SIGABRT (signal " +
                       std::to_string(run.signal) + ", exit status " +
                       std::to_string(run.exitStatus) + ")");
  }
  // liblog's stderr logger: "<tag> <priority letter> <date> <time> <pid> <tid> <message>".
  struct Line {
    std::string tag;
    char letter;
    std::string message;
    bool hostForm;  // liblog's line, else the kernel-log line as it is
  };
  std::vector<Line> expected;
  for (const Logged& l : cleanLogsUpTo(clean, c.expect.logsUpTo)) {
    // The clean run's lines are expected at error priority; another priority is given a question
    // mark in place of its letter.
    expected.push_back({l.tag, l.priority == ANDROID_LOG_ERROR ? 'E' : '?', l.message, true});
  }
  expected.push_back({"", ' ', "<3>xassert::die: " + c.expect.message + ". ", false});
  expected.push_back({"xassert::die", 'F', c.expect.message, true});
  // The sizes are compared first and the loop runs only while same holds, so otherLines is never
  // indexed past its end.
  bool same = run.otherLines.size() == expected.size();
  for (std::size_t i = 0; same && i < expected.size(); ++i) {
    const Line& e = expected[i];
    same = e.hostForm ? isHostLogLine(run.otherLines[i], e.tag, e.letter, e.message)
                      : run.otherLines[i] == e.message;
  }
  // The expected lines in readable form, with placeholders for the date, time and ids, which
  // differ from run to run and are matched by shape alone.
  std::vector<std::string> shown;
  for (const Line& e : expected) {
    shown.push_back(e.hostForm ? e.tag + " " + e.letter + " MM-DD hh:mm:ss pid tid " + e.message
                               : e.message);
  }
  if (!same) {
    problems.push_back("with liblog's own logger, stderr holds:\n" + show(run.otherLines) +
                       "    expected:\n" + show(shown));
  }
  return problems;
}

// A native handed null arguments has to turn back before it touches the VM or the crypto library,
// so the trace must be empty, without even an ExceptionCheck. Only the result and the log lines
// vary between natives, and they come from expected.
std::vector<std::string> checkNullArguments(const Report& run, const NullOutcome& expected,
                                            bool pendingOnEntry) {
  std::vector<std::string> problems;
  if (!run.returned) {
    problems.push_back("did not return (signal " + std::to_string(run.signal) + ", exit status " +
                       std::to_string(run.exitStatus) + ")\n" + show(run.otherLines));
    return problems;
  }
  if (!run.trace.empty()) {
    problems.push_back("made JNI calls " + describe(run.trace) + ", expected none at all");
  }
  if (run.logs != expected.logs) {
    problems.push_back("log lines " + describe(run.logs) + ", expected " + describe(expected.logs));
  }
  if (run.result != expected.result) {
    problems.push_back("returned " + run.result + ", expected " + expected.result);
  }
  // An exception that was pending on entry must still be there on return, neither cleared nor
  // replaced; without one, nothing may be pending.
  const std::string pending = pendingOnEntry ? kEntryException : "";
  if (run.pending != pending) {
    problems.push_back("pending on return: \"" + run.pending + "\", expected \"" + pending + "\"");
  }
  if (run.libraryCalls != 0) {
    problems.push_back(std::to_string(run.libraryCalls) + " library calls, expected none");
  }
  if (!run.otherLines.empty()) {
    problems.push_back("unexpected stderr output:\n" + show(run.otherLines));
  }
  return problems;
}

}  // namespace faults
