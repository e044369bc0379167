/*
 * Turns the command's words into a finished test report. The words become options, the path is
 * loaded as a workspace, the test modules under it are chosen, and a plan pairs them with the
 * sources they compile against; the runner then compiles module by module and runs the cases that
 * pass the filter. A test that does not return true is a failed result in the report, while a bad
 * option, a failed load or compile, or a cancellation is a returned error that leaves no report.
 * The plan holds pointers into the loaded workspaces, so these must outlive the run.
 */
#include "tavrine/roads/test_runner.h"

#include <cstdio>
#include <filesystem>
#include <map>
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

// Where a project's locked packages' modules live in its workspace.
constexpr std::string_view kPackagePrefix = "pkg/";

bool ended(const std::optional<Cancellation>& context) { return context && context->stopped(); }

// The plain text of a value in "test returned %v instead of true".
std::string plainText(const value::Value& v) {
  // Nil is handled here so that a test without a useful result reads "test returned <nil> instead
  // of true".
  if (v.isNil()) return "<nil>";
  return value::stringifyValue(v);
}

// The path relative to the root, or nothing when it lies outside.
std::optional<std::string> relativeInside(const std::string& path, const std::string& root) {
  std::error_code ec;
  // The comparison is purely lexical and does not touch the disk: "/w/a/../b_test.tvn" against
  // "/w" gives "b_test.tvn", and symbolic links are not resolved.
  fs::path rel = fs::path(path).lexically_normal().lexically_relative(fs::path(root).lexically_normal());
  // An empty result means that no relative path exists, for example between an absolute and a
  // relative path.
  if (rel.empty()) return std::nullopt;
  std::string text = rel.generic_string();
  // Only a whole ".." component leaves the root; a file named "..x" is still inside.
  if (text == ".." || text.starts_with("../")) return std::nullopt;
  return text;
}

// Failures take two ways out. An executor that cannot be built goes into `setup`, which makes the
// caller end the whole run; an error from the test itself becomes the message of a failed result,
// and the run goes on. Building the executor here, once per test, keeps one test's executor from
// being reused by the next.
TestCaseResult runOne(const std::optional<Cancellation>& context, const std::shared_ptr<const bytecode::Module>& module,
                      const CompiledTestCase& test, Result<void>& setup) {
  // The result starts as failed, so only the branch that sees a boolean true has to change it.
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

// One test module to compile: its module path in the workspace it is
// compiled with, and what goes before that path in the report.
struct PlannedModule {
  std::string entry;
  // Borrowed: points into the loose workspace or into a project held by the plan, so it must not
  // be used after either is gone.
  const bytecode::SourceMap* sources = nullptr;
  // Must end with `entry`, because the runner cuts that many characters off its end to get the
  // project's directory.
  std::string shownAs;
};

// The test modules of a loose workspace, each compiled as its own road
// would: a module inside a project below the root (a directory holding
// "tavrine.json") is compiled with that project's locked workspace, and
// only when it is the project's own (its packages' tests, snapshots and
// left-out directories are not); any other with the loose sources.
class TestPlan {
 public:
  explicit TestPlan(const SourceWorkspace& loose) : loose_(loose) {}

  // With a manifest in "tools/x", the entry "tools/x/a_test.tvn" is planned as "a_test.tvn"
  // against that project's sources and still shown under its full path. Success does not mean that
  // a module was added, since an entry the project does not count as its own is dropped silently.
  Result<void> add(const std::string& entry) {
    auto nested = nestedProject(entry);
    if (!nested) {
      modules_.push_back(PlannedModule{entry, &loose_.sources, entry});
      return {};
    }
    // A project is loaded at its first test module and reused for later ones. Pointers to its
    // sources stay valid as more projects are added, because a std::map does not move its
    // elements.
    auto it = projects_.find(*nested);
    if (it == projects_.end()) {
      auto ws = loadSourceWorkspace((fs::path(loose_.root) / *nested).string());
      if (!ws) return std::unexpected(ws.error());
      it = projects_.emplace(*nested, std::move(*ws)).first;
    }
    // The extra character skipped is the slash after the project's directory.
    const std::string inner = entry.substr(nested->size() + 1);
    if (inner.starts_with(kPackagePrefix) || !it->second.sources.contains(inner)) return {};
    modules_.push_back(PlannedModule{inner, &it->second.sources, *nested + "/" + inner});
    return {};
  }

  // A module of the workspace itself (a project's own).
  void addAsIs(const std::string& entry) { modules_.push_back(PlannedModule{entry, &loose_.sources, entry}); }

  const std::vector<PlannedModule>& modules() const { return modules_; }

 private:
  // The outermost directory between the root and the module that holds a
  // project manifest, relative to the root. Each directory is asked once.
  std::optional<std::string> nestedProject(const std::string& entry) {
    // Slashes are taken from the left, so the outermost project wins: "a/b/c_test.tvn" asks "a"
    // first and "a/b" only if "a" has no manifest. A module directly in the root has no slash and
    // belongs to no nested project.
    for (size_t slash = entry.find('/'); slash != std::string::npos; slash = entry.find('/', slash + 1)) {
      const std::string dir = entry.substr(0, slash);
      auto known = manifests_.find(dir);
      if (known == manifests_.end()) {
        std::error_code ec;
        // With the error code passed in, a directory that cannot be examined counts as having no
        // manifest instead of throwing.
        const bool has = fs::is_regular_file(fs::path(loose_.root) / dir / "tavrine.json", ec);
        known = manifests_.emplace(dir, has).first;
      }
      if (known->second) return dir;
    }
    return std::nullopt;
  }

  // A reference, so the workspace must outlive the plan.
  const SourceWorkspace& loose_;
  std::map<std::string, bool> manifests_;
  std::map<std::string, SourceWorkspace> projects_;
  std::vector<PlannedModule> modules_;
};

}  // namespace

