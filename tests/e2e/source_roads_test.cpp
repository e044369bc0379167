// The roads from source: `compile` writes a module that `exec` runs and the
// decoder accepts on its own; `test` compiles test modules and reports.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "bytecode/codec.h"
#include "bytecode/validate.h"
#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

namespace fs = std::filesystem;

// Calls `lib.twice` on 21, so it needs kLibrary written beside it as lib.tvn. Together they
// evaluate to 2 * 21 = 42, the value the exec step expects.
const char* kRoadsProgram =
    "use \"lib\"\n"
    "\n"
    "lib.twice 21\n";
// The module half of the pair. It declares no tests, so the `test` cases also write it as a file
// that must add nothing to the report.
const char* kLibrary =
    "def twice [x: Int] -> Int\n"
    "  * x 2\n";

// Reads in binary mode so the decoder gets the module's exact bytes. A file that cannot be opened
// gives an empty string and no error here, so callers must check the result of decoding.
std::string writtenText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The exact report of a successful `compile`. The path goes in without JSON escaping, so this form
// holds only for paths free of quotes and backslashes.
std::string okOutput(const std::string& path) { return "{\n  \"ok\": true,\n  \"output\": \"" + path + "\"\n}\n"; }

TEST(CompileRoad, WritesAModuleThatRunsAndDecodesOnItsOwn) {
  ScratchDirectory dir;
  dir.write("main.tvn", kRoadsProgram);
  dir.write("lib.tvn", kLibrary);
  CommandResult r = runTavrine({"compile", "main.tvn"}, "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // With no `-o`, the output lands beside the entry, with main.tvn becoming main.tvnc. The report
  // must give the path as the scratch directory builds it, although the argument was relative.
  std::string output = dir.path("main.tvnc");
  EXPECT_EQ(r.out, okOutput(output));
  struct stat st{};
  ASSERT_EQ(::stat(output.c_str(), &st), 0);
  // The mask drops the file type bits that stat also returns and leaves the permissions alone:
  // owner may read and write, everyone else may only read.
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  auto decoded = bytecode::Decode(writtenText(output));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_TRUE(bytecode::Validate(*decoded));
  // Both the entry and the module it uses are embedded, keyed by module path, and the text must
  // come back byte for byte.
  EXPECT_EQ(decoded->Sources.size(), 2u);
  EXPECT_EQ(decoded->Sources.at("lib.tvn"), kLibrary);

  CommandResult ran = runTavrine({"exec", output});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "{\n  \"ok\": true,\n  \"value\": 42\n}\n");
}

