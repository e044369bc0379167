// Agent edits: byte ranges, diffs, the transaction and its refusals, undo,
// the journal, and recovery after a process stopped between renames.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>

#include "support/sha256.h"
#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/edits.h"
#include "tavrine/mcp/harness.h"
#include "tavrine/mcp/journal.h"

namespace tavrine::mcp {
namespace {

using testing::parsed;
using testing::ScratchProject;
using testing::textAt;

// The source is 16 bytes and the size limit passed below is 20, so an edit may add at most four
// bytes. Ranges are half open and count bytes.
TEST(MCPTextEdits, RangesAndExpectations) {
  const std::string text = "0123456789abcdef";
  struct Case {
    std::vector<SourceEdit> edits;
    // One string can serve for both because the loop picks the text or the error message before it
    // compares.
    std::string result;  // or the error
  };
  auto edit = [](int64_t s, int64_t e, std::string expected, std::string replacement) {
    return SourceEdit{"a.tvn", s, e, std::move(expected), std::move(replacement)};
  };
  // Offsets refer to the original text, not to the text after earlier edits: 2..4 and 4..6 touch
  // without overlapping and give 01XY6789abcdef. An empty range inserts before its byte. Bytes
  // 10..14 hold abcd, so wxyz is refused; a lone 0xc3 is an unfinished UTF-8 sequence; eight added
  // bytes make 24, over the limit of 20.
  const std::vector<Case> cases = {
      {{edit(5, 5, "", "x")}, "01234x56789abcdef"},
      {{edit(5, 3, "", "")}, "invalid or overlapping edit range in a.tvn"},
      {{edit(16, 17, "", "")}, "invalid or overlapping edit range in a.tvn"},
      {{edit(2, 4, "23", "X"), edit(4, 6, "45", "Y")}, "01XY6789abcdef"},
      {{edit(2, 5, "234", ""), edit(4, 6, "45", "")}, "invalid or overlapping edit range in a.tvn"},
      {{edit(10, 14, "wxyz", "")}, "expected source does not match a.tvn at bytes 10..14"},
      {{edit(0, 1, "0", "\xc3")}, "edited source a.tvn is oversized or invalid UTF-8"},
      {{edit(0, 0, "", std::string(8, 'x'))}, "edited source a.tvn is oversized or invalid UTF-8"},
  };
  for (const Case& c : cases) {
    auto r = applyMCPTextEdits("a.tvn", text, c.edits, 20);
    EXPECT_EQ(r ? *r : r.error().message, c.result);
  }
}

// The results fit a split at newlines with the equal first and last lines dropped. "x\n" ends in
// an empty line that matches the empty old text, so the old side counts 0 lines. "x" has no such
// line, so the empty text shows up as one removed empty line. A side with no lines still starts at
// 1, and equal texts give no diff at all, not even the headers.
TEST(MCPDiff, OneHunkWithoutContext) {
  EXPECT_EQ(mcpSimpleDiff("x.tvn", "a\nb\nc\n", "a\nB\nc\n"), "--- a/x.tvn\n+++ b/x.tvn\n@@ -2,1 +2,1 @@\n-b\n+B\n");
  EXPECT_EQ(mcpSimpleDiff("x.tvn", "", "x\n"), "--- a/x.tvn\n+++ b/x.tvn\n@@ -1,0 +1,1 @@\n+x\n");
  EXPECT_EQ(mcpSimpleDiff("x.tvn", "x\n", ""), "--- a/x.tvn\n+++ b/x.tvn\n@@ -1,1 +1,0 @@\n-x\n");
  EXPECT_EQ(mcpSimpleDiff("x.tvn", "", "x"), "--- a/x.tvn\n+++ b/x.tvn\n@@ -1,1 +1,1 @@\n-\n+x\n");
  EXPECT_EQ(mcpSimpleDiff("x.tvn", "same", "same"), "");
}

// The fixture runs tools in the test's own thread against a small project on disk. Its helpers
// build on each other: apply adds the current revision and goes through failure, which goes
// through call.
class Edits : public ::testing::Test {
 protected:
  // Both files matter to the tests below: byte offsets are counted in lib.tvn, and the digest of
  // main.tvn is computed from this exact text.
  void SetUp() override {
    project.write("main.tvn", "def main\n  1\n");
    project.write("lib.tvn", "a\nb\nc\n");
    server = std::make_unique<Server>(project.config(), std::tmpfile(), std::tmpfile());
  }
  // The streams opened in SetUp are closed here, while the server object still exists; it is
  // destroyed later with the fixture's members. Temporary files from tmpfile vanish when closed.
  void TearDown() override {
    std::fclose(server->out);
    std::fclose(server->log);
  }
  // This bypasses the message loop, so a call has finished when it returns and there is no
  // JSON-RPC envelope around the outcome. The parsed arguments are a local passed by address and
  // live only for the duration of the call.
  ToolOutcome call(const std::string& name, const std::string& arguments) {
    Json args = parsed(arguments);
    return callToolContext(*server, Cancellation(), name, &args);
  }
  // Success becomes a marker string, so tables can compare every outcome as text and an unexpected
  // success reads clearly in the failure output.
  std::string failure(const std::string& name, const std::string& arguments) {
    auto out = call(name, arguments);
    return out ? std::string("<succeeded>") : out.error().message;
  }
  // The workspace is loaded from disk each time, so the result follows changes made by hand as
  // well as those made by the server.
  std::string revision() { return loadWorkspace(project.config())->revision; }
  // The members are pasted right after the revision, so a non-empty argument must begin with a
  // comma. An empty string leaves a request with nothing but the revision.
  std::string apply(const std::string& members) {
    return failure("tavrine_apply_edits", R"({"revision":")" + revision() + R"(")" + members + "}");
  }

