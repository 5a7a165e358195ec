// Linked into every test program of a coverage build. A death test's child and
// a fault-matrix case end in abort, which never reaches the profile runtime's
// exit hook, so the counters of the fatal path would be lost with the process.
// The handler writes them and returns: abort then restores the default action
// and raises SIGABRT again, so the parent sees the same death as before.
#include <csignal>

// NOLINTNEXTLINE(bugprone-reserved-identifier): the runtime's own name
extern "C" int __llvm_profile_write_file(void);

namespace {

void writeProfile(int /*signal*/) { __llvm_profile_write_file(); }

__attribute__((constructor)) void writeProfileOnAbort() {
  struct sigaction action {};
  action.sa_handler = writeProfile;
  sigemptyset(&action.sa_mask);
  sigaction(SIGABRT, &action, nullptr);
}

}  // namespace
