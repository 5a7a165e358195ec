// What a test allows for when its programs run under an emulator (qemu-user
// for the arm builds), and nothing more: the one line that qemu adds to the
// stderr of a guest that SIGABRT ends, the factor by which the emulated run
// (VEILSMITH_TIMEOUT_FACTOR) stretches a test's own time limits (a busy
// machine's load factor stretches them too), and the name
// of the emulator (VEILSMITH_EMULATOR), which a test that cannot be faithful
// there gives as its reason to skip. A native run sets neither variable, so
// every test holds it to the full rule.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace emulation {

// qemu prints this whenever a signal that dumps core ends the guest; it is the
// emulator's, never the program's.
inline constexpr std::string_view kAbortLine =
    "qemu: uncaught target signal 6 (Aborted) - core dumped";

inline bool isEmulatorLine(std::string_view line) { return line == kAbortLine; }

// A child's stderr with that line taken out where it stands as a whole line;
// every other byte stays.
inline std::string withoutEmulatorLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    const std::size_t lineEnd = newline == std::string::npos ? text.size() : newline;
    const std::size_t stop = newline == std::string::npos ? text.size() : newline + 1;
    const std::string_view line(text.data() + start, lineEnd - start);
    if (!isEmulatorLine(line)) {
      out.append(text, start, stop - start);
    }
    start = stop;
  }
  return out;
}

// The emulator that the run says it is under, or nullptr for a native run.
inline const char* emulator() {
  const char* name = std::getenv("VEILSMITH_EMULATOR");
  return name != nullptr && *name != '\0' ? name : nullptr;
}

// A whole number of at least 1 from the environment; anything else counts as
// 1, so that a typo never shortens a limit.
inline unsigned factorFrom(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') {
    return 1;
  }
  char* end = nullptr;
  const unsigned long n = std::strtoul(value, &end, 10);
  if (*end != '\0' || n < 1 || n > 1000) {
    return 1;
  }
  return static_cast<unsigned>(n);
}

// How far a test's own time limits stretch: by the emulated run's factor and
// by how much busier than its cores the machine was when ctest started
// (VEILSMITH_LOAD_FACTOR, which cmake/scale_timeouts.cmake hands the tests).
// 1 on a quiet native run.
inline unsigned timeoutFactor() {
  return factorFrom("VEILSMITH_TIMEOUT_FACTOR") * factorFrom("VEILSMITH_LOAD_FACTOR");
}

}  // namespace emulation
