// `tavrine gui` as a user runs it, and the desktop branch of `run` and
// `exec`, against the recording stand-in for the interpreter
// (tests/tavrine/desktop/stand_in_wish.py) named by TAVRINE_WISH.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "e2e/run_command.h"
#include "e2e/search_path.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

namespace fs = std::filesystem;

// Shows the program's arguments, read by the command its start message
// leaves pending.
constexpr const char* kArgsApp = R"(app Args
  capabilities [cli]
  gui
    model
      :args "-"
    update step
    view show
    start "load"

def step [model message]
  if (= message "load")
    command
      :model model
      :run (call argv.read)
      :ok got
      :error failed
    assoc model "args" message

def got [args]
  concat "args:" (join args ",")

def failed [problem]
  "failed"

def show [model]
  div
    p (get model "args")
)";

constexpr const char* kCliApp =
    "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]]\n"
    "  cli.response \"\" \"\" 0\n";

constexpr const char* kCounterApp = R"(app Counter
  gui
    model
      :count 0
    update step
    view show

def step [model message]
  if (= message "inc")
    assoc model "count" (+ (get model "count") 1)
    model

def show [model]
  div
    button :on-click "inc"
      span "+"
    p (concat "count " (str (get model "count")))
)";

// Runs `argv` with `settings` added to the environment; its exit status.
int runProgram(std::vector<std::string> argv, const std::vector<std::string>& settings) {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& s : settings) ::putenv(const_cast<char*>(s.c_str()));
    std::vector<char*> words;
    for (std::string& w : argv) words.push_back(w.data());
    words.push_back(nullptr);
    ::execvp(words[0], words.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class GUICommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    dir_.write("app.tvn", kArgsApp);
    dir_.write("tool.tvn", kCliApp);
    dir_.write("project/main.tvn", kArgsApp);
    fs::create_directories(dir_.path("record"));
    fs::create_directories(dir_.path("tmp"));
    plan("read\nclose\n");
  }

  void plan(const std::string& steps) { dir_.write("plan", steps); }

  std::vector<std::string> environment() const {
    return {"TAVRINE_WISH=" + std::string(TAVRINE_SOURCE_DIR) + "/tests/tavrine/desktop/stand_in_wish.py",
            "STAND_IN_RECORD=" + dir_.path("record"), "STAND_IN_PLAN=" + dir_.path("plan"),
            "TMPDIR=" + dir_.path("tmp")};
  }

  CommandResult gui(const std::vector<std::string>& words) {
    std::vector<std::string> args{"gui"};
    args.insert(args.end(), words.begin(), words.end());
    return runTavrine(args, "", dir_.path(), environment());
  }

  bool started() const { return fs::exists(dir_.path("record/pid")); }
  std::string firstFrame() const { return readFile(dir_.path("record/frame-1.tcl")); }
  bool scriptLeft() const { return !fs::is_empty(dir_.path("tmp")); }

  ScratchDirectory dir_;
};

TEST_F(GUICommand, WordsAfterGui) {
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string err;    // exact
    std::string shown;  // in the first frame when the interpreter ran
  } cases[] = {
      {{"app.tvn", "--", "a", "b"}, 0, "", "-text \"args:a,b\""},
      {{"app.tvn", "--"}, 0, "", "-text \"args:\""},
      {{"app.tvn"}, 0, "", "-text \"args:\""},
      {{"app.tvn", "a"}, 2, "usage: tavrine gui FILE|DIRECTORY [-- ARG...]\n", ""},
      {{"app.tvn", "a", "--"}, 2, "usage: tavrine gui FILE|DIRECTORY [-- ARG...]\n", ""},
      {{"tool.tvn"}, 1, "native gui requires a gui application\n", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_.path("record"));
    fs::create_directories(dir_.path("record"));
    CommandResult r = gui(std::vector<std::string>(c.words));
    const std::string shown = c.words.size() > 1 ? c.words[0] + " " + c.words[1] : c.words[0];
    EXPECT_EQ(r.status, c.status) << shown << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(started(), !c.shown.empty()) << shown;
    if (!c.shown.empty()) {
      EXPECT_NE(firstFrame().find(c.shown), std::string::npos) << firstFrame();
    }
    EXPECT_FALSE(scriptLeft()) << shown;
  }
}

