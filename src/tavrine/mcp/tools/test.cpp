// "tavrine_test": the project's tests through the same runner as
// `tavrine test`, each test in a fresh machine without a host, the report
// read back as structured data.
#include <chrono>
#include <shared_mutex>
#include <sstream>

#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"
#include "tavrine/roads/test_runner.h"

namespace tavrine::mcp {

namespace {

// Runs the project's tests in process and builds the tool's answer from the JSON report they
// print. The arguments decode strictly into `TestArguments`, become command words for the runner,
// and the text it writes to a string stream is decoded into `Report`. The two `describeJson`
// functions name the members for these two decodings. The shared workspace lock is taken once the
// arguments are known and held until the answer is built.
struct TestArguments {
  std::string path;
  std::string filter;
  bool failFast = false;
};
void describeJson(jsonvalue::Fields& f, TestArguments& a) {
  f.add("path", a.path).add("filter", a.filter).add("failFast", a.failFast);
}

// The runner's report; members that this record lacks are ignored.
struct Report {
  bool ok = false;
  int64_t passed = 0, failed = 0, skipped = 0;
  // Kept as a JSON value and handed on as it came; a nil value becomes an empty list in the
  // answer.
  Json tests;
};
void describeJson(jsonvalue::Fields& f, Report& r) {
  f.add("ok", r.ok).add("passed", r.passed).add("failed", r.failed).add("skipped", r.skipped).add("tests", r.tests);
}

}  // namespace

ToolOutcome runTestsContext(Server& server, const Cancellation& context, const Json* arguments) {
  // Taken before the lock, so `elapsedMillis` also counts the wait for an edit that holds the
  // workspace.
  const auto start = std::chrono::steady_clock::now();
  TestArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  std::shared_lock lock(server.workspaceMu);
  std::string target = server.config.root;
  if (!args.path.empty()) {
    auto path = cleanWorkspacePath(server.config, args.path, true);
    if (!path) return toolError(path.error());
    // With root "/p" and path "a/b" the target is "/p/a/b"; an empty path leaves the whole root as
    // the target.
    target += "/" + *path;
  }
  std::vector<std::string> words{target, "--json"};
  if (!args.filter.empty()) {
    words.push_back("--filter");
    words.push_back(args.filter);
  }
  if (args.failFast) words.push_back("--fail-fast");
  std::ostringstream out, err;
  auto ran = cmd::runTestCommandContext(context, words, out, err);
  if (!ran) return toolError(ran.error());
  const std::string report = out.str();
  // An oversized report is refused, not cut as the error text is, because JSON cut short could no
  // longer be decoded.
  if (report.size() > static_cast<size_t>(server.config.maxOutputBytes))
    return toolError("test result exceeds output limit");
  Report parsed;
  if (auto decoded = jsonvalue::DecodeStrict(report, parsed, jsonvalue::DecodeOptions{.allowUnknownFields = true});
      !decoded)
    return toolError("decode test report: " + decoded.error().message);
  const std::string errors = err.str();
  const size_t limit = static_cast<size_t>(server.config.maxOutputBytes);
  // `truncated` speaks of the error text alone and compares its uncut size: 130 bytes against a
  // limit of 100 give true. `stdout` stays empty because the report was consumed above.
  return jsonObject({{"diagnostics", jsonList()},
                     {"elapsedMillis", jsonInt(millisecondsSince(start))},
                     {"failed", jsonInt(parsed.failed)},
                     {"ok", jsonBool(parsed.ok)},
                     {"passed", jsonInt(parsed.passed)},
                     {"skipped", jsonInt(parsed.skipped)},
                     {"stderr", jsonText(truncateMCPText(errors, limit))},
                     {"stdout", jsonText("")},
                     {"tests", parsed.tests.isNil() ? jsonList() : parsed.tests},
                     {"truncated", jsonBool(errors.size() > limit)}});
}

}  // namespace tavrine::mcp