  // Declared before the server so that it is destroyed after it: the server never outlives the
  // project it was set up for.
  ScratchProject project;
  std::unique_ptr<Server> server;
};

TEST_F(Edits, Refusals) {
  // The right digest for main.tvn carries its row past the stale digest check, so that the refusal
  // to delete the entry is what gets reported.
  const std::string digest = sha256::hex("def main\n  1\n");
  struct Case {
    std::string members;
    std::string error;
  };
  // Several rows also pin which problem is reported first. The path that is both edited and
  // deleted carries an empty digest, yet the repeated path is named, not the stale digest. The new
  // tavrine.json is refused because it would stand without a tavrine.lock.
  const std::vector<Case> cases = {
      {"", "edit transaction is empty"},
      {R"(,"edits":[{"path":"nope.tvn","start":0,"end":0,"expected":"","replacement":"x"}])",
       "inspect workspace path nope.tvn: no such file or directory"},
      {R"(,"edits":[{"path":"src/../lib.tvn","start":0,"end":0,"expected":"","replacement":"x"}])",
       "workspace path must be a normalized relative path"},
      {R"(,"creates":[{"path":"x.txt","content":""}])",
       "created path must be Tavrine source, Markdown, tavrine.json, or tavrine.lock: x.txt"},
      {R"(,"creates":[{"path":"build/x.tvn","content":""}])", "created path lies in an ignored directory: build/x.tvn"},
      {R"(,"creates":[{"path":"lib.tvn","content":""}])", "created path already exists: lib.tvn"},
      {R"(,"creates":[{"path":"n.tvn","content":""},{"path":"n.tvn","content":""}])", "path n.tvn appears more than once"},
      {R"(,"edits":[{"path":"lib.tvn","start":0,"end":0,"expected":"","replacement":"x"}],"deletes":[{"path":"lib.tvn","expectedDigest":""}])",
       "path lib.tvn appears more than once"},
      {R"(,"deletes":[{"path":"main.tvn","expectedDigest":"00"}])", "delete digest is stale for main.tvn"},
      {R"(,"deletes":[{"path":"main.tvn","expectedDigest":")" + digest + R"("}])", "entry source cannot be deleted"},
      {R"(,"creates":[{"path":"tavrine.json","content":"{}"}])", "candidate project is invalid"},
      {R"(,"creates":[{"path":"n.tvn","content":"1\n"}],"checkEntry":"missing.tvn")",
       "check entry does not exist in candidate: missing.tvn"},
      {R"(,"creates":[{"path":"n.tvn","content":"def f [\n"}],"checkEntry":"n.tvn")",
       "candidate source does not compile"},
  };
  // No refused row may change the project, so the rows share one project and do not depend on each
  // other.
  for (const Case& c : cases) EXPECT_EQ(apply(c.members), c.error) << c.members;
  // This request is empty as well as stale, and the revision is the problem reported.
  EXPECT_EQ(failure("tavrine_apply_edits", R"({"revision":"stale"})"), "project revision is stale");
  EXPECT_EQ(project.read("lib.tvn"), "a\nb\nc\n");
  EXPECT_FALSE(project.exists("n.tvn"));
  // The candidate's own failure travels as details.
  auto invalid = call("tavrine_apply_edits",
                      R"({"revision":")" + revision() + R"(","creates":[{"path":"tavrine.json","content":"{}"}]})");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(*encodeCompact(*invalid.error().details),
            R"({"message":"tavrine.json and tavrine.lock must either both exist or both be absent"})");
}

// The path through a whole edit: apply, compare the report with the disk, refuse an undo for the
// wrong revision, undo, and find nothing left to undo.
TEST_F(Edits, ApplyThenUndoRestoresTheRevision) {
  const std::string before = revision();
  // In "a\nb\nc\n" the b is byte 2, so the range is 2..3. The second path needs two new
  // directories, and its extension is in upper case.
  auto applied = call("tavrine_apply_edits",
                      R"({"revision":")" + before +
                          R"(","edits":[{"path":"lib.tvn","start":2,"end":3,"expected":"b","replacement":"B"}],)"
                          R"("creates":[{"path":"deep/er/new.MD","content":"x\n"}]})");
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(project.read("lib.tvn"), "a\nB\nc\n");
  EXPECT_EQ(project.read("deep/er/new.MD"), "x\n");
  EXPECT_EQ(textAt(*applied, "beforeRevision"), before);
  // Changes come sorted by path, not in request order: the created file stands before the edited
  // one. A created file has the digest of the empty text as its earlier digest.
  EXPECT_EQ(*encodeCompact(*member(*applied, "changes")),
            R"([{"afterDigest":")" + sha256::hex("x\n") + R"(","beforeDigest":")" + sha256::hex("") +
                R"(","diff":"--- a/deep/er/new.MD\n+++ b/deep/er/new.MD\n@@ -1,0 +1,1 @@\n+x\n","kind":"create","path":"deep/er/new.MD"},)"
                R"({"afterDigest":")" + sha256::hex("a\nB\nc\n") + R"(","beforeDigest":")" + sha256::hex("a\nb\nc\n") +
                R"(","diff":"--- a/lib.tvn\n+++ b/lib.tvn\n@@ -2,1 +2,1 @@\n-b\n+B\n","kind":"edit","path":"lib.tvn"}])");
  // The journal exists only while a commit is under way. One left behind would make the next start
  // put the old texts back.
  EXPECT_FALSE(project.exists(".tavrine/mcp-transactions/current.json"));
  const std::string after = textAt(*applied, "revision");
  EXPECT_EQ(after, revision());
  // Undo expects the revision the edit produced, not the one it started from. The refusal keeps
  // the undo record, since the next call still succeeds.
  EXPECT_EQ(failure("tavrine_undo_edit", R"({"revision":")" + before + R"("})"),
            "workspace changed after the edit; undo refused");
  auto undone = call("tavrine_undo_edit", R"({"revision":")" + after + R"("})");
  ASSERT_TRUE(undone) << undone.error().message;
  EXPECT_EQ(textAt(*undone, "revision"), before);
  EXPECT_EQ(revision(), before);
  EXPECT_FALSE(project.exists("deep/er/new.MD"));
  // The undo reports what it did itself, so the file that was created now appears as deleted.
  EXPECT_NE(encodeCompact(*member(*undone, "changes"))->find(R"("kind":"delete","path":"deep/er/new.MD")"),
            std::string::npos);
  // The revision given is the current one, so only the missing record can refuse this: an edit can
  // be undone once.
  EXPECT_EQ(failure("tavrine_undo_edit", R"({"revision":")" + before + R"("})"), "there is no MCP edit to undo");
}

