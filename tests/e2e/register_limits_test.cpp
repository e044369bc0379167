// Programs large in one function, generated: every road accepts those whose
// live values fit a function's registers, printing the same value, and
// refuses those that do not with one message naming the function, at one
// place; a Vector type deeper than the machine carries is refused alike.
#include <gtest/gtest.h>

#include <string>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

std::string cliApp(const std::string& body, const std::string& shown) {
  return "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]]\n" + body +
         "  cli.success \"{" + shown + "}\\n\"\n";
}

// `count` lines of `line` with each `#` replaced by the line's index.
std::string lines(int count, const std::string& line) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    std::string copy = line;
    for (size_t at = copy.find('#'); at != std::string::npos; at = copy.find('#', at))
      copy.replace(at, 1, std::to_string(i));
    out += copy + "\n";
  }
  return out;
}

// The same joined by spaces.
std::string words(int count, const std::string& word) {
  std::string out = lines(count, word);
  for (char& c : out)
    if (c == '\n') c = ' ';
  return out;
}

// The first line of a road's error, its path relative to the directory.
std::string errorLine(const CommandResult& r, const ScratchDirectory& dir) {
  std::string line = r.err.substr(0, r.err.find('\n'));
  const std::string prefix = dir.path() + "/";
  if (line.starts_with(prefix)) line.erase(0, prefix.size());
  return line;
}

// `check`'s first diagnostic as "path:line:column: message".
std::string checkLine(const ScratchDirectory& dir, const std::string& file) {
  CommandResult r = runTavrine({"check", file}, "", dir.path());
  auto field = [&r](const std::string& key, size_t from) -> std::string {
    size_t at = r.out.find("\"" + key + "\": ", from);
    if (at == std::string::npos) return "?";
    at += key.size() + 4;
    if (r.out[at] == '"') return r.out.substr(at + 1, r.out.find('"', at + 1) - at - 1);
    return r.out.substr(at, r.out.find_first_of(",\n}", at) - at);
  };
  const size_t first = r.out.find("\"code\"");
  if (r.status != 1 || first == std::string::npos) return "check status " + std::to_string(r.status) + ": " + r.out;
  const size_t start = r.out.find("\"start\"", first);
  return field("path", first) + ":" + field("line", start) + ":" + field("column", start) + ": " +
         field("message", first);
}

// 300 `let` lines at `indent`, each giving n the next sum.
std::string chain(const std::string& indent) { return lines(300, indent + "let a# (+ n #)\n" + indent + "let n a#"); }

