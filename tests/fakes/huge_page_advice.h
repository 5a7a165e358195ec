// Reads the kernel's record of the process's mappings (/proc/self/smaps) to
// tell whether a range of memory is marked for transparent huge pages: every
// mapping that overlaps it carries the "hg" flag that MADV_HUGEPAGE sets.
//
//   EXPECT_TRUE(hugePagesAdvised(block, 2 << 20));
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// True when [p, p + length) lies wholly in mappings and each of those that
// overlap it is advised; false as soon as a plain mapping or a hole shares it.
inline bool hugePagesAdvised(const void* p, std::size_t length) {
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t end = begin + length;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::uintptr_t covered = begin;  // advised up to here
  std::uintptr_t from = 0;         // the mapping being read
  std::uintptr_t to = 0;
  while (std::getline(smaps, line)) {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> low >> dash >> high && dash == '-') {
      from = low;
      to = high;
      continue;
    }
    const bool overlaps = from < end && to > begin;
    if (!overlaps || line.rfind("VmFlags:", 0) != 0) continue;
    if (from > covered) return false;
    if ((line + " ").find(" hg ") == std::string::npos) return false;
    covered = to;
  }
  return covered >= end;
}