// The edit never touched notes.md, but the file counts towards the project's revision, so changing
// it is enough to block the undo.
TEST_F(Edits, UndoRefusesAProjectChangedByHand) {
  ASSERT_EQ(apply(R"(,"creates":[{"path":"n.tvn","content":"1\n"}])"), "<succeeded>");
  const std::string after = revision();
  project.write("notes.md", "edited by hand\n");
  EXPECT_EQ(failure("tavrine_undo_edit", R"({"revision":")" + after + R"("})"),
            "workspace changed after the edit; undo refused");
}

// The link leads to a real directory inside the project, and it is refused all the same. The
// unchanged lib.tvn shows that the refusal comes before the first replacement.
TEST_F(Edits, ALinkedTavrineDirectoryStopsTheCommitBeforeAnyFile) {
  std::filesystem::create_directory(project.path("elsewhere"));
  std::filesystem::create_directory_symlink(project.path("elsewhere"), project.path(".tavrine"));
  EXPECT_EQ(apply(R"(,"edits":[{"path":"lib.tvn","start":0,"end":1,"expected":"a","replacement":"A"}])"),
            "MCP transaction path is not a real directory");
  EXPECT_EQ(project.read("lib.tvn"), "a\nb\nc\n");
}

TEST_F(Edits, JournalForm) {
  // A null marks a file that did not exist before, which recovery has to remove; an empty string
  // would mean an empty file. Keys are sorted, and < is written as an escape.
  auto text = encodeCommitJournal({{"b.tvn", std::nullopt}, {"a.tvn", "x<y\n"}});
  EXPECT_EQ(*text, R"({"protocol":"tavrine.mcp-transaction/1","before":{"a.tvn":"x\u003cy\n","b.tvn":null}})");
}