// Without a path the command's own usage line, not every command's, with
// the status of a usage exit.
TEST_F(GUICommand, NoPathPrintsTheGuiUsage) {
  CommandResult r = gui({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "usage: tavrine gui FILE|DIRECTORY [-- ARG...]\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(started());
}

TEST_F(GUICommand, ArtifactsAndDirectories) {
  // A compiled file runs like its source.
  CommandResult compiled = runTavrine({"compile", dir_.path("app.tvn"), "-o", dir_.path("app.tvnc")});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  CommandResult r = gui({dir_.path("app.tvnc"), "--", "x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(firstFrame().find("-text \"args:x\""), std::string::npos) << firstFrame();

  // A directory is only ever a release: loose sources fail its verification,
  // as `exec` of that directory does, before any interpreter is started.
  fs::remove_all(dir_.path("record"));
  fs::create_directories(dir_.path("record"));
  CommandResult loose = gui({dir_.path("project")});
  CommandResult exec = runTavrine({"exec", dir_.path("project")});
  EXPECT_EQ(loose.status, 1);
  EXPECT_NE(loose.err, "");
  EXPECT_EQ(loose.err, exec.err);
  EXPECT_FALSE(started());

  CommandResult missing = gui({dir_.path("missing.tvn")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing.tvn"), std::string::npos) << missing.err;
}

TEST_F(GUICommand, AnInterpreterThatFailsIsAnErrorLine) {
  plan("read\nexit 3\n");
  CommandResult r = gui({dir_.path("app.tvn")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "the Tcl/Tk interpreter " + std::string(TAVRINE_SOURCE_DIR) +
                       "/tests/tavrine/desktop/stand_in_wish.py exited with status 3\n");
  EXPECT_FALSE(scriptLeft());
}

// In a console a desktop application goes to the window; /dev/null is a
// character device but no console, so there it prints its snapshot and no
// interpreter is started.
TEST_F(GUICommand, RunInAConsoleOpensTheWindow) {
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  for (const std::string& setting : environment()) {
    const std::string name = setting.substr(0, setting.find('='));
    const char* old = std::getenv(name.c_str());
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), setting.substr(name.size() + 1).c_str(), 1);
  }
  CommandResult onTerminal = runTavrineOnTerminal({"run", dir_.path("app.tvn"), "--", "t"});
  EXPECT_EQ(onTerminal.status, 0) << onTerminal.err;
  EXPECT_TRUE(started());
  EXPECT_NE(firstFrame().find("-text \"args:t\""), std::string::npos) << firstFrame();

  fs::remove_all(dir_.path("record"));
  fs::create_directories(dir_.path("record"));
  const std::string out = dir_.path("snapshot.json");
  std::ofstream(out).close();
  CommandResult nulled = runTavrineRedirected({"run", dir_.path("app.tvn")}, "/dev/null", out);
  EXPECT_EQ(nulled.status, 0) << nulled.err;
  EXPECT_FALSE(started());
  EXPECT_NE(readFile(out).find("\"snapshot\""), std::string::npos) << readFile(out);

  for (const auto& [name, old] : saved) {
    if (old) ::setenv(name.c_str(), old->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

// Sets or clears variables of the test's own environment (which the
// command inherits) until the end of the scope.
class ScopedEnvironment {
 public:
  void set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// On a machine without a display, the starter that `new` writes is run as
// its README says: one line says there is no display and how else to see
// the application, with status 1, and no stack trace from the interpreter.
// The same for `gui`, and for a display that nobody serves.
TEST_F(GUICommand, WithoutADisplayOneLineSaysHowElseToSeeTheApp) {
  if (!onSearchPath("wish")) GTEST_SKIP() << "wish is not installed (scripts/install-deps installs it)";
  CommandResult made = runTavrine({"new", dir_.path("starter")});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string main = dir_.path("starter/main.tvn");
  ScopedEnvironment env;
  env.set("TAVRINE_WISH", nullptr);
  env.set("TMPDIR", dir_.path("tmp").c_str());
  struct Case {
    const char* display;  // null: unset
    const char* reason;
  } cases[] = {{nullptr, "DISPLAY is not set"}, {"", "DISPLAY is not set"},
               {":479", "no X server answers on DISPLAY :479"}};
  for (const Case& c : cases) {
    env.set("DISPLAY", c.display);
    const std::string expected = "no display is available for the desktop window (" + std::string(c.reason) +
                                 "); to see the app without one, write its first screen as HTML with `tavrine render " +
                                 main + " -o page.html`, or make it a terminal (tui) app\n";
    CommandResult run = runTavrineOnTerminal({"run", main});
    EXPECT_EQ(run.status, 1) << c.reason;
    EXPECT_EQ(run.err, expected);
    CommandResult gui = runTavrine({"gui", main});
    EXPECT_EQ(gui.status, 1) << c.reason;
    EXPECT_EQ(gui.err, expected);
    EXPECT_FALSE(scriptLeft());
  }
}

// The real window: Debian's wish under xvfb-run, pressed by a script that
// acts as the user; the press comes back as an event, and the answering
// frame shows the new count. A window that never answers fails in a
// minute instead of hanging.
TEST_F(GUICommand, ARealWindowAnswersAClick) {
  for (const char* program : {"xvfb-run", "Xvfb", "wish"})
    if (!onSearchPath(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)";
  dir_.write("counter.tvn", kCounterApp);
  const std::vector<std::string> settings{
      "TAVRINE_WISH=" + std::string(TAVRINE_SOURCE_DIR) + "/tests/e2e/desktop/clicking_wish",
      "CLICKING_OUT=" + dir_.path("labels"), "TMPDIR=" + dir_.path("tmp")};
  EXPECT_EQ(runProgram({"timeout", "60", "xvfb-run", "-a", TAVRINE_BIN, "gui", dir_.path("counter.tvn")}, settings), 0);
  EXPECT_EQ(readFile(dir_.path("labels")), "count 1\n");
  EXPECT_FALSE(scriptLeft());
}

// A signal that ends the command while the window is open removes the
// script file and ends the interpreter too.
TEST_F(GUICommand, ASignalEndsTheInterpreterAndRemovesTheScript) {
  plan("read\nsleep 60\n");
  std::vector<std::string> words{TAVRINE_BIN, "gui", dir_.path("app.tvn")};
  std::vector<std::string> settings = environment();
  pid_t pid = ::fork();
  if (pid == 0) {
    for (const std::string& s : settings) ::putenv(const_cast<char*>(s.c_str()));
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execv(TAVRINE_BIN, argv.data());
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  // The stand-in notes its first frame once it has read it.
  for (int i = 0; i < 1000 && !fs::exists(dir_.path("record/frame-1.tcl")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(dir_.path("record/frame-1.tcl")));
  const pid_t standIn = static_cast<pid_t>(std::stol(readFile(dir_.path("record/pid"))));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(scriptLeft());
  // Killed: gone, or a zombie left for init to reap.
  std::string stat;
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    stat = readFile("/proc/" + std::to_string(standIn) + "/stat");
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << stat;
}

}  // namespace
}  // namespace tavrine::testing