TEST(CompileRoad, ApplicationsCompileWithTheirRecord) {
  ScratchDirectory dir;
  dir.write("main.tvn", "app Hello\n  capabilities [time]\n  gui\n    view page\ndef page []\n  p \"hi\"\n");
  CommandResult r = runTavrine({"compile", "main.tvn"}, "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  auto decoded = bytecode::Decode(writtenText(dir.path("main.tvnc")));
  ASSERT_TRUE(decoded) << decoded.error().message;
  // Must be an ASSERT, because the lines below dereference the optional record.
  ASSERT_TRUE(decoded->Application);
  EXPECT_EQ(decoded->Application->Name, "Hello");
  EXPECT_EQ(decoded->Application->Surface, "gui");
  EXPECT_EQ(decoded->Application->Capabilities, std::vector<std::string>{"time"});
  // View refers into the Functions table, and it leads to a function named in the entry module's
  // namespace with a `__tavrine_app_view` suffix, not to the program's own `page`.
  EXPECT_EQ(decoded->Functions.at(decoded->Application->View).Name, "main.tvn::__tavrine_app_view");
}

TEST(CompileRoad, OptionsChooseTheOutputAndStripTheSources) {
  ScratchDirectory dir;
  dir.write("main.tvn", kRoadsProgram);
  dir.write("lib.tvn", kLibrary);
  // Two rules in one command: the last `-o` wins, so first.tvnc must never appear, and the path is
  // normalised, so out/../second.tvnc is reported as second.tvnc even though the test creates no
  // `out` directory.
  CommandResult r = runTavrine({"compile", "main.tvn", "-o", "first.tvnc", "--strip-source", "-o", "out/../second.tvnc"},
                               "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, okOutput(dir.path("second.tvnc")));
  EXPECT_FALSE(fs::exists(dir.path("first.tvnc")));
  auto decoded = bytecode::Decode(writtenText(dir.path("second.tvnc")));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->Sources.empty());
}

TEST(CompileRoad, UsageFaultsAndCompileErrors) {
  ScratchDirectory dir;
  dir.write("main.tvn", "def broken [x]\n  + x\n\nbroken 1\n");
  // A missing option value and an unknown option are both usage faults, with status 2 and the
  // usage text. Errors in the program or its file, further down, give status 1.
  for (const auto& args : std::vector<std::vector<std::string>>{{"compile", "main.tvn", "-o"},
                                                                {"compile", "main.tvn", "--verbose"}}) {
    CommandResult r = runTavrine(args, "", dir.path());
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_NE(r.err.find("usage: tavrine"), std::string::npos) << r.err;
  }
  CommandResult r = runTavrine({"compile", "main.tvn"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  // Place 2:3 is the `+` of the incomplete `+ x`, after two spaces of indentation.
  EXPECT_EQ(r.err.rfind("main.tvn:2:3: ", 0), 0u) << r.err;
  // The first newline is also the last character, so exactly one line was printed. Empty text
  // would satisfy this too (both sides wrap to npos), which is why the prefix check above matters.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1);
  EXPECT_FALSE(fs::exists(dir.path("main.tvnc")));

  CommandResult missing = runTavrine({"compile", "absent.tvn"}, "", dir.path());
  EXPECT_EQ(missing.status, 1);
}

// A broken application is reported with its own fault, not with the plain
// compiler's complaint about the `app` form; a plain program keeps its own.
// Both are named as `check` names them.
TEST(CompileRoad, ReportsTheCompilerThatFitsTheProgram) {
  ScratchDirectory dir;
  dir.write("app.tvn", "app tool\n  cli\n    main nope\n");
  dir.write("plain.tvn", "def f [x]\n  + x y\n\nf 1\n");
  CommandResult app = runTavrine({"compile", "app.tvn"}, "", dir.path());
  EXPECT_EQ(app.status, 1);
  EXPECT_EQ(app.err, "app.tvn:3:5: unknown cli main function app.tvn::nope\n");
  CommandResult plain = runTavrine({"compile", "plain.tvn"}, "", dir.path());
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err, "plain.tvn:2:7: unknown name y\n");
}

const char* kTests =
    "use \"std/testing\"\n"
    "\n"
    "test \"adds numbers\"\n"
    "  testing.equal (+ 1 2) 3\n"
    "\n"
    "test \"ADDRESS BOOK\"\n"
    "  = 1 1\n"
    "\n"
    "test \"returns an Int\"\n"
    "  and true (= 1 2)\n";
const char* kMoreTests =
    "test \"second module\"\n"
    "  true\n";

TEST(TestRoad, ReportsEachTestAndExitsWithTheOutcome) {
  ScratchDirectory dir;
  dir.write("a_test.tvn", kTests);
  dir.write("sub/b_test.tvn", kMoreTests);
  dir.write("lib.tvn", kLibrary);
  CommandResult r = runTavrine({"test"}, "", dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  // The order is fixed: tests in source order within a file, and a_test.tvn before sub/b_test.tvn.
  // One failing test makes the status 1 without stopping the rest.
  EXPECT_EQ(r.out,
            "PASS  adds numbers  (a_test.tvn:3)\n"
            "PASS  ADDRESS BOOK  (a_test.tvn:6)\n"
            "FAIL  returns an Int  (a_test.tvn:9)\n"
            "      test returned false instead of true\n"
            "PASS  second module  (sub/b_test.tvn:1)\n"
            "\n3 passed, 1 failed\n");
}

TEST(TestRoad, FilterFailFastAndJson) {
  ScratchDirectory dir;
  dir.write("a_test.tvn", kTests);
  dir.write("sub/b_test.tvn", kMoreTests);

  // "Add" matches "adds numbers" and "ADDRESS BOOK", so matching ignores case. The failing test is
  // among the two filtered out, hence status 0.
  CommandResult filtered = runTavrine({"test", "--filter", "Add"}, "", dir.path());
  EXPECT_EQ(filtered.status, 0) << filtered.err;
  EXPECT_NE(filtered.out.find("\n2 passed, 0 failed, 2 filtered out\n"), std::string::npos) << filtered.out;

  CommandResult none = runTavrine({"test", "--filter", "zebra"}, "", dir.path());
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "no tests match filter \"zebra\"\n");

  // The failure is the third test, so the two passes before it still count, while the second
  // module is neither run nor listed.
  CommandResult fast = runTavrine({"test", "--fail-fast"}, "", dir.path());
  EXPECT_EQ(fast.status, 1);
  EXPECT_EQ(fast.out.find("second module"), std::string::npos) << fast.out;
  EXPECT_NE(fast.out.find("\n2 passed, 1 failed\n"), std::string::npos) << fast.out;

  // Paths are relative to the named directory, so "sub/" is gone. Column 6 is where the quoted
  // name starts, after `test` and a space.
  CommandResult json = runTavrine({"test", "sub", "--json"}, "", dir.path());
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\n  \"ok\": true,\n  \"passed\": 1,\n  \"failed\": 0,\n  \"skipped\": 0,\n  \"tests\": [\n    {\n"
            "      \"name\": \"second module\",\n      \"path\": \"b_test.tvn\",\n      \"line\": 1,\n"
            "      \"column\": 6,\n      \"passed\": true\n    }\n  ]\n}\n");
}

TEST(TestRoad, ErrorsExitWithTwo) {
  ScratchDirectory dir;
  dir.write("bad_test.tvn", "test \"broken\"\n  + 1\n");
  dir.write("util.tvn", "test \"single file\"\n  true\n");
  // An empty `err` means only the status is compared. The bad_test.tvn row uses that: a test
  // module that does not compile gives 2, unlike a failing test, which gives 1.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const Case& c : std::vector<Case>{
           {{"test", "--frobnicate"}, "unknown test option --frobnicate\n"},
           {{"test", "--filter"}, "--filter requires text\n"},
           {{"test", "a", "b"}, "test accepts at most one file or directory\n"},
           {{"test", "bad_test.tvn"}, ""},
       }) {
    CommandResult r = runTavrine(c.args, "", dir.path());
    EXPECT_EQ(r.status, 2) << c.args.back();
    if (!c.err.empty()) EXPECT_EQ(r.err, c.err);
  }
  // A single named file need not end in _test.tvn.
  CommandResult single = runTavrine({"test", "util.tvn"}, "", dir.path());
  EXPECT_EQ(single.status, 0) << single.err;

  // A separate directory is needed, since the first one holds bad_test.tvn, which discovery would
  // find.
  ScratchDirectory empty;
  empty.write("lib.tvn", kLibrary);
  CommandResult nothing = runTavrine({"test"}, "", empty.path());
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.err, "no *_test.tvn files found under " + empty.path() + "\n");
}

