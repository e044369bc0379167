// `tavrine check FILE` prints the checking session's own diagnostics as the
// session made them: declaration problems of every module with their paths
// and spans, and an application's entry and start-up problems without a
// path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

// Offsets count from 0 but lines and columns from 1, so the very start of a file is {0, 1, 1}. An
// end is exclusive: `variant V` is nine characters long and ends at {9, 1, 10}.
struct Place {
  int offset, line, column;
};

// The indentation is fixed for an object inside "primary", and neither comma nor newline follows,
// so the caller has to add the separator.
std::string position(const char* name, Place p) {
  return "        \"" + std::string(name) + "\": {\n          \"offset\": " + std::to_string(p.offset) +
         ",\n          \"line\": " + std::to_string(p.line) + ",\n          \"column\": " + std::to_string(p.column) +
         "\n        }";
}

// One diagnostic as `check` writes it; an empty path is left out.
std::string diagnostic(const std::string& code, const std::string& path, const std::string& message, Place start,
                       Place end) {
  std::string out = "    {\n      \"code\": \"" + code + "\",\n";
  if (!path.empty()) out += "      \"path\": \"" + path + "\",\n";
  out += "      \"message\": \"" + message + "\",\n      \"primary\": {\n" + position("start", start) + ",\n" +
         position("end", end) + "\n      }\n    }";
  return out;
}

// Places the diagnostics in the order given, so a case must list them as `check` prints them. "ok"
// is fixed at false, which fits refused programs only.
std::string report(const std::vector<std::string>& diagnostics) {
  std::string out = "{\n  \"diagnostics\": [\n";
  for (size_t i = 0; i < diagnostics.size(); ++i) out += diagnostics[i] + (i + 1 < diagnostics.size() ? ",\n" : "\n");
  return out + "  ],\n  \"ok\": false\n}\n";
}

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // the first is checked
  std::vector<std::string> diagnostics;
};

// Each span can be recounted from the source. In the first case `use "b"` and its newline take 8
// characters, so `record R` runs from {8, 2, 1} to {16, 2, 9}; b.tvn is reported first although
// main.tvn is the file checked.
TEST(CheckRoadSession, PrintsTheSessionsDiagnostics) {
  const Case cases[] = {
      {"a failing declaration in each of two modules",
       {{"main.tvn", "use \"b\"\nrecord R\ndef f [x]\n  x\n"}, {"b.tvn", "variant V\n"}},
       {diagnostic("S0007", "b.tvn", "variant requires a name and cases", {0, 1, 1}, {9, 1, 10}),
        diagnostic("S0007", "main.tvn", "record requires a name and fields", {8, 2, 1}, {16, 2, 9})}},
      {"a command-line main of the wrong argument",
       {{"main.tvn", "use \"std/cli\"\napp tool\n  cli\n    main run\ndef run [args: Any] -> cli.Response\n"
                     "  cli.success \"\"\n"}},
       {diagnostic("S0002", "main.tvn", "cli main expects one argument Vector", {42, 5, 1}, {94, 6, 17})}},
      {"an init that returns no model",
       {{"main.tvn", "app g\n  gui\n    init boot\n    view show\ndef boot []\n  1\ndef show [m]\n  p \"x\"\n"}},
       {diagnostic("S0003", "", "init must return a Dict or record model", {54, 6, 3}, {55, 6, 4})}},
  };
  for (const Case& c : cases) {
    ScratchDirectory dir;
    // All files must exist before the command starts: only the first is named to it, the others
    // are reached through `use`.
    for (const auto& [path, text] : c.files) dir.write(path, text);
    CommandResult r = runTavrine({"check", dir.path(c.files.front().first)});
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, report(c.diagnostics)) << c.name;
  }
}

}  // namespace
}  // namespace tavrine::testing