// Flags and the path may come in any order, and a repeated "--filter" replaces the earlier text.
// Without a path word the default path of the options stays.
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
      // The next word is taken as it is, even when it looks like an option: "--filter --json"
      // searches for "--json" and does not turn on JSON.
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
                                             const bytecode::SourceMap& sources, bool project) {
  std::error_code ec;
  auto status = fs::status(absolutePath, ec);
  if (ec) return fail(fmt::format("stat {}: {}", absolutePath, ec.message()));
  if (fs::is_directory(status)) {
    auto rel = relativeInside(absolutePath, root);
    if (!rel) return fail("test directory is outside its workspace");
    // The trailing slash keeps "lib" from also matching "library/a_test.tvn". For the root itself
    // the prefix is empty, which every path starts with.
    std::string prefix = *rel == "." ? std::string() : *rel + "/";
    std::vector<std::string> entries;
    // A project's locked packages are its sources under "pkg/": their
    // tests are theirs, not the project's.
    for (const auto& [path, text] : sources)
      if (path.starts_with(prefix) && path.ends_with("_test.tvn") && !(project && path.starts_with(kPackagePrefix)))
        entries.push_back(path);
    if (entries.empty()) return fail(fmt::format("no *_test.tvn files found under {}", absolutePath));
    return entries;  // the source map is already in ascending byte order
  }
  auto rel = relativeInside(absolutePath, root);
  if (!rel) return fail("test file is outside its workspace");
  // A file named directly needs no "_test.tvn" suffix; it only has to be among the loaded sources.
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
  // Asked separately because the loaded workspace does not record whether it came from a project.
  const bool project = findProjectRoot(*path).has_value();
  auto entries = testEntries(*path, workspace->root, workspace->sources, project);
  if (!entries) return std::unexpected(entries.error());
  TestPlan plan(*workspace);
  for (const std::string& entry : *entries) {
    if (project) {
      plan.addAsIs(entry);
    } else if (auto added = plan.add(entry); !added) {
      return std::unexpected(added.error());
    }
  }
  // The list of entries was not empty, but the plan can be, when nested projects disowned all of
  // them.
  if (plan.modules().empty()) return fail(fmt::format("no *_test.tvn files found under {}", *path));

  // Filter and test names are both lowered, so the match is a substring search that ignores case.
  std::string filter = value::lowerString(options->filter);
  TestReport report;
  bool stop = false;
  for (const PlannedModule& planned : plan.modules()) {
    if (stop) break;
    if (ended(context)) return fail("test execution cancelled");
    auto compiled = compileTestsContext(context, planned.entry, *planned.sources);
    if (!compiled) return std::unexpected(compiled.error());
    auto module = std::make_shared<const bytecode::Module>(std::move(compiled->module));
    // For "tools/x/a_test.tvn" with the entry "a_test.tvn" this leaves "tools/x/"; for a module
    // compiled under its shown path it is empty.
    const std::string before = planned.shownAs.substr(0, planned.shownAs.size() - planned.entry.size());
    for (CompiledTestCase& test : compiled->tests) {
      // The compiler saw the path inside the project, so the directory is put back for the report.
      // A case located in another module keeps its path.
      if (!before.empty() && test.path == planned.entry) test.path = before + test.path;
      if (ended(context)) return fail("test execution cancelled");
      if (!filter.empty() && value::lowerString(test.name).find(filter) == std::string::npos) {
        // Counts only cases the filter rejected; those left over after a fail-fast stop appear in
        // no count.
        ++report.skipped;
        continue;
      }
      Result<void> setup;
      TestCaseResult result = runOne(context, module, test, setup);
      if (!setup) return std::unexpected(setup.error());
      (result.passed ? report.passed : report.failed) += 1;
      report.tests.push_back(std::move(result));
      // `result` has been moved from, so the outcome is read from the stored copy.
      if (options->failFast && !report.tests.back().passed) {
        stop = true;
        break;
      }
    }
  }
  // A run in which no test ran is an error, so a mistyped filter cannot look like a pass.
  if (report.tests.empty()) {
    if (!options->filter.empty()) return fail("no tests match filter " + quote(options->filter));
    return fail("no tests found");
  }
  report.ok = report.failed == 0;
  output << (options->json ? renderTestReportJSON(report) : renderTestReportText(report));
  output.flush();
  // Checked after the flush, so that a failure to write buffered text is noticed too.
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
    // The key is left out when there is no message, so readers of the JSON must treat it as
    // optional.
    if (!t.message.empty()) {
      w.key("message");
      w.string(t.message);
    }
    w.endObject();
  }
  w.endArray();
  w.endObject();
  auto text = w.finish();
  // If the writer reports an error the text is empty, without even the line feed.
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
  // Gives, for example, "3 passed, 1 failed, 2 filtered out"; the last part is left out at zero.
  if (report.skipped != 0) out += fmt::format(", {} filtered out", report.skipped);
  out += "\n";
  return out;
}

RoadOutcome testCommandMain(std::span<const std::string> words) {
  std::ostringstream out, err;
  auto ok = runTestCommandContext(std::nullopt, words, out, err);
  // Status 2 keeps errors apart from status 1, a completed run with failed tests.
  if (!ok) return RoadOutcome{2, out.str(), err.str() + ok.error().message + "\n"};
  RoadOutcome outcome{*ok ? 0 : 1, out.str(), err.str()};
  // The report was written to a string here, so the runner's own output check cannot cover the
  // real output; the outcome carries the same text and status 2 for that case.
  outcome.outWriteFailure = "write test report: output failed";
  outcome.outWriteFailureStatus = 2;
  return outcome;
}

}  // namespace tavrine::cmd