// A process killed after two of three renames: the next start writes every
// earlier text back, removes what the transaction created and the journal.
TEST_F(Edits, RecoveryAfterAKillBetweenRenames) {
  project.write("c.tvn", "c\n");
  const Config config = project.config();
  // These texts must match what is on disk now, because they are what recovery writes back. The
  // null entry stands for the file that the commit creates.
  EarlierContents earlier{{"c.tvn", "c\n"}, {"lib.tvn", "a\nb\nc\n"}, {"created.tvn", std::nullopt}};
  FileMap next{{"c.tvn", "C\n"}, {"lib.tvn", "L\n"}, {"created.tvn", "new\n"}};
  // In this order the stop after two replacements falls between created.tvn and lib.tvn: one file
  // edited, one created and one still old.
  const std::vector<std::string> paths{"c.tvn", "created.tvn", "lib.tvn"};
  // The commit runs in a child process so that it can die midway. The hook is set in the child's
  // copy of memory, and the parent's stays unset.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    commitReplaceHook = [](size_t replaced) {
      // _exit runs no destructors, so the child's copy of the fixture cleans nothing up. Status 9
      // tells this stop from a commit that ran to its end, which exits with 0.
      if (replaced == 2) ::_exit(9);
    };
    (void)commitCandidate(config, paths, next, earlier);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  // The new text together with the journal proves that the child stopped inside the commit;
  // without that, the recovery below would show nothing.
  EXPECT_EQ(project.read("c.tvn"), "C\n");
  EXPECT_TRUE(project.exists(".tavrine/mcp-transactions/current.json"));
  ASSERT_TRUE(recoverInterruptedEdit(config));
  EXPECT_EQ(project.read("c.tvn"), "c\n");
  EXPECT_EQ(project.read("lib.tvn"), "a\nb\nc\n");
  EXPECT_FALSE(project.exists("created.tvn"));
  EXPECT_FALSE(project.exists(".tavrine/mcp-transactions/current.json"));
}

