#include "tavrine/roads/test_runner.h"

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sstream>

#include <fmt/format.h>

#include "bytecode/vm/executor.h"
#include "support/json_writer.h"
#include "support/quote.h"
#include "tavrine/roads/bytecode_file.h"
#include "tavrine/roads/compile_chains.h"
#include "tavrine/roads/source_workspace.h"
#include "value/display.h"
#include "value/strings.h"

namespace tavrine::cmd {

namespace fs = std::filesystem;

namespace {

bool ended(const std::optional<Cancellation>& context) { return context && context->stopped(); }

// The plain text of a value in "test returned %v instead of true".
std::string plainText(const value::Value& v) {
  if (v.isNil()) return "<nil>";
  return value::stringifyValue(v);
}

// The path relative to the root, or nothing when it lies outside.
std::optional<std::string> relativeInside(const std::string& path, const std::string& root) {
  std::error_code ec;
  fs::path rel = fs::path(path).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
  if (rel.empty()) return std::nullopt;
  std::string text = rel.generic_string();
  if (text == ".." || text.starts_with("../")) return std::nullopt;
  return text;
}

TestCaseResult runOne(const std::optional<Cancellation>& context, const std::shared_ptr<const bytecode::Module>& module,
                      const CompiledTestCase& test, Result<void>& setup) {
  TestCaseResult result{test.name, test.path, test.line, test.column, false, {}};
  bytecode::Limits limits;
  limits.Cancelled = context;
  auto executor = bytecode::validatedExecutor(limits, nullptr, module);
  if (!executor) {
    setup = std::unexpected(executor.error());
    return result;
  }
  auto value = (*executor)->executeFunction(test.function, {});
  if (!value) {
    result.message = value.error().text();
  } else if (value->isBool() && value->asBool()) {
    result.passed = true;
  } else {
    result.message = fmt::format("test returned {} instead of true", plainText(*value));
  }
  return result;
}

}  // namespace

Result<TestOptions> parseTestOptions(std::span<const std::string> words) {
  TestOptions options;
  bool havePath = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--json") {
      options.json = true;
    } else if (w == "--fail-fast") {
      options.failFast = true;
    } else if (w == "--filter") {
      if (i + 1 >= words.size() || words[i + 1].empty()) return fail("--filter requires text");
      options.filter = words[++i];
    } else if (w.starts_with("-")) {
      return fail("unknown test option " + w);
    } else {
      if (havePath) return fail("test accepts at most one file or directory");
      options.path = w;
      havePath = true;
    }
  }
  return options;
}

Result<std::vector<std::string>> testEntries(const std::string& absolutePath, const std::string& root,
                                             const bytecode::SourceMap& sources) {
  std::error_code ec;
  auto status = fs::status(absolutePath, ec);
  if (ec) return fail(fmt::format("stat {}: {}", absolutePath, ec.message()));
  if (fs::is_directory(status)) {
    auto rel = relativeInside(absolutePath, root);
    if (!rel) return fail("test directory is outside its workspace");
    std::string prefix = *rel == "." ? std::string() : *rel + "/";
    std::vector<std::string> entries;
    for (const auto& [path, text] : sources)
      if (path.starts_with(prefix) && path.ends_with("_test.tvn")) entries.push_back(path);
    if (entries.empty()) return fail(fmt::format("no *_test.tvn files found under {}", absolutePath));
    return entries;  // the source map is already in ascending byte order
  }
  auto rel = relativeInside(absolutePath, root);
  if (!rel) return fail("test file is outside its workspace");
  if (!sources.contains(*rel)) return fail(fmt::format("test file {} is not in the loaded workspace", *rel));
  return std::vector<std::string>{*rel};
}

Result<bool> runTestCommandContext(const std::optional<Cancellation>& context, std::span<const std::string> words,
                                   std::ostream& output, std::ostream& /*errors*/) {
  auto options = parseTestOptions(words);
  if (!options) return std::unexpected(options.error());
  auto path = absolutePath(options->path);
  if (!path) return std::unexpected(path.error());
  auto workspace = loadSourceWorkspace(*path);
  if (!workspace) return std::unexpected(workspace.error());
  auto entries = testEntries(*path, workspace->root, workspace->sources);
  if (!entries) return std::unexpected(entries.error());

  std::string filter = value::lowerString(options->filter);
  TestReport report;
  bool stop = false;
  for (const std::string& entry : *entries) {
    if (stop) break;
    if (ended(context)) return fail("test execution cancelled");
    auto compiled = compileTestsContext(context, entry, workspace->sources);
    if (!compiled) return std::unexpected(compiled.error());
    auto module = std::make_shared<const bytecode::Module>(std::move(compiled->module));
    for (const CompiledTestCase& test : compiled->tests) {
      if (ended(context)) return fail("test execution cancelled");
      if (!filter.empty() && value::lowerString(test.name).find(filter) == std::string::npos) {
        ++report.skipped;
        continue;
      }
      Result<void> setup;
      TestCaseResult result = runOne(context, module, test, setup);
      if (!setup) return std::unexpected(setup.error());
      (result.passed ? report.passed : report.failed) += 1;
      report.tests.push_back(std::move(result));
      if (options->failFast && !report.tests.back().passed) {
        stop = true;
        break;
      }
    }
  }
  if (report.tests.empty()) {
    if (!options->filter.empty()) return fail("no tests match filter " + quote(options->filter));
    return fail("no tests found");
  }
  report.ok = report.failed == 0;
  output << (options->json ? renderTestReportJSON(report) : renderTestReportText(report));
  output.flush();
  if (!output) return fail("write test report: output failed");
  return report.ok;
}

std::string renderTestReportJSON(const TestReport& report) {
  json::Writer w;
  w.beginObject();
  w.key("ok");
  w.boolean(report.ok);
  w.key("passed");
  w.integer(report.passed);
  w.key("failed");
  w.integer(report.failed);
  w.key("skipped");
  w.integer(report.skipped);
  w.key("tests");
  w.beginArray();
  for (const auto& t : report.tests) {
    w.beginObject();
    w.key("name");
    w.string(t.name);
    w.key("path");
    w.string(t.path);
    w.key("line");
    w.integer(t.line);
    w.key("column");
    w.integer(t.column);
    w.key("passed");
    w.boolean(t.passed);
    if (!t.message.empty()) {
      w.key("message");
      w.string(t.message);
    }
    w.endObject();
  }
  w.endArray();
  w.endObject();
  auto text = w.finish();
  return text ? *text + "\n" : std::string();
}

std::string renderTestReportText(const TestReport& report) {
  std::string out;
  for (const auto& t : report.tests) {
    if (t.passed)
      out += fmt::format("PASS  {}  ({}:{})\n", t.name, t.path, t.line);
    else
      out += fmt::format("FAIL  {}  ({}:{})\n      {}\n", t.name, t.path, t.line, t.message);
  }
  out += fmt::format("\n{} passed, {} failed", report.passed, report.failed);
  if (report.skipped != 0) out += fmt::format(", {} filtered out", report.skipped);
  out += "\n";
  return out;
}

RoadOutcome testCommandMain(std::span<const std::string> words) {
  std::ostringstream out, err;
  auto ok = runTestCommandContext(std::nullopt, words, out, err);
  if (!ok) return RoadOutcome{2, out.str(), err.str() + ok.error().message + "\n"};
  RoadOutcome outcome{*ok ? 0 : 1, out.str(), err.str()};
  outcome.outWriteFailure = "write test report: output failed";
  outcome.outWriteFailureStatus = 2;
  return outcome;
}

}  // namespace tavrine::cmd
