// Every fault at every JNI call of every recorded path of the eight natives,
// each in a child process, checked against the outcome that the checked JNI
// layer's rules give for it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fault_matrix.h"
#include "scenarios.h"

namespace faults {
namespace {

std::string testName(const std::string& native, const std::string& path) {
  std::string out = native + "_";
  for (char c : path) {
    out.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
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
    deaths += c.expect.dies ? 1 : 0;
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
    // The smallest native copies one array: GetArrayLength and
    // GetByteArrayRegion alone give five cases per path.
    EXPECT_GE(count, 5 * pathsPerNative[n.name]) << n.name;
    EXPECT_GE(pathsPerNative[n.name], 3U) << n.name;
  }
  std::printf("[ matrix   ]   %-20s %4zu cases\n", "total", total);
  EXPECT_GE(total, 300U);
  // Every kind of fault and every JNI function the natives use is exercised.
  EXPECT_EQ(kinds.size(), 5U);
  EXPECT_EQ(functions.size(), static_cast<std::size_t>(fakejni::kFnCount - 1));
}

}  // namespace
}  // namespace faults
