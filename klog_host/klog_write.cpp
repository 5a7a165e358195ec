// klog_write on a Linux host. An unprivileged process has no kernel log to
// write to, so the line goes to stderr in the kernel's own form: the level in
// angle brackets, then the text, one write per line.
#include <cutils/klog.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The kernel log's own line limit on Android.
constexpr int kLineMax = 512;

}  // namespace

extern "C" __attribute__((visibility("default"))) void klog_write(int level, const char* fmt, ...) {
  char line[kLineMax + 2];
  const int prefix = std::snprintf(line, sizeof line, "<%d>", level);
  if (prefix < 0 || prefix >= kLineMax) {
    return;
  }
  std::va_list args;
  va_start(args, fmt);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A longer line is cut at the limit, as the kernel log would.
  static_cast<void>(
      std::vsnprintf(line + prefix, static_cast<std::size_t>(kLineMax - prefix), fmt, args));
#pragma GCC diagnostic pop
  va_end(args);
  std::size_t length = std::strlen(line);
  line[length++] = '\n';
  // Nothing useful can be done if stderr is gone.
  const ssize_t written = ::write(STDERR_FILENO, line, length);
  static_cast<void>(written);
}
