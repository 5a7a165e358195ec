// Faults in a real JVM: each case runs vm_fault_child in its own process, with
// a Java exception pending when a native is entered, and judges how that
// process ended and what it wrote to stderr.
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

// An Android log line as the host liblog writes it to stderr:
// "<tag> <priority> <MM-DD hh:mm:ss> <pid> <tid> <message>".
std::regex androidLine(const std::string& tag, char priority, const std::string& message) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  const std::string quotedTag = std::regex_replace(tag, special, R"(\$&)");
  const std::string quotedMessage = std::regex_replace(message, special, R"(\$&)");
  return std::regex(quotedTag + " " + priority + R"( \d\d-\d\d \d\d:\d\d:\d\d +\d+ +\d+ )" +
                    quotedMessage);
}

const std::regex& fatalLine() {
  static const std::regex re = androidLine("xassert::die", 'F', "Unexpected exception. ");
  return re;
}
const std::regex& kernelLine() {
  static const std::regex re(R"(<3>xassert::die: Unexpected exception\. \. )");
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
  const char* native;
  const char* pending;
};

class PendingWithArguments : public ::testing::TestWithParam<AbortCase> {};

TEST_P(PendingWithArguments, AbortsWithBothLogLines) {
  const AbortCase& c = GetParam();
  const Outcome o = runChild(childArgs(c.native, c.pending, "all"));
  ASSERT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGABRT) << describe(o);

  const std::vector<std::string> all = lines(o.out);
  const int calling = findLine(all, std::regex("vm_fault_child: calling " + std::string(c.native)));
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

const AbortCase kAbortCases[] = {
    {"bin2hex", "throw_new"},
    {"bin2hex", "missing_class"},
    {"hex2bin", "throw_new"},
    {"hex2bin", "missing_class"},
    {"dsaVerifyNative", "throw_new"},
    {"dsaVerifyNative", "missing_class"},
    {"ecdsaSignNative", "throw_new"},
    {"isValidPKCS8Bytes", "throw_new"},
    {"isValidX509Bytes", "throw_new"},
    {"getPublicKeyType", "throw_new"},
    {"getPrivateKeyType", "missing_class"},
    {"ecdsaVerifyNative", "throw_new"},
    {"ecdsaVerifyNative", "missing_class"},
    {"dsaSignNative", "throw_new"},
    {"dsaSignNative", "missing_class"},
    {"isValidECX509Bytes", "throw_new"},
    {"isValidDSAPKCS8Bytes", "missing_class"},
};

INSTANTIATE_TEST_SUITE_P(RealVm, PendingWithArguments, ::testing::ValuesIn(kAbortCases),
                         [](const ::testing::TestParamInfo<AbortCase>& p) {
                           return std::string(p.param.native) + "_" + p.param.pending;
                         });

// --- An exception pending and a null argument: the native answers without a
// JNI call, writes its own line if it has one, and the process goes on.

struct NullCase {
  const char* native;
  const char* tag;      // null when the native writes no line for it
  const char* message;  // the native's line for a null argument
};

class PendingWithNullArgument : public ::testing::TestWithParam<NullCase> {};

// The count is of gtest's assertion macros, each a branch of its own.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_P(PendingWithNullArgument, ReturnsAndTheProcessGoesOn) {
  const NullCase& c = GetParam();
  const Outcome o = runChild(childArgs(c.native, "throw_new", "null_first"));
  ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << describe(o);

  const std::vector<std::string> all = lines(o.out);
  const int calling = findLine(all, std::regex("vm_fault_child: calling " + std::string(c.native)));
  const int returned =
      findLine(all, std::regex("vm_fault_child: returned from " + std::string(c.native)));
  ASSERT_GE(calling, 0) << describe(o);
  ASSERT_GT(returned, calling) << describe(o);
  if (c.tag != nullptr) {
    const std::regex own = androidLine(c.tag, 'E', c.message);
    const int logged = findLine(all, own);
    EXPECT_GT(logged, calling) << describe(o);
    EXPECT_LT(logged, returned) << describe(o);
    EXPECT_EQ(countLines(all, own), 1) << describe(o);
  }
  EXPECT_EQ(countLines(all, anyNativeLog()), c.tag != nullptr ? 1 : 0) << describe(o);
  EXPECT_EQ(countLines(all, fatalLine()), 0) << describe(o);
  EXPECT_NE(o.out.find("vm_fault_child: exception still pending, cleared"), std::string::npos)
      << describe(o);
  EXPECT_NE(o.out.find("vm_fault_child: bin2hex afterwards: 3003020101\n"), std::string::npos)
      << describe(o);
  EXPECT_NE(o.out.find("vm_fault_child: survived"), std::string::npos) << describe(o);
  EXPECT_EQ(o.out.find(kJniWarning), std::string::npos) << describe(o);
}

const NullCase kNullCases[] = {
    {"dsaVerifyNative", "VSDSAJNI",
     "dsaVerifyNative: !j_data || !j_signature || !j_publicKeyX509Bytes. "},
    {"ecdsaSignNative", "VSECCJNI", "ecdsaSignNative: !j_data || !j_privateKeyPKCS8Bytes. "},
    {"getPublicKeyType", "VSAsymKeyFactoryJNI", "getPublicKeyType: !j_X509Bytes. "},
    {"getPrivateKeyType", "VSAsymKeyFactoryJNI", "getPrivateKeyType: !j_PKCS8Bytes. "},
    {"bin2hex", nullptr, nullptr},
    {"hex2bin", nullptr, nullptr},
    {"isValidPKCS8Bytes", nullptr, nullptr},
    {"isValidX509Bytes", nullptr, nullptr},
    {"ecdsaVerifyNative", nullptr, nullptr},
    {"dsaSignNative", nullptr, nullptr},
    {"isValidECX509Bytes", nullptr, nullptr},
    {"isValidDSAPKCS8Bytes", nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(RealVm, PendingWithNullArgument, ::testing::ValuesIn(kNullCases),
                         [](const ::testing::TestParamInfo<NullCase>& p) {
                           return std::string(p.param.native);
                         });

}  // namespace
