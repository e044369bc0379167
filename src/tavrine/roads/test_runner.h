// `tavrine test`: finds the test modules of a workspace, compiles each, runs
// every test function in a fresh executor without a host, and reports.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "bytecode/module.h"
#include "support/cancel.h"
#include "support/error.h"
#include "tavrine/output.h"

namespace tavrine::cmd {

struct TestOptions {
  std::string path = ".";
  std::string filter;
  bool json = false;
  bool failFast = false;
};

struct TestCaseResult {
  std::string name;
  std::string path;
  int64_t line = 0;
  int64_t column = 0;
  bool passed = false;
  std::string message;  // why it failed; empty when it passed
};

struct TestReport {
  bool ok = true;
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
  std::vector<TestCaseResult> tests;
};

Result<TestOptions> parseTestOptions(std::span<const std::string> words);

// The sorted module paths to run for the absolute test path. In a
// project's workspace (`project`) the modules of its locked packages
// ("pkg/...") are not its tests.
Result<std::vector<std::string>> testEntries(const std::string& absolutePath, const std::string& root,
                                             const bytecode::SourceMap& sources, bool project = false);

// Whether every test that ran passed. `context` absent: never cancelled.
// The report goes to `output`; `errors` is the runner's error stream, on
// which it writes nothing today (a failure is the returned error, which the
// caller reports), so that callers such as the agent server can capture
// whatever a later runner says there.
Result<bool> runTestCommandContext(const std::optional<Cancellation>& context, std::span<const std::string> words,
                                   std::ostream& output, std::ostream& errors);

// The command: 0 all passed, 1 a test failed, 2 any error (its text and a
// line feed on standard error).
RoadOutcome testCommandMain(std::span<const std::string> words);

std::string renderTestReportJSON(const TestReport& report);
std::string renderTestReportText(const TestReport& report);

}  // namespace tavrine::cmd
