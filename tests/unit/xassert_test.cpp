// xassert::die: both log lines, then SIGABRT; nothing logged for a null message.
#include <csignal>
#include <string>

#include "jni_support/xassert.h"
#include "test_support.h"

namespace {

// Runs xassert::die in the child process of a gtest death test, where a LogCapture echoes the
// Android log to stderr, because the parent can judge only the child's signal and its stderr.
struct DieCase {
  const char* name;
  const char* message;
};

class XassertDeathTest : public ::testing::TestWithParam<DieCase> {};

TEST_P(XassertDeathTest, LogsToKernelAndAndroidLogThenAborts) {
  // A std::string must not be built from a null pointer, so the null message has a test of its
  // own.
  const std::string m = GetParam().message;
  // The kernel line shows the full stop twice: the message's, then the format's.
  const std::string expected = "^" + quoteRegex("<3>xassert::die: " + m + ". \n") +
                               quoteRegex("ALOG 7 xassert::die: " + m + "\n") + "$";
  EXPECT_EXIT(
      {
        const LogCapture log(LogCapture::kEchoToStderr);
        xassert::die(GetParam().message);
      },
      ::testing::KilledBySignal(SIGABRT), childStderr(expected));
}

// Percent fails if the message is ever used as a format string; Empty still expects both lines,
// with only the format's full stop after the kernel prefix.
INSTANTIATE_TEST_SUITE_P(Messages, XassertDeathTest,
                         ::testing::Values(DieCase{"UnexpectedException", "Unexpected exception. "},
                                           DieCase{"UnexpectedReturn",
                                                   "Unexpected return value with no exception. "},
                                           DieCase{"Empty", ""}, DieCase{"Percent", "100% %s %d"}),
                         ByName());

TEST(XassertNullDeathTest, NullMessageLogsNothingAndAborts) {
  // The signal alone would also match if a line were logged first; the empty pattern rules that
  // out.
  EXPECT_EXIT(
      {
        const LogCapture log(LogCapture::kEchoToStderr);
        xassert::die(nullptr);
      },
      ::testing::KilledBySignal(SIGABRT), childStderr("^$"));
}

}  // namespace