// Uses lstat, so a link reports its own mode and not its target's. The result includes the set-id
// and sticky bits, and 0 when the path cannot be read.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The umask for one test, put back after it.
class Umask {
 public:
  // umask returns the earlier mask as it sets the new one. The mask belongs to the whole process,
  // so it also covers files the test writes itself.
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// An edited file keeps its bits, a created one gets 0644 less the umask,
// and undo puts back the bits of what it restores, a deleted file's too.
TEST_F(Edits, ModesSurviveEditsCreationsAndUndo) {
  // With this mask a created file gets 0644 & ~027 = 0640.
  Umask mask(027);
  project.write("gone.md", "gone\n");
  // chmod ignores the umask. Both modes hold bits that the mask would clear: 0751 would become
  // 0750 and 0604 would become 0600. Code that recreated these files and left their bits to the
  // umask would therefore fail below.
  ASSERT_EQ(::chmod(project.path("lib.tvn").c_str(), 0751), 0);
  ASSERT_EQ(::chmod(project.path("gone.md").c_str(), 0604), 0);
  const std::string digest = sha256::hex("gone\n");
  ASSERT_EQ(apply(R"(,"edits":[{"path":"lib.tvn","start":0,"end":1,"expected":"a","replacement":"A"}],)"
                  R"("creates":[{"path":"n.tvn","content":"1\n"}],"deletes":[{"path":"gone.md","expectedDigest":")" +
                  digest + R"("}])"),
            "<succeeded>");
  EXPECT_EQ(modeOf(project.path("lib.tvn")), 0751u);
  EXPECT_EQ(modeOf(project.path("n.tvn")), 0640u);
  EXPECT_FALSE(project.exists("gone.md"));
  // The deleted file no longer exists at this point, so its bits can only come from what the
  // server kept when it applied the edit.
  ASSERT_TRUE(call("tavrine_undo_edit", R"({"revision":")" + revision() + R"("})"));
  EXPECT_EQ(project.read("lib.tvn"), "a\nb\nc\n");
  EXPECT_EQ(modeOf(project.path("lib.tvn")), 0751u);
  EXPECT_EQ(project.read("gone.md"), "gone\n");
  EXPECT_EQ(modeOf(project.path("gone.md")), 0604u);
  EXPECT_FALSE(project.exists("n.tvn"));
}