TEST(RegisterLimits, LetsWhoseLiveValuesFitRunOnEveryRoad) {
  struct Case {
    const char* what;
    std::string body;
    std::string shown;
    std::string printed;
  };
  const Case cases[] = {
      {"300 chained lets", "  let n 1\n" + lines(300, "  let a# (+ n #)\n  let n a#"), "n", "44851"},
      {"1000 chained lets", "  let n 1\n" + lines(1000, "  let a# (* (+ n #) 1)\n  let n a#"), "n", "499501"},
      {"300 lets of constants", lines(300, "  let c# #"), "(+ c0 c299)", "299"},
      // Blocks in no tail position give back the registers of their dead
      // bindings too: a `let` expression's body, a `match` arm, a branch,
      // and a body beside an argument already made, which keeps its value.
      {"300 chained lets in the body of a let expression", "  let r\n    let n 1\n" + chain("      ") + "      n\n",
       "r", "44851"},
      {"300 chained lets in a match arm",
       "  let r\n    match (Ok 1)\n      Ok v\n        let n v\n" + chain("        ") + "        n\n      Error e\n        0\n",
       "r", "44851"},
      {"300 chained lets in a branch", "  let r\n    if (> (length args) 100)\n      0\n      let n 1\n" + chain("        ") +
       "        n\n", "r", "44851"},
      {"300 chained lets beside an argument", "  let r\n    + (* 2 3)\n      let n 1\n" + chain("        ") + "        n\n",
       "r", "44857"},
      {"300 chained lets after a closure that captures a binding before them",
       "  let n 5\n  let r\n    + n\n      let k 7\n        let add\n          fn [x]\n            + x k\n" + chain("        ") +
           "        add n\n",
       "(+ r (* 1000000 n))", "5044867"},
      {"a match arm of 300 lets beside an argument",
       "  let r\n    concat \"x\"\n      match (Ok 2)\n        Ok v\n          let n v\n" + chain("          ") +
           "          str (+ n v)\n        Error e\n          \"e\"\n",
       "r", "x44854"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    dir.write("cli.tvn", cliApp(c.body, c.shown));
    CommandResult checked = runTavrine({"check", "cli.tvn"}, "", dir.path());
    EXPECT_EQ(checked.status, 0) << checked.out;
    CommandResult run = runTavrine({"run", "cli.tvn"}, "", dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.printed + "\n");
    CommandResult compiled = runTavrine({"compile", "cli.tvn", "-o", "out.tvnc"}, "", dir.path());
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    CommandResult ran = runTavrine({"exec", dir.path("out.tvnc")});
    EXPECT_EQ(ran.out, c.printed + "\n") << ran.err;
  }
}

// A record literal wider than a register window is made a window of
// fields at a time, whatever order its fields are given in.
TEST(RegisterLimits, RecordsOfAnyWidthRunOnEveryRoad) {
  struct Case {
    const char* what;
    int fields;
    std::string entries;
    std::string shown;
    std::string printed;
  };
  std::string reversed;
  for (int i = 999; i >= 0; --i) reversed += "      :f" + std::to_string(i) + " (+ n " + std::to_string(i) + ")\n";
  const Case cases[] = {
      {"300 fields", 300, lines(300, "      :f# #"), "(+ w.f0 w.f299)", "299"},
      {"1000 fields given last first, read from a let", 1000, reversed, "(+ w.f1 w.f999)", "1002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    std::string app = cliApp("  let n 1\n  let w\n    Wide\n" + c.entries, c.shown);
    app.insert(app.find("def main"), "record Wide\n" + lines(c.fields, "  f#: Int") + "\n");
    dir.write("cli.tvn", app);
    CommandResult checked = runTavrine({"check", "cli.tvn"}, "", dir.path());
    EXPECT_EQ(checked.status, 0) << checked.out;
    CommandResult run = runTavrine({"run", "cli.tvn"}, "", dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.printed + "\n");
    CommandResult compiled = runTavrine({"compile", "cli.tvn", "-o", "out.tvnc"}, "", dir.path());
    ASSERT_EQ(compiled.status, 0) << compiled.err;
    CommandResult ran = runTavrine({"exec", dir.path("out.tvnc")});
    EXPECT_EQ(ran.out, c.printed + "\n") << ran.err;
  }
}

TEST(RegisterLimits, WhatCannotFitIsRefusedAlikeOnEveryRoad) {
  struct Case {
    const char* what;
    std::string declarations;
    std::string body;
    std::string shown;
    std::string refusal;
  };
  const Case cases[] = {
      {"300 values read at the end", "", lines(300, "  let a# #"), "(length [" + words(300, "a#") + "])",
       "cli.tvn:263:12: function main requires more than 256 registers"},
      {"a Vector 34 deep", "", "  let v " + std::string(34, '[') + "1" + std::string(34, ']') + "\n", "length v",
       "cli.tvn:8:9: Vector types nest at most 33 Vectors deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory dir;
    std::string app = cliApp(c.body, c.shown);
    app.insert(app.find("def main"), c.declarations.empty() ? "" : c.declarations + "\n");
    dir.write("cli.tvn", app);
    EXPECT_EQ(checkLine(dir, "cli.tvn"), c.refusal) << "check";
    CommandResult run = runTavrine({"run", "cli.tvn"}, "", dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(errorLine(run, dir), c.refusal) << "run";
    CommandResult compiled = runTavrine({"compile", "cli.tvn", "-o", "out.tvnc"}, "", dir.path());
    EXPECT_EQ(compiled.status, 1) << compiled.out;
    EXPECT_EQ(errorLine(compiled, dir), c.refusal) << "compile";
  }
}

}  // namespace
}  // namespace tavrine::testing
