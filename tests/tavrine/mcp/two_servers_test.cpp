// Two agent servers, each a process of its own, on one root: edits quoting
// the same revision, released at the same moment, are committed one at a
// time, and the one that comes second is refused as stale, never written
// over the first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/journal.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/harness.h"

namespace tavrine::mcp {
namespace {

using testing::parsed;
using testing::ScratchProject;

// One agent server in a child process: waits for a byte on `go`, applies
// one edit of lib.tvn quoting `revision` (its candidate checked, which
// widens the span between reading the project and committing), and writes
// "applied" or the refusal to `answer`.
pid_t serverProcess(const Config& config, const std::string& revision, const std::string& replacement, int go,
                    int answer) {
  pid_t child = ::fork();
  if (child != 0) return child;
  Server server(config, std::tmpfile(), std::tmpfile());
  char byte;
  if (::read(go, &byte, 1) != 1) ::_exit(3);
  Json args = parsed(R"({"revision":")" + revision +
                     R"(","checkEntry":"main.tvn","edits":[{"path":"lib.tvn","start":2,"end":3,"expected":"a",)"
                     R"("replacement":")" + replacement + R"("}]})");
  auto out = callToolContext(server, Cancellation(), "tavrine_apply_edits", &args);
  const std::string said = out ? std::string("applied") : out.error().message;
  (void)!::write(answer, said.data(), said.size());
  ::_exit(0);
}

std::string readAll(int fd) {
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  return text;
}

TEST(TwoAgentServers, TheSecondEditOfOneRevisionIsRefusedAsStale) {
  ScratchProject project;
  project.write("main.tvn",
                "use \"std/cli\"\napp Tool\n  cli\n    main run\n\n"
                "def run [arguments: Vector[String]]\n  cli.success \"\"\n");
  const Config config = project.config();
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    project.write("lib.tvn", "# a\ndef f []\n  1\n");
    const std::string revision = loadWorkspace(config)->revision;
    std::array<int, 2> go[2], answer[2];
    pid_t children[2];
    const char* replacements[2] = {"X", "Y"};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(::pipe(go[i].data()), 0);
      ASSERT_EQ(::pipe(answer[i].data()), 0);
      children[i] = serverProcess(config, revision, replacements[i], go[i][0], answer[i][1]);
      ASSERT_GT(children[i], 0);
      ::close(go[i][0]);
      ::close(answer[i][1]);
    }
    for (int i = 0; i < 2; ++i) (void)!::write(go[i][1], "g", 1);
    std::string said[2];
    for (int i = 0; i < 2; ++i) {
      said[i] = readAll(answer[i][0]);
      ::close(answer[i][0]);
      ::close(go[i][1]);
      int status = 0;
      ::waitpid(children[i], &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const int applied = (said[0] == "applied") + (said[1] == "applied");
    ASSERT_EQ(applied, 1) << said[0] << " / " << said[1];
    const int winner = said[0] == "applied" ? 0 : 1;
    EXPECT_EQ(said[1 - winner], "project revision is stale");
    EXPECT_EQ(project.read("lib.tvn"), "# " + std::string(replacements[winner]) + "\ndef f []\n  1\n");
  }
}

// A commit waits while another process holds the lock, and goes on once
// it is released.
TEST(TwoAgentServers, ACommitWaitsForTheLockOfAnotherProcess) {
  ScratchProject project;
  project.write("main.tvn", "def main\n  1\n");
  project.write("lib.tvn", "a\nb\n");
  const Config config = project.config();
  ASSERT_TRUE(CommitLock::Take(config));  // makes the lock file
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = ::open(project.path(".tavrine/mcp-transactions/commit.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(3);
    (void)!::write(held[1], "h", 1);
    ::usleep(200 * 1000);
    project.write("released", "");
    ::_exit(0);  // the lock goes with the process
  }
  ::close(held[1]);
  char byte;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ::close(held[0]);
  auto lock = CommitLock::Take(config);
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_TRUE(project.exists("released")) << "the lock was taken while the other process held it";
  int status = 0;
  ::waitpid(holder, &status, 0);
}

// A journal found at start may be another server's commit in progress:
// recovery waits for that commit's lock and finds the journal gone, rather
// than putting the earlier texts back under the committing server.
TEST(TwoAgentServers, RecoveryLeavesACommitInProgressAlone) {
  ScratchProject project;
  project.write("main.tvn", "def main\n  1\n");
  project.write("lib.tvn", "new\n");
  const Config config = project.config();
  ASSERT_TRUE(writeCommitJournal(config, {{"lib.tvn", "old\n"}}));
  int held[2];
  ASSERT_EQ(::pipe(held), 0);
  pid_t committer = ::fork();
  ASSERT_GE(committer, 0);
  if (committer == 0) {
    auto lock = CommitLock::Take(config);
    if (!lock) ::_exit(3);
    (void)!::write(held[1], "h", 1);
    ::usleep(200 * 1000);
    ::_exit(removeCommitJournal(config) ? 0 : 4);
  }
  ::close(held[1]);
  char byte;
  ASSERT_EQ(::read(held[0], &byte, 1), 1);
  ::close(held[0]);
  ASSERT_TRUE(recoverInterruptedEdit(config));
  int status = 0;
  ::waitpid(committer, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(project.read("lib.tvn"), "new\n");
}

}  // namespace
}  // namespace tavrine::mcp