// A project's tests are its own modules: the tests of a locked dependency
// (its snapshot under "pkg/", its directory below the project) are not run,
// whether `test` starts in the project or in the folder above it.
TEST(TestRoad, AProjectRunsItsOwnTestsNotItsPackages) {
  ScratchDirectory dir;
  dir.write("app/tavrine.json",
            "{\"dependencies\": {\"local/stats\": {\"version\": \"0.1.0\", \"path\": \"packages/stats\"}},"
            " \"entry\": \"main.tvn\", \"name\": \"local/app\", \"version\": \"0.1.0\"}\n");
  dir.write("app/main.tvn", "use \"pkg/local/stats/main.tvn\"\n\nmain.mean [2 4]\n");
  dir.write("app/main_test.tvn", "use \"pkg/local/stats/main.tvn\"\n\ntest \"mean via the package\"\n  = (main.mean [2 4]) 3\n");
  dir.write("app/packages/stats/tavrine.json",
            "{\"dependencies\": {}, \"entry\": \"main.tvn\", \"name\": \"local/stats\", \"version\": \"0.1.0\"}\n");
  dir.write("app/packages/stats/main.tvn", "def mean [xs: Vector[Int]] -> Int\n  / (reduce + 0 xs) (length xs)\n");
  // Fails on purpose: if the package's tests were run, the counts and the status would both
  // change. The project's own test passes because the mean of 2 and 4 is 6 / 2 = 3.
  dir.write("app/packages/stats/stats_test.tvn", "test \"the package's own\"\n  false\n");
  // Locking has to come before the runs below, as main.tvn and its test import the package through
  // "pkg/".
  CommandResult lock = runTavrine({"package", "lock"}, "", dir.path("app"));
  ASSERT_EQ(lock.status, 0) << lock.err;

  const std::string own = "PASS  mean via the package  (main_test.tvn:3)\n\n1 passed, 0 failed\n";
  CommandResult inside = runTavrine({"test"}, "", dir.path("app"));
  EXPECT_EQ(inside.status, 0) << inside.err;
  EXPECT_EQ(inside.out, own);
  CommandResult named = runTavrine({"test", "app"}, "", dir.path());
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, own);
  // From the folder above, the project's tests run in the project's own
  // workspace; the report shows where they are from there.
  CommandResult above = runTavrine({"test"}, "", dir.path());
  EXPECT_EQ(above.status, 0) << above.err;
  EXPECT_EQ(above.out, "PASS  mean via the package  (app/main_test.tvn:3)\n\n1 passed, 0 failed\n");
}

// A report that cannot be written is the runner's own error (status 2),
// whether the disk is full or the pipe closed.
TEST(TestRoad, AReportThatCannotBeWrittenExitsWithTwo) {
  ScratchDirectory dir;
  // The only test passes, so status 2 can come only from the failed write.
  dir.write("a_test.tvn", kMoreTests);
  std::vector<std::string> outputs = {""};
  // On Linux, writes to /dev/full fail as if the disk had no space left. The case is added only
  // where that device exists.
  if (std::filesystem::exists("/dev/full")) outputs.push_back("/dev/full");
  for (const std::string& output : outputs) {
    CommandResult r = runTavrineRedirected({"test", dir.path()}, "/dev/null", output);
    EXPECT_EQ(r.status, 2) << output;
    EXPECT_EQ(r.err, "write test report: output failed\n") << output;
  }
}

}  // namespace
}  // namespace tavrine::testing
