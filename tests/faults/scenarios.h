// The paths of the natives of both JNI libraries that the fault matrix
// records: each native with concrete arguments and a library script, and what
// each native answers to a null argument.
#pragma once

#include <string>
#include <vector>

#include "fault_matrix.h"

namespace faults {

struct NativeInfo {
  std::string name;
  std::vector<std::string> params;  // the reference parameters, in order
  NullOutcome (*whenNull)(unsigned nullMask);
};

const std::vector<NativeInfo>& natives();

// Every path of every native that makes JNI calls.
const std::vector<Scenario>& scenarios();

}  // namespace faults
