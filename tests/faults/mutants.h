// Flawed natives that the fault matrix must reject, each with the reason it
// must give.
#pragma once

#include <string>
#include <vector>

#include "fault_matrix.h"

namespace faults {

struct Mutant {
  Scenario scenario;  // scenario.path names the flaw
  // 0: run the recorded matrix; else run this null-argument case with an
  // exception pending on entry and expect whenNull.
  unsigned nullMask = 0;
  NullOutcome whenNull;
  std::string reason;  // a text that one of the reported problems must hold
};

const std::vector<Mutant>& mutants();

}  // namespace faults
