// Captures the Android log lines of the process (priority, tag, message) while
// it lives, through liblog's user-defined logger. With echo on, each line also
// goes to stderr as "ALOG <prio> <tag>: <message>", which a death test's child
// can show to its parent.
//
//   LogCapture log;
//   runNative();
//   EXPECT_EQ(log.lines(), (std::vector<LogLine>{{ANDROID_LOG_ERROR, "VSDSAJNI", "..."}}));
#pragma once

#include <android/log.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

struct LogLine {
  int priority;
  std::string tag;
  std::string message;
  bool operator==(const LogLine& o) const {
    return priority == o.priority && tag == o.tag && message == o.message;
  }
  friend std::ostream& operator<<(std::ostream& os, const LogLine& l) {
    return os << "{" << l.priority << ", \"" << l.tag << "\", \"" << l.message << "\"}";
  }
};

class LogCapture {
 public:
  enum Echo { kQuiet, kEchoToStderr };

  explicit LogCapture(Echo echo = kQuiet) {
    state().echo = echo == kEchoToStderr;
    clear();
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(&LogCapture::logger);
  }
  ~LogCapture() { __android_log_set_logger(&__android_log_stderr_logger); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const {
    const std::lock_guard<std::mutex> hold(state().mutex);
    return state().lines;
  }
  void clear() {
    const std::lock_guard<std::mutex> hold(state().mutex);
    state().lines.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<LogLine> lines;
    bool echo = false;
  };
  static State& state() {
    static State s;
    return s;
  }
  static void logger(const __android_logger_data* data, const char* message) {
    LogLine line{data->priority, data->tag ? data->tag : "", message ? message : ""};
    if (state().echo) {
      const std::string text =
          "ALOG " + std::to_string(line.priority) + " " + line.tag + ": " + line.message + "\n";
      const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
      static_cast<void>(written);
    }
    const std::lock_guard<std::mutex> hold(state().mutex);
    state().lines.push_back(std::move(line));
  }
};
