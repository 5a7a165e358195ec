// Caps the address space of the process a little above what it already uses,
// so that a large allocation fails for real, on either word size, while the
// small ones around it go on. Meant for a process of its own (a death test's
// child): another thread would share the cap.
//
//   const AddressSpaceCap cap(64 << 20);  // 64 MiB more, then malloc answers null
//   ...                                   // the old limit is back at scope end
#pragma once

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include "emulation.h"

class AddressSpaceCap {
 public:
  explicit AddressSpaceCap(std::size_t room) {
    ok_ = getrlimit(RLIMIT_AS, &old_) == 0;
    rlimit capped = old_;
    capped.rlim_cur = static_cast<rlim_t>(used() + room);
    ok_ = ok_ && setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~AddressSpaceCap() { setrlimit(RLIMIT_AS, &old_); }
  AddressSpaceCap(const AddressSpaceCap&) = delete;
  AddressSpaceCap& operator=(const AddressSpaceCap&) = delete;

  bool ok() const { return ok_; }

  // Whether a cap set in this process binds its mappings. qemu-user answers
  // the guest's setrlimit(RLIMIT_AS) with success and limits nothing, as the
  // limit would bind the emulator's own allocations too.
  static bool binds() {
    constexpr std::size_t kProbeRoom = std::size_t{16} << 20;
    const AddressSpaceCap cap(kProbeRoom);
    if (!cap.ok()) {
      return false;
    }
    void* const beyond = mmap(nullptr, 4 * kProbeRoom, PROT_NONE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (beyond == MAP_FAILED) {
      return true;
    }
    munmap(beyond, 4 * kProbeRoom);
    return false;
  }

  // Why a test of an exhausted address space cannot be faithful here, or
  // nullptr. Only a run under an emulator may leave such a test out, and only
  // where the cap does not bind; natively an unbound cap fails the test.
  static const char* whyNotHere() {
    if (emulation::emulator() == nullptr || binds()) {
      return nullptr;
    }
    return "setrlimit(RLIMIT_AS) binds nothing under this emulator, so no allocation can be made "
           "to fail for want of address space";
  }

  // The mapped size of the process, from the first field of /proc/self/statm.
  static std::size_t used() {
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  }

 private:
  rlimit old_{};
  bool ok_ = false;
};
