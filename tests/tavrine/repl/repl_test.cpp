// The loop on piped input, run in process: what it prints for entries,
// commands and failures, and the prompts it shows on a terminal.
#include "tavrine/repl/repl.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "tavrine/repl/repl_lines.h"

namespace tavrine::repl {
namespace {

// A descriptor that reads `text` and then ends.
int inputOf(const std::string& text) {
  int fd = ::memfd_create("repl-input", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    EXPECT_GT(n, 0);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

struct LoopRun {
  Result<void> result;
  std::string out;
};

LoopRun run(const std::string& input, bool interactive = false) {
  LoopRun r;
  int fd = inputOf(input);
  ReplOutput output = [&](std::string_view text) -> Result<void> {
    r.out.append(text);
    return {};
  };
  r.result = runREPL(fd, output, interactive, nullptr);
  ::close(fd);
  return r;
}

const std::string kBanner = "Tavrine REPL. Enter :help for commands.\n";
const std::string kPrompt = "tavrine> ";

TEST(Repl, Entries) {
  struct Case {
    const char* name;
    std::string input;
    std::string out;
  } cases[] = {
      {"one integer, then the end", "1\n", "1\n"},
      {"a last line without its line feed", "+ 1 2", "3\n"},
      {"a carriage return before the line feed", "4\r\n", "4\n"},
      {"blank lines alone print nothing", "\n  \n\n", ""},
      // A let with its value on its line is a whole entry, kept for the
      // entries after it; it never takes the next lines with it.
      {"a one-line let is kept and seen by later entries", "let x 5\n+ x 1\n\n2\n", "ok\n6\n2\n"},
      {"a one-line let does not swallow a following def",
       "let x 5\ndef inc [y: Int] -> Int\n  + y 1\n\ninc x\n:source\n",
       "ok\nok\n6\nlet x 5\n\ndef inc [y: Int] -> Int\n  + y 1\n"},
      {"a let whose value is on the lines below waits for a blank line", "let x\n  + 2 3\n\nx\n", "ok\n5\n"},
      {"an entry's error is counted from the entry, not the kept declarations",
       "def one [x]\n  + x 1\n\nlet k 2\n(+ 1 \"a\")\n/ k 0\n",
       "ok\nok\nC0001 1:6 argument 2 to + must be Number, got String\nR0001 1:1 cannot divide by zero\n"},
      {"a function declaration, then a call, then a reset",
       "def sq [x]\n  * x x\n\nsq 7\n:reset\nsq 7\n", "ok\n49\nok\nC0001 1:1 unknown name sq\n"},
      {"a run failure", "/ 1 0\n", "R0001 1:1 cannot divide by zero\n"},
      // The entry met the fault: it is placed there, and the message names
      // the place among the kept declarations as :source prints them.
      {"a run failure inside a kept declaration is placed at the entry",
       "def one [x]\n  + x 1\n\ndef broken [x]\n  / x 0\n\nbroken 1\n",
       "ok\nok\nR0001 1:1 cannot divide by zero (in the kept declarations at 5:3, see :source)\n"},
      {"an unclosed parenthesis waits, and an indented colon line belongs to the entry", "(+ 1\n  :source\n\n",
       "P0004 1:5 unclosed delimiter\n"},
      {"a command at the margin ends a waiting entry first", "(+ 1\n:source\n2\n",
       "P0004 1:5 unclosed delimiter\n(empty)\n2\n"},
      {"a waiting entry never swallows :quit", "let x\n  (+ 1\n:quit\n2\n", "P0004 2:7 unclosed delimiter\n"},
      // A one-line form is run at once, whatever its head.
      {"one-line map, reduce and filter run at once",
       "def sq [x]\n  * x x\n\ndef big [x]\n  > x 1\n\nmap sq [1 2 3]\n+ 1 1\nreduce + 0 [1 2 3]\nfilter big [1 2 3]\n:quit\n9\n",
       "ok\nok\n[1 4 9]\n2\n6\n[2 3]\n"},
      {"a one-line if runs at once", "if (> 2 1) 1 2\n+ 1 1\n", "1\n2\n"},
      {"a record literal waits for its indented fields",
       "record Point\n  x: Int\n  y: Int\n\nPoint\n  :x 1\n  :y 2\n+ 1 1\n",
       "ok\nPoint{:x 1 :y 2}\n2\n"},
      // A declaration the native compiler refuses is reported when entered
      // and never kept, so a later entry reports its own fault only.
      {"a kept declaration's fault is reported once",
       "def g [x: Int] -> String\n  x\n\ndef h [x]\n  + x \"a\"\n\n:source\n",
       "S0003 2:3 g must return String, but its body returns Int\nS0003 2:7 argument 2 to + must be Number, got "
       "String\n(empty)\n"},
      {"an unclosed string waits too", "\"abc\n\n", "P0004 1:1 unclosed string\n"},
      {":source at the start", ":source\n", "(empty)\n"},
      {":source after two declarations", "def a [x]\n  x\n\n\ndef b [y]\n  a y\n\n:source\n",
       "ok\nok\ndef a [x]\n  x\n\ndef b [y]\n  a y\n"},
      {"expressions never enter the kept source", "7\n:source\n", "7\n(empty)\n"},
      {"a failed declaration leaves the kept source", "def bad [x]\n  missing x\n\n:source\n",
       "S0001 2:3 unknown name missing\n(empty)\n"},
      {":help", ":help\n", ":help  :source  :reset  :quit\n"},
      {"commands are exact: the upper-case :QUIT is unknown", ":QUIT\n1\n", "unknown command :QUIT\n1\n"},
      {"commands are trimmed", "   :source   \n", "(empty)\n"},
      {":q ends at once", ":q\n1\n", ""},
      {":quit ends at once", "1\n:quit\n2\n", "1\n"},
      {"a comment line begins an entry that goes on", "# a note\n5\n\n", "5\n"},
      {"a display of a vector", "[1 2 3]\n", "[1 2 3]\n"},
  };
  for (const Case& c : cases) {
    LoopRun r = run(c.input);
    EXPECT_TRUE(r.result) << c.name << ": " << r.result.error().message;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

// A fault inside a standard module caused by the entry's arguments is
// placed at the entry's call.
TEST(Repl, AFailureInAStandardModuleIsPlacedAtTheEntry) {
  LoopRun r = run("use \"std/math.tvn\"\n\n\n  math.log 0.0\n");
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.out, "ok\nR0001 1:1 math.log result is not finite\n");
}

// Every place the loop reports is one place: a run-time failure, which
// knows only its line and column, gets the offset of that line and column
// in the entry.
TEST(Repl, OffsetsAgreeWithLinesAndColumns) {
  struct Case {
    std::string entry, code;
    int32_t line, column, offset;
  } cases[] = {
      {"+ 1 1\n/ 1 0", "R0001", 2, 1, 6},
      // A column counts code points; the offset counts bytes.
      {"+ 1 1\n(+ (length \"\u00e9\u00e9\") (/ 1 0))", "R0001", 2, 18, 25},
      {"+ 1 1\n+ \"\u00e9\" 1", "C0001", 2, 3, 8},
  };
  for (const Case& c : cases) {
    vmREPL state;
    SubmitResult r = state.Submit(c.entry);
    ASSERT_EQ(r.diagnostics.size(), 1u) << c.entry;
    const phase0::Position at = r.diagnostics[0].primary.start;
    EXPECT_EQ(r.diagnostics[0].code, c.code) << c.entry;
    EXPECT_EQ(at.line, c.line) << c.entry;
    EXPECT_EQ(at.column, c.column) << c.entry;
    EXPECT_EQ(at.offset, c.offset) << c.entry;
  }
}

TEST(Repl, PromptsOnATerminal) {
  struct Case {
    const char* name;
    std::string input;
    std::string out;
  } cases[] = {
      {"nothing typed", "", kBanner + kPrompt},
      {"one entry", "1\n", kBanner + kPrompt + "1\n" + kPrompt},
      {"a blank line", "\n", kBanner + kPrompt + kPrompt},
      {"an entry over lines", "let x\n  1\n\n", kBanner + kPrompt + "... ... ok\n" + kPrompt},
      {"a one-line let", "let x 1\n+ x 1\n", kBanner + kPrompt + "ok\n" + kPrompt + "2\n" + kPrompt},
      {"a command", ":help\n", kBanner + kPrompt + ":help  :source  :reset  :quit\n" + kPrompt},
      {":quit prints nothing more", ":quit\n", kBanner + kPrompt},
  };
  for (const Case& c : cases) {
    LoopRun r = run(c.input, true);
    EXPECT_TRUE(r.result) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

TEST(Repl, LinesUpToOneMebibyte) {
  // 1,048,576 bytes with the line feed is the longest line.
  std::string longest = "1" + std::string(kMaxLineBytes - 2, ' ') + "\n";
  LoopRun fits = run("2\n" + longest + "3\n");
  EXPECT_TRUE(fits.result);
  EXPECT_EQ(fits.out, "2\n1\n3\n");

  std::string tooLong = "1" + std::string(kMaxLineBytes - 1, ' ') + "\n";
  LoopRun over = run("2\n" + tooLong + "3\n");
  ASSERT_FALSE(over.result);
  EXPECT_EQ(over.result.error().message, "read stdin: a line is longer than 1048576 bytes");
  EXPECT_EQ(over.out, "2\n");
}

TEST(Repl, AFailedWriteEndsTheLoop) {
  int fd = inputOf("1\n2\n");
  int writes = 0;
  ReplOutput output = [&](std::string_view) -> Result<void> {
    ++writes;
    return fail("write stdout: broken pipe");
  };
  auto r = runREPL(fd, output, false, nullptr);
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "write stdout: broken pipe");
  EXPECT_EQ(writes, 1);
}

TEST(Repl, StartsMultiline) {
  struct Case {
    std::string line;
    bool continues;
  } cases[] = {
      {"1", false},
      {"+ 1 2", false},
      {"use \"std/math.tvn\"", false},
      {"  print 1  ", false},
      {"let x 1", false},
      {"let x", true},
      {"let [a b] pair", false},
      {"fn [x] x", true},
      {"dict", true},
      {"pipe 1", true},
      {"map sq [1 2 3]", false},
      {"map sq", true},
      {"reduce + 0 [1 2 3]", false},
      {"if (> 1 0) 1 2", false},
      {"Point", false},  // nothing kept: no record of that name
      {"async def f []", true},
      {"def f [x]", true},
      {"if (> 1 0)", true},
      {"record Point", true},
      {"Ok 1", false},            // its leading argument is on its line
      {"Ok", true},               // a head with leading arguments over lines
      {"infix.expression", true},  // the arity of a standard module's macro
      {"(+ 1", true},
      {"\"abc", true},
      {"# only a comment", true},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(replStartsMultiline(c.line), c.continues) << c.line;
}

TEST(Repl, AppendsToTheKeptSource) {
  struct Case {
    std::string kept, entry, combined;
  } cases[] = {
      {"", "def a [x]\n  x", "def a [x]\n  x\n"},
      {"", "  1  \n", "1\n"},
      {"def a [x]\n  x\n", "nil", "def a [x]\n  x\n\nnil\n"},
      {"a\n\n\n", " b ", "a\n\nb\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(appendVMREPLSource(c.kept, c.entry), c.combined) << c.entry;
}

TEST(Repl, SubmitKinds) {
  vmREPL state;
  SubmitResult declared = state.Submit("def twice [x]\n  * 2 x");
  EXPECT_EQ(declared.kind, "declaration");
  EXPECT_EQ(declared.text, "ok");
  SubmitResult value = state.Submit("twice 21");
  EXPECT_EQ(value.kind, "value");
  EXPECT_EQ(value.text, "42");
  SubmitResult empty = state.Submit("   ");
  EXPECT_EQ(empty.kind, "");
  EXPECT_EQ(empty.text, "");
  EXPECT_TRUE(empty.diagnostics.empty());
  // Every reader problem of the entry is returned, and nothing is kept.
  SubmitResult unread = state.Submit("(+ 1\n)");
  EXPECT_EQ(unread.kind, "");
  EXPECT_GE(unread.diagnostics.size(), 2u);
  EXPECT_EQ(state.kept, "def twice [x]\n  * 2 x\n");
}

}  // namespace
}  // namespace tavrine::repl
