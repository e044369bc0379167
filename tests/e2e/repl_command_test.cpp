// `tavrine repl` on pipes and files, as scripts use it (the terminal case
// is in terminal_front_end_test.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

TEST(ReplCommand, AnswersEntriesOnAPipe) {
  ScratchDirectory dir;
  CommandResult r = runTavrine({"repl"}, "1\ndef sq [x]\n  * x x\n\nsq 9\n/ 1 0\n:source\n", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  // A position counts from the first line of its own entry.
  EXPECT_EQ(r.out, "1\nok\n81\nR0001 1:1 cannot divide by zero\ndef sq [x]\n  * x x\n");
  EXPECT_EQ(r.err, "");
}

// A one-line call of a head that may take its arguments over lines is run
// at once; it never takes the entries after it, `:quit` included.
TEST(ReplCommand, OneLineCallsRunAtOnce) {
  ScratchDirectory dir;
  CommandResult r = runTavrine({"repl"}, "def sq [x]\n  * x x\n\nmap sq [1 2 3]\n+ 1 1\n:quit\n3\n", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n[1 4 9]\n2\n");
}

// An entry's task runs to its result on the loop's native host, rooted
// at the current directory.
TEST(ReplCommand, HostTasksRunFromTheCurrentDirectory) {
  ScratchDirectory dir;
  dir.write("note.txt", "hello");
  CommandResult r = runTavrine({"repl"}, "fs.read \"note.txt\"\nfs.read \"../outside.txt\"\n", dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Ok(\"hello\")\nError(\"file path must be a relative name\")\n");
}

TEST(ReplCommand, NoBannerWhenTheInputIsNoTerminal) {
  ScratchDirectory dir;
  const std::string out = dir.path("out.txt");
  std::ofstream(out).close();
  CommandResult r = runTavrineRedirected({"repl"}, "/dev/null", out);
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "");
}

TEST(ReplCommand, FailuresOfTheStreamsAreErrorExits) {
  CommandResult tooLong = runTavrine({"repl"}, "2\n" + std::string(1'048'576, ' ') + "\n3\n");
  EXPECT_EQ(tooLong.status, 1);
  EXPECT_EQ(tooLong.out, "2\n");
  EXPECT_EQ(tooLong.err, "read stdin: a line is longer than 1048576 bytes\n");

  ScratchDirectory dir;
  dir.write("in.txt", "1\n");
  CommandResult closed = runTavrineRedirected({"repl"}, dir.path("in.txt"), "");
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "write stdout: broken pipe\n");
}

}  // namespace
}  // namespace tavrine::testing