// Commits killed with SIGKILL at moments spread over a whole commit: the
// next start finds every file with its earlier text and bits (or, for a
// commit that finished, every new text), and no staged file left anywhere.
TEST_F(Edits, RecoveryAfterKillsAtRandomMomentsLeavesNoStagedFiles) {
  const Config config = project.config();
  std::vector<std::string> paths;
  EarlierContents earlier;
  FileMap next;
  // The digit added to this text below makes each file's new content different, so contents
  // swapped between files would be noticed.
  const std::string big(64 * 1024, 'x');
  for (int i = 0; i < 6; ++i) {
    // Odd numbers go into a subdirectory: f0, sub/f1, f2, sub/f3, f4 and sub/f5. Staged files must
    // be found and removed in both places.
    const std::string path = (i % 2 ? "sub/" : "") + std::string("f") + std::to_string(i) + ".tvn";
    paths.push_back(path);
    if (i == 5) {
      earlier[path] = std::nullopt;  // created by the commit
    } else {
      project.write(path, "old" + std::to_string(i));
      ASSERT_EQ(::chmod(project.path(path).c_str(), i % 2 ? 0640 : 0755), 0);
      earlier[path] = "old" + std::to_string(i);
    }
    next[path] = big + std::to_string(i);
  }
  // f0.tvn sorts first, and the check for a finished commit below reads that file.
  std::sort(paths.begin(), paths.end());
  // Walks the whole project, its subdirectories and .tavrine included, and counts by file name
  // only.
  auto leftovers = [&] {
    size_t n = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(project.root()))
      if (e.path().filename().string().starts_with(kStagedPrefix)) ++n;
    return n;
  };
  // Each commit gets its own process, because SIGKILL cannot be aimed at a single thread. The
  // parent gets the child's pid, or -1 when the fork fails, and the callers check that before they
  // use kill.
  auto commitInChild = [&]() -> pid_t {
    pid_t child = ::fork();
    if (child == 0) {
      (void)commitCandidate(config, paths, next, earlier);
      ::_exit(0);
    }
    return child;
  };
  // One whole commit, timed, then put back: the kills fall within its span.
  const auto began = std::chrono::steady_clock::now();
  pid_t whole = commitInChild();
  ASSERT_GT(whole, 0);
  int status = 0;
  ::waitpid(whole, &status, 0);
  // The span includes the fork and the child's exit, so some kills will land before the commit has
  // begun or after it has ended.
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  // A commit that finished has no journal to recover from, so the old state is put back directly.
  // The bits are passed by hand, and sub/f5.tvn needs none because restoring it means removing it.
  ASSERT_TRUE(restoreFiles(config, earlier, {{"f0.tvn", 0755}, {"f2.tvn", 0755}, {"f4.tvn", 0755},
                                              {"sub/f1.tvn", 0640}, {"sub/f3.tvn", 0640}}));
  // The seed is fixed, but the moments still vary between runs, since each number is reduced by
  // the measured span.
  std::mt19937 random(59);
  size_t interrupted = 0;
  // Thirty rounds, and more while none has fallen inside a commit yet (a
  // loaded machine can stretch a fork past the measured span): bounded.
  for (int round = 0; round < 30 || (interrupted == 0 && round < 300); ++round) {
    SCOPED_TRACE(round);
    pid_t child = commitInChild();
    ASSERT_GT(child, 0);
    // The remainder lies between 0 and the full span, both included. Adding one also keeps the
    // divisor from being zero.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (span.count() + 1)));
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // Must be read before the recovery, which removes the journal. A journal still present after
    // the kill is the sign that a commit was cut short.
    if (project.exists(".tavrine/mcp-transactions/current.json")) ++interrupted;
    // Recovery must also succeed when there is no journal, as after a kill that came too early or
    // too late.
    ASSERT_TRUE(recoverInterruptedEdit(config));
    EXPECT_EQ(leftovers(), 0u);
    // After the recovery one file speaks for all: if f0.tvn has its new text, every other file
    // must have its new text too, and otherwise none may.
    const bool finished = project.read("f0.tvn") != "old0";
    for (const std::string& path : paths) {
      if (finished) {
        EXPECT_EQ(project.read(path), next.at(path)) << path;
      } else if (earlier.at(path)) {
        EXPECT_EQ(project.read(path), *earlier.at(path)) << path;
      } else {
        EXPECT_FALSE(project.exists(path)) << path;
      }
      // The created file is left out, because its bits depend on the umask of whoever runs the
      // tests.
      if (project.exists(path) && earlier.at(path))
        EXPECT_EQ(modeOf(project.path(path)), path.starts_with("sub/") ? 0640u : 0755u) << path;
    }
    // The next round's commit again names the old texts as the earlier ones, so the disk has to
    // hold them before it starts.
    if (finished)
      ASSERT_TRUE(restoreFiles(config, earlier, {{"f0.tvn", 0755}, {"f2.tvn", 0755}, {"f4.tvn", 0755},
                                                  {"sub/f1.tvn", 0640}, {"sub/f3.tvn", 0640}}));
  }
  // The spread reached inside commits, not only before or after them.
  EXPECT_GT(interrupted, 0u);
}

