// Every fault at every JNI call of every recorded path of the natives of both
// JNI libraries, each in a child process, checked against the outcome that the
// checked JNI layer's rules give for it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fault_matrix.h"
#include "mutants.h"
#include "natives_list.h"
#include "scenarios.h"

namespace faults {

// Names instead of byte dumps in gtest's messages.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.native << " (" << s.path << ")"; }
void PrintTo(const NativeInfo& n, std::ostream* os) { *os << n.name; }
void PrintTo(const Mutant& m, std::ostream* os) { PrintTo(m.scenario, os); }

namespace {

std::string testName(const std::string& native, const std::string& path) {
  std::string out = native + "_";
  for (char c : path) {
    out.push_back(std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_');
  }
  return out;
}

std::string joined(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) {
    out += "  - " + p + "\n";
  }
  return out;
}

class FaultMatrix : public ::testing::TestWithParam<Scenario> {};

TEST_P(FaultMatrix, EveryFaultAtEveryCallEndsAsTheRulesSay) {
  const Scenario& scenario = GetParam();
  const Report clean = runCase(scenario, {});
  const std::vector<std::string> cleanProblems = checkClean(clean);
  ASSERT_TRUE(cleanProblems.empty()) << "clean run " << describe(clean.trace) << "\n"
                                     << joined(cleanProblems);

  const std::vector<Case> cases = deriveCases(clean);
  ASSERT_FALSE(cases.empty()) << "no JNI call to fault in " << describe(clean.trace);
  std::size_t deaths = 0;
  for (const Case& c : cases) {
    const Report run = runCase(scenario, c.request);
    const std::vector<std::string> problems = checkCase(c, clean, run);
    EXPECT_TRUE(problems.empty()) << scenario.native << " (" << scenario.path << "), " << c.name()
                                  << "\n  clean run " << describe(clean.trace) << "\n"
                                  << joined(problems);
    if (c.expect.dies) {
      ++deaths;
      Request hostLog = c.request;
      hostLog.captureLog = false;
      const std::vector<std::string> hostProblems =
          checkDeathOnHostLog(c, clean, runCase(scenario, hostLog));
      EXPECT_TRUE(hostProblems.empty())
          << scenario.native << " (" << scenario.path << "), " << c.name() << "\n"
          << joined(hostProblems);
    }
  }
  std::cout << "[ matrix   ] " << scenario.native << " (" << scenario.path
            << "): " << clean.trace.size() << " JNI calls, " << cases.size() << " fault cases ("
            << deaths << " ending the process)\n";
}

INSTANTIATE_TEST_SUITE_P(Natives, FaultMatrix, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) {
                           return testName(param.param.native, param.param.path);
                         });

// A null reference argument, with or without an exception already pending:
// no JNI call at all, the native's own answer, and the process goes on.
class NullArguments : public ::testing::TestWithParam<NativeInfo> {};

TEST_P(NullArguments, NoJNICallAndTheDocumentedAnswer) {
  const NativeInfo& native = GetParam();
  const Scenario* scenario = nullptr;
  for (const Scenario& s : scenarios()) {
    if (s.native == native.name) {
      scenario = &s;
      break;
    }
  }
  ASSERT_NE(scenario, nullptr) << "no recorded path for " << native.name;
  const unsigned all = (1U << native.params.size()) - 1;
  std::size_t cases = 0;
  for (unsigned mask = 1; mask <= all; ++mask) {
    std::string nulls;
    for (std::size_t i = 0; i < native.params.size(); ++i) {
      if ((mask >> i & 1U) != 0) {
        nulls += (nulls.empty() ? "" : ", ") + native.params[i];
      }
    }
    for (bool pendingOnEntry : {true, false}) {
      Request request;
      request.nullMask = mask;
      request.pendingOnEntry = pendingOnEntry;
      const Report run = runCase(*scenario, request);
      const std::vector<std::string> problems =
          checkNullArguments(run, native.whenNull(mask), pendingOnEntry);
      EXPECT_TRUE(problems.empty())
          << native.name << " with null " << nulls
          << (pendingOnEntry ? ", an exception pending on entry" : "") << "\n"
          << joined(problems);
      ++cases;
    }
  }
  std::cout << "[ matrix   ] " << native.name << ": " << cases << " null-argument cases\n";
}

INSTANTIATE_TEST_SUITE_P(Natives, NullArguments, ::testing::ValuesIn(natives()),
                         [](const ::testing::TestParamInfo<NativeInfo>& param) {
                           return param.param.name;
                         });

// The size of the matrix, per native: a path or a native that drops out of
// the table, or a recording that comes back empty, shows here.
TEST(FaultMatrixCoverage, CountsCasesPerNative) {
  std::map<std::string, std::size_t> perNative;
  std::map<std::string, std::size_t> pathsPerNative;
  std::set<Kind> kinds;
  std::set<fakejni::Fn> functions;
  for (const Scenario& s : scenarios()) {
    const Report clean = runCase(s, {});
    ASSERT_TRUE(checkClean(clean).empty()) << s.native << " (" << s.path << ")";
    const std::vector<Case> cases = deriveCases(clean);
    perNative[s.native] += cases.size();
    ++pathsPerNative[s.native];
    for (const Case& c : cases) {
      kinds.insert(c.kind);
      functions.insert(c.fn);
    }
  }
  std::size_t total = 0;
  std::cout << "[ matrix   ] (call site, fault) cases per native:\n";
  for (const NativeInfo& n : natives()) {
    const std::size_t count = perNative[n.name];
    std::printf("[ matrix   ]   %-20s %4zu cases over %zu paths\n", n.name.c_str(), count,
                pathsPerNative[n.name]);
    total += count;
    // The smallest native that takes an array copies it: GetArrayLength and
    // GetByteArrayRegion alone give five cases per path. One without
    // arguments makes at least its result.
    EXPECT_GE(count, (n.params.empty() ? 1 : 5) * pathsPerNative[n.name]) << n.name;
    EXPECT_GE(pathsPerNative[n.name], 3U) << n.name;
  }
  std::printf("[ matrix   ]   %-20s %4zu cases\n", "total", total);
  EXPECT_GE(total, 300U);
  EXPECT_EQ(perNative.size(), natives().size()) << "a recorded path of a native not in the table";
  // Every kind of fault and every JNI function the natives use is exercised,
  // but for FindClass and ThrowNew: they follow a copy that the native heap
  // refused, which no clean run makes (it ends with the OutOfMemoryError
  // pending); provider_signatures_test.cpp strikes them with every fault.
  EXPECT_EQ(kinds.size(), 5U);
  EXPECT_EQ(functions.size(), static_cast<std::size_t>(fakejni::kFnCount - 3));
}

// The reference parameters of a JNI method descriptor: each array or object.
std::size_t referenceParameters(const std::string& descriptor) {
  std::size_t count = 0;
  for (std::size_t i = 1; i < descriptor.size() && descriptor[i] != ')'; ++i) {
    const bool reference = descriptor[i] == '[' || descriptor[i] == 'L';
    while (descriptor[i] == '[') {
      ++i;
    }
    count += reference ? 1 : 0;
    if (descriptor[i] == 'L') {
      i = descriptor.find(';', i);
      if (i == std::string::npos) {
        break;
      }
    }
  }
  return count;
}

// Every native that veilsmith.jar declares is in the matrix, with one name for
// each of its reference parameters, and nothing else is: a native added in
// Java fails here until it has its paths.
TEST(FaultMatrixCoverage, EveryListedNativeAndNoOther) {
  std::map<std::string, const NativeInfo*> byName;
  for (const NativeInfo& n : natives()) {
    EXPECT_TRUE(byName.emplace(n.name, &n).second) << n.name << " is in the matrix twice";
  }
  std::set<std::string> listed;
  for (const ListedNative& l : natives_list::kAll) {
    EXPECT_TRUE(listed.insert(l.method).second)
        << l.method << ": the matrix names natives by method, and two are listed";
    const auto found = byName.find(l.method);
    if (found == byName.end()) {
      ADD_FAILURE() << l.javaClass << "." << l.method << " (" << l.library
                    << ") has no entry in natives() and no scenario in scenarios.cpp";
      continue;
    }
    EXPECT_EQ(found->second->params.size(), referenceParameters(l.signature))
        << l.method << " " << l.signature;
  }
  for (const NativeInfo& n : natives()) {
    EXPECT_EQ(listed.count(n.name), 1U)
        << n.name << " is in the matrix but not a native of veilsmith.jar";
  }
}

// Every problem the matrix finds in one scenario: its clean run, then each
// derived case.
std::vector<std::string> matrixProblems(const Scenario& scenario) {
  const Report clean = runCase(scenario, {});
  std::vector<std::string> problems = checkClean(clean);
  if (!problems.empty()) {
    return problems;
  }
  for (const Case& c : deriveCases(clean)) {
    for (const std::string& p : checkCase(c, clean, runCase(scenario, c.request))) {
      problems.push_back(c.name() + ": " + p);
    }
  }
  return problems;
}

class Mutants : public ::testing::TestWithParam<Mutant> {};

TEST_P(Mutants, AreRejectedForTheirFlaw) {
  const Mutant& m = GetParam();
  std::vector<std::string> problems;
  if (m.nullMask == 0) {
    problems = matrixProblems(m.scenario);
  } else {
    Request request;
    request.nullMask = m.nullMask;
    request.pendingOnEntry = true;
    problems = checkNullArguments(runCase(m.scenario, request), m.whenNull, true);
  }
  bool found = false;
  for (const std::string& p : problems) {
    found = found || p.find(m.reason) != std::string::npos;
  }
  EXPECT_TRUE(found) << m.scenario.native << " (" << m.scenario.path
                     << ") should be flagged with \"" << m.reason << "\"; the matrix reported:\n"
                     << joined(problems);
}

INSTANTIATE_TEST_SUITE_P(Flawed, Mutants, ::testing::ValuesIn(mutants()),
                         [](const ::testing::TestParamInfo<Mutant>& param) {
                           return testName(param.param.scenario.native, param.param.scenario.path);
                         });

}  // namespace
}  // namespace faults
