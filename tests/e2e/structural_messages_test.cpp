// The messages of a newcomer's structural mistakes, as `tavrine check` and
// `tavrine run` give them: each names the rule and the place, comes once
// (no second diagnostic that the first one caused), carries the code that
// docs/diagnostics.md lists for it, an offset that is the one of its line
// and column, and the path of the module where its span is.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"
#include "jsonvalue/record.h"

namespace tavrine::testing {
namespace {

struct Point {
  int64_t offset = -1, line = -1, column = -1;
};
void describeJson(jsonvalue::Fields& f, Point& p) { f.add("offset", p.offset).add("line", p.line).add("column", p.column); }

struct Place {
  Point start, end;
};
void describeJson(jsonvalue::Fields& f, Place& p) { f.add("start", p.start).add("end", p.end); }

struct Shown {
  std::string code, path, message;
  Place primary;
};
void describeJson(jsonvalue::Fields& f, Shown& d) {
  f.add("code", d.code).add("path", d.path).add("message", d.message).add("primary", d.primary);
}

struct Checked {
  std::vector<Shown> diagnostics;
  bool ok = false;
};
void describeJson(jsonvalue::Fields& f, Checked& c) { f.add("diagnostics", c.diagnostics).add("ok", c.ok); }

// The byte offset of a line and column (both from 1) in the text.
int64_t offsetOf(const std::string& text, int64_t line, int64_t column) {
  size_t at = 0;
  for (int64_t l = 1; l < line; ++l) at = text.find('\n', at) + 1;
  return static_cast<int64_t>(at) + column - 1;
}

const std::string kCli =
    "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\n"
    "def main [args: Vector[String]]\n  cli.success (str (f 3))\n\n";
const std::string kOneForm = ", one form (put lets before the if, or in a function)";
const std::string kIfShape =
    "if expects a condition and two branches, each one form (put lets before the if, or in a function)";

TEST(StructuralMessages, FirstDiagnosticOfEachMistake) {
  struct Row {
    const char* what;
    std::map<std::string, std::string> files;  // main.tvn is the entry
    // The first diagnostic of `check`: code, path, message, line, column.
    std::string code, path, message;
    int64_t line, column;
    size_t count;  // diagnostics in all
  } rows[] = {
      {"lets inside an else branch",
       {{"main.tvn", kCli + "def f [x: Int] -> Int\n  if (> x 1)\n    1\n  else\n    let y 2\n    + y 1\n"}},
       "P0001", "main.tvn", "else expects exactly one branch" + kOneForm, 13, 3, 1},
      {"lets inside an if branch before its else",
       {{"main.tvn", kCli + "def f [x: Int] -> Int\n  if (> x 1)\n    let y 2\n    + y 1\n  else\n    2\n"}},
       "P0001", "main.tvn", "if expects exactly one branch before its elif or else" + kOneForm, 11, 3, 1},
      {"lets inside an if branch without else",
       {{"main.tvn", kCli + "def f [x: Int] -> Int\n  if (> x 1)\n    let y 2\n    let z 3\n    + y z\n"}},
       "S0002", "main.tvn", kIfShape, 11, 3, 1},
      {"one extra space of indentation",
       {{"main.tvn", kCli + "def f [x: Int] -> Int\n  let y 2\n   + y x\n"}},
       "S0011", "main.tvn",
       "function body must end with a result expression after its bindings (the line below this let is indented "
       "deeper than the let, so it belongs to the let: write the result at the let's indentation)",
       11, 3, 1},
      {"a main with a wrong parameter type",
       {{"main.tvn", "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Int]\n  cli.success \"\"\n"}},
       "S0002", "main.tvn", "cli main expects one argument Vector", 7, 1, 1},
      {"a module cycle, placed in the module whose use closes it",
       {{"main.tvn", kCli + "use \"a\"\n\ndef f [x: Int] -> Int\n  x\n"},
        {"a.tvn", "use \"b\"\n"},
        {"b.tvn", "\nuse \"a\"\n"}},
       "S0009", "b.tvn", "module cycle includes a.tvn", 2, 5, 1},
      {"a macro called with too many arguments",
       {{"main.tvn", "macro twice [x]\n  syntax\n    * 2 x\n\n" + kCli + "def f [x: Int] -> Int\n  twice x 1\n"}},
       "S0010", "main.tvn", "macro twice expects 1 argument", 15, 3, 1},
  };
  for (const Row& r : rows) {
    ScratchDirectory dir;
    for (const auto& [path, text] : r.files) dir.write(path, text);
    CommandResult checked = runTavrine({"check", dir.path("main.tvn")});
    EXPECT_EQ(checked.status, 1) << r.what << ": " << checked.err;
    Checked c;
    auto decoded = jsonvalue::DecodeStrict(checked.out, c, jsonvalue::DecodeOptions{.allowUnknownFields = true});
    ASSERT_TRUE(decoded) << r.what << ": " << decoded.error().message << "\n" << checked.out;
    ASSERT_FALSE(c.diagnostics.empty()) << r.what;
    EXPECT_EQ(c.diagnostics.size(), r.count) << r.what << ": " << checked.out;
    const Shown& d = c.diagnostics.front();
    EXPECT_EQ(d.code, r.code) << r.what;
    EXPECT_EQ(d.path, r.path) << r.what;
    EXPECT_EQ(d.message, r.message) << r.what;
    EXPECT_EQ(d.primary.start.line, r.line) << r.what;
    EXPECT_EQ(d.primary.start.column, r.column) << r.what;
    const std::string& text = r.files.at(r.path.empty() ? "main.tvn" : r.path);
    EXPECT_EQ(d.primary.start.offset, offsetOf(text, r.line, r.column)) << r.what;

    // The run road says the same at the same place.
    CommandResult ran = runTavrine({"run", dir.path("main.tvn")}, "", dir.path());
    EXPECT_EQ(ran.status, 1) << r.what;
    const std::string place = (r.path.empty() ? "main.tvn" : r.path) + ":" + std::to_string(r.line) + ":" +
                              std::to_string(r.column) + ": ";
    EXPECT_EQ(ran.err, place + r.message + "\n") << r.what;
  }
}

}  // namespace
}  // namespace tavrine::testing