// A journal is read back from disk, so its paths are checked again and do not count as valid
// because a commit once wrote them.
TEST_F(Edits, RecoveryRefusesJournalsThatReachOutsideTheProjectFiles) {
  const Config config = project.config();
  std::filesystem::create_directories(project.path(".tavrine/mcp-transactions"));
  struct Case {
    std::string journal;
    std::string error;
  };
  // An empty journal passes the JSON reading and fails as a contract, like one with no files. The
  // two .git rows meet different checks: the hook is not an editable kind of file, while config.md
  // is one and is refused for its directory. That last row holds a null, so accepting it would
  // delete a file.
  const std::vector<Case> cases = {
      {R"({"protocol":"tavrine.mcp-transaction/1","before":{"a.tvn":"x"},"extra":1})",
       "invalid transaction journal: json: unknown field \"extra\""},
      {R"({"protocol":"tavrine.mcp-transaction/1","before":{"a.tvn":"x"}} {})",
       "invalid transaction journal: arguments contain trailing JSON"},
      {"", "invalid transaction journal contract"},
      {R"({"protocol":"tavrine.mcp-transaction/1","before":{}})", "invalid transaction journal contract"},
      {R"({"protocol":"tavrine.mcp-transaction/1","before":{"../x.tvn":"x"}})",
       "invalid transaction path ../x.tvn: workspace path must be a normalized relative path"},
      {R"({"protocol":"tavrine.mcp-transaction/1","before":{".git/hooks/pre-commit":"#!/bin/sh"}})",
       "invalid transaction path .git/hooks/pre-commit: path is not an editable Tavrine project file"},
      {R"({"protocol":"tavrine.mcp-transaction/1","before":{".git/config.md":null}})",
       "invalid transaction path .git/config.md: path lies in an ignored directory"},
  };
  // The journal is written anew for each row, so a row does not depend on what the recovery before
  // it left on disk.
  for (const Case& c : cases) {
    project.write(".tavrine/mcp-transactions/current.json", c.journal);
    auto r = recoverInterruptedEdit(config);
    EXPECT_EQ(r ? std::string() : r.error().message, c.error) << c.journal;
  }
  // A created file that was never written is no failure.
  project.write(".tavrine/mcp-transactions/current.json",
                R"({"protocol":"tavrine.mcp-transaction/1","before":{"never.tvn":null}})");
  EXPECT_TRUE(recoverInterruptedEdit(config));
}

// A parent swapped for a link after the commit began: putting back never
// writes through it.
TEST_F(Edits, RestoreRechecksThePath) {
  // The link is in place before restoreFiles is called, so the test rests on the path being
  // checked at the moment of writing. The target lies inside the project, where a write through
  // the link would show up.
  std::filesystem::create_directory(project.path("outside"));
  std::filesystem::create_directory_symlink(project.path("outside"), project.path("sub"));
  auto restored = restoreFiles(project.config(), {{"sub/a.tvn", "text"}});
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error().message, "workspace path parent is not a real directory");
  EXPECT_FALSE(project.exists("outside/a.tvn"));
}

// A locked project's candidate links the package store; removing the
// candidate removes the link, never the store.
TEST_F(Edits, TheCandidateLeavesThePackageStore) {
  project.write(".tavrine/packages/keep/file", "kept");
  // Both the manifest and the lock are present, which makes this a locked project, but an empty
  // manifest cannot be read. The candidate therefore fails after it was begun, and the cleanup on
  // that path is what gets tested.
  FileMap files{{"tavrine.json", "{}"}, {"tavrine.lock", "{}"}, {"main.tvn", "1\n"}};
  auto candidate = candidateCompilerWorkspace(project.config(), files);
  EXPECT_FALSE(candidate);  // the manifest does not read
  // A removal that followed the link would have deleted this file from the real store.
  EXPECT_EQ(project.read(".tavrine/packages/keep/file"), "kept");
  size_t left = 0;
  // The prefix is compared with the entry's full path, so it has to include the temporary
  // directory itself.
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    if (entry.path().string().starts_with(candidatePrefix())) ++left;
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace tavrine::mcp
