// Faults in a real JVM: each case runs vm_fault_child in its own process, with
// a Java exception pending when a native is entered, and judges how that
// process ended and what it wrote to stderr. The cases are every native that
// veilsmith.jar declares; the lines are those of tests/expected_log_lines.tsv.
#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "expected_log_lines.h"
#include "natives_list.h"

namespace {

struct Outcome {
  int status = 0;
  std::string out;  // stdout and stderr together, in the order written
};

// Runs the child with stdout and stderr on one pipe. Core files are switched
// off: every abort here is expected.
Outcome runChild(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) {
    throw std::runtime_error("pipe");
  }
  const pid_t pid = fork();
  if (pid < 0) {
    throw std::runtime_error("fork");
  }
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    close(fds[1]);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::vector<std::vector<char>> storage;
    std::vector<char*> argv;
    storage.reserve(args.size());
    for (const std::string& a : args) {
      storage.emplace_back(a.c_str(), a.c_str() + a.size() + 1);
      argv.push_back(storage.back().data());
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  Outcome outcome;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) {
      outcome.out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  while (waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  return outcome;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

// Index of the first line matching re, or -1.
int findLine(const std::vector<std::string>& all, const std::regex& re) {
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (std::regex_match(all[i], re)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int countLines(const std::vector<std::string>& all, const std::regex& re) {
  int n = 0;
  for (const std::string& line : all) {
    n += std::regex_match(line, re) ? 1 : 0;
  }
  return n;
}

// A text as a regular expression that matches it alone.
std::string quoted(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// An Android log line as the host liblog writes it to stderr:
// "<tag> <priority> <MM-DD hh:mm:ss> <pid> <tid> <message>".
std::regex androidLine(const std::string& tag, char priority, const std::string& message) {
  return std::regex(quoted(tag) + " " + priority + R"( \d\d-\d\d \d\d:\d\d:\d\d +\d+ +\d+ )" +
                    quoted(message));
}

// liblog's letter for a priority.
char priorityLetter(int priority) {
  switch (priority) {
    case ANDROID_LOG_FATAL:
      return 'F';
    case ANDROID_LOG_ERROR:
      return 'E';
    case ANDROID_LOG_WARN:
      return 'W';
    case ANDROID_LOG_INFO:
      return 'I';
    case ANDROID_LOG_DEBUG:
      return 'D';
    default:
      return 'V';
  }
}

std::regex androidLine(const ExpectedLogLine& line) {
  return androidLine(line.tag, priorityLetter(line.priority), line.text);
}

const std::regex& fatalLine() {
  static const std::regex re = androidLine(expected_log::any::unexpectedException);
  return re;
}
// klog_host's line: "<3>" and the tag, the message and its own ". ".
const std::regex& kernelLine() {
  static const std::regex re(quoted("<3>" +
                                    std::string(expected_log::any::unexpectedException.tag) + ": " +
                                    expected_log::any::unexpectedException.text + ". "));
  return re;
}
const std::regex& anyNativeLog() {
  static const std::regex re(R"(VS\w+JNI E .*)");
  return re;
}
// HotSpot's complaint under -Xcheck:jni, about the natives or the child itself.
const char kJniWarning[] = "WARNING in native method";

std::vector<std::string> childArgs(const std::string& native, const std::string& pending,
                                   const std::string& args) {
  return {VM_FAULT_CHILD, VEILSMITH_FACADE_JAR, VEILSMITH_LIB_DIR, native, pending, args};
}

std::string describe(const Outcome& o) {
  std::ostringstream s;
  if (WIFSIGNALED(o.status)) {
    s << "killed by signal " << WTERMSIG(o.status);
  } else if (WIFEXITED(o.status)) {
    s << "exit " << WEXITSTATUS(o.status);
  }
  s << "; output:\n" << o.out;
  return s.str();
}

// --- An exception pending and every argument non-null: the process aborts.

struct AbortCase {
  std::string native;
  std::string pending;
};

// Every listed native, with each kind of pending exception.
std::vector<AbortCase> abortCases() {
  std::vector<AbortCase> cases;
  for (const ListedNative& n : natives_list::kAll) {
    for (const char* pending : {"throw_new", "missing_class"}) {
      cases.push_back({n.method, pending});
    }
  }
  return cases;
}

class PendingWithArguments : public ::testing::TestWithParam<AbortCase> {};

TEST_P(PendingWithArguments, AbortsWithBothLogLines) {
  const AbortCase& c = GetParam();
  const Outcome o = runChild(childArgs(c.native, c.pending, "all"));
  ASSERT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGABRT) << describe(o);

  const std::vector<std::string> all = lines(o.out);
  const int calling = findLine(all, std::regex("vm_fault_child: calling " + c.native));
  const int kernel = findLine(all, kernelLine());
  const int fatal = findLine(all, fatalLine());
  ASSERT_GE(calling, 0) << "the child never reached the native\n" << describe(o);
  EXPECT_GT(kernel, calling) << describe(o);
  // xassert::die writes the kernel line first, then the Android line.
  EXPECT_GT(fatal, kernel) << describe(o);
  EXPECT_EQ(countLines(all, kernelLine()), 1) << describe(o);
  EXPECT_EQ(countLines(all, fatalLine()), 1) << describe(o);
  EXPECT_EQ(o.out.find("vm_fault_child: returned"), std::string::npos) << describe(o);
  EXPECT_EQ(o.out.find(kJniWarning), std::string::npos) << describe(o);
  // The pre-check comes before anything of the native's own, log lines included.
  EXPECT_EQ(countLines(all, anyNativeLog()), 0) << describe(o);
}

INSTANTIATE_TEST_SUITE_P(RealVm, PendingWithArguments, ::testing::ValuesIn(abortCases()),
                         [](const ::testing::TestParamInfo<AbortCase>& p) {
                           return p.param.native + "_" + p.param.pending;
                         });

// --- An exception pending and a null argument: the native answers without a
// JNI call, writes its own line if it has one, and the process goes on.

struct NullCase {
  std::string native;
  const ExpectedLogLine* line;  // the native's line for a null argument, or none
};

// Every listed native that takes an argument (one without has no null to be
// given); its line for a null argument is its "nullInput" row of the table,
// if it has one.
std::vector<NullCase> nullCases() {
  std::vector<NullCase> cases;
  for (const ListedNative& n : natives_list::kAll) {
    if (std::string(n.signature).rfind("()", 0) == 0) continue;
    NullCase c{n.method, nullptr};
    for (const ExpectedLogLine& line : expected_log::kAll) {
      if (c.native == line.native && std::string(line.key) == "nullInput") {
        c.line = &line;
      }
    }
    cases.push_back(c);
  }
  return cases;
}

class PendingWithNullArgument : public ::testing::TestWithParam<NullCase> {};

// The count is of gtest's assertion macros, each a branch of its own.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_P(PendingWithNullArgument, ReturnsAndTheProcessGoesOn) {
  const NullCase& c = GetParam();
  const Outcome o = runChild(childArgs(c.native, "throw_new", "null_first"));
  ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << describe(o);

  const std::vector<std::string> all = lines(o.out);
  const int calling = findLine(all, std::regex("vm_fault_child: calling " + c.native));
  const int returned = findLine(all, std::regex("vm_fault_child: returned from " + c.native));
  ASSERT_GE(calling, 0) << describe(o);
  ASSERT_GT(returned, calling) << describe(o);
  if (c.line != nullptr) {
    const std::regex own = androidLine(*c.line);
    const int logged = findLine(all, own);
    EXPECT_GT(logged, calling) << describe(o);
    EXPECT_LT(logged, returned) << describe(o);
    EXPECT_EQ(countLines(all, own), 1) << describe(o);
  }
  EXPECT_EQ(countLines(all, anyNativeLog()), c.line != nullptr ? 1 : 0) << describe(o);
  EXPECT_EQ(countLines(all, fatalLine()), 0) << describe(o);
  EXPECT_NE(o.out.find("vm_fault_child: exception still pending, cleared"), std::string::npos)
      << describe(o);
  EXPECT_NE(o.out.find("vm_fault_child: bin2hex afterwards: 3003020101\n"), std::string::npos)
      << describe(o);
  EXPECT_NE(o.out.find("vm_fault_child: survived"), std::string::npos) << describe(o);
  EXPECT_EQ(o.out.find(kJniWarning), std::string::npos) << describe(o);
}

INSTANTIATE_TEST_SUITE_P(RealVm, PendingWithNullArgument, ::testing::ValuesIn(nullCases()),
                         [](const ::testing::TestParamInfo<NullCase>& p) {
                           return p.param.native;
                         });

}  // namespace
