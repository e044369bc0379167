// Terminal applications and the loop on a real terminal (a tmux pane):
// what they draw, how keys and clicks reach them, and that the terminal
// is given back as it was on every way out.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"
#include "e2e/tmux_pane.h"

namespace tavrine::testing {
namespace {

// The last input and a count of keys; "c" starts a command whose result
// shows "done"; "x" makes the update fail.
constexpr const char* kBoardApp = R"(app Board
  tui
    model
      :last "-"
      :count 0
    update step
    view show

def step [model event]
  if (= event "done")
    assoc model "last" "done"
    if (= (get event "kind") "click")
      assoc model "last" (concat "click " (str (get event "x")) "," (str (get event "y")))
      if (= (get event "key") "c")
        command
          :model (assoc model "last" "waiting")
          :run (call clock.now)
          :ok finished
          :error finished
        if (= (get event "key") "x")
          assoc model "count" (/ 1 0)
          assoc (assoc model "last" (concat "key " (get event "key"))) "count" (+ (get model "count") 1)

def finished [result]
  "done"

def show [model]
  terminal 30 4
    text 0 0 "Board" "cyan"
    text 0 1 (get model "last") "yellow"
    text 0 2 (str (get model "count")) "green"
    cursor 5 3
)";

const std::string kModes = "#{alternate_on} #{cursor_flag} #{mouse_standard_flag} #{mouse_sgr_flag}";

// The pane's shell notes the terminal's settings, runs the command, notes
// its status and the settings again, and stays.
std::string underShell(const std::string& command) {
  return std::string("ulimit -c 0; stty -g > before; ") + command +
         "; echo $? > status; stty -g > after; exec sleep 600";
}

std::string line(const std::string& screen, int row) {
  size_t start = 0;
  for (int i = 0; i < row && start != std::string::npos; ++i) {
    start = screen.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return "";
  return screen.substr(start, screen.find('\n', start) - start);
}

auto showsLine(int row, std::string text) {
  return [row, text](const std::string& screen) { return line(screen, row) == text; };
}

class TerminalFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_FALSE(dir_.path().empty());
    dir_.write("app.tvn", kBoardApp);
  }

  std::unique_ptr<TmuxPane> start(const std::string& command) {
    auto pane = std::make_unique<TmuxPane>(dir_, underShell(command));
    EXPECT_TRUE(pane->started());
    return pane;
  }

  std::unique_ptr<TmuxPane> startBoard() {
    auto pane = start(std::string(TAVRINE_BIN) + " run app.tvn");
    EXPECT_TRUE(pane->waitForScreen(showsLine(0, "Board"))) << pane->capture();
    return pane;
  }

  // The command's status once it has ended, and whether the terminal's
  // settings and modes are as before it started.
  void expectGivenBack(TmuxPane& pane, const std::string& status) {
    EXPECT_EQ(waitForFile(dir_.path("status")), status + "\n");
    const std::string before = waitForFile(dir_.path("before"));
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(waitForFile(dir_.path("after")), before);
    EXPECT_EQ(pane.display(kModes), "0 1 0 0");
  }

  ScratchDirectory dir_;
};

TEST_F(TerminalFrontEnd, DrawsTakesKeysAndGivesTheTerminalBack) {
  auto pane = startBoard();
  // The alternate screen, mouse reports in the SGR form, the cursor where
  // the application put it.
  EXPECT_EQ(pane->display(kModes), "1 1 1 1");
  EXPECT_EQ(pane->display("#{cursor_x},#{cursor_y}"), "5,3");
  const std::string coloured = pane->capture(true);
  EXPECT_NE(coloured.find("\x1b[38;2;85;255;255m\x1b[48;2;0;0;0mBoard"), std::string::npos) << coloured;
  EXPECT_NE(coloured.find("\x1b[38;2;255;255;85m-"), std::string::npos) << coloured;

  struct Step {
    std::string bytes, last, count;
  } steps[] = {
      {"a", "key a", "1"},
      {"\x1b[A", "key ArrowUp", "2"},
      {"\x1b", "key Escape", "3"},
      {"\x1bOP", "key F1", "4"},
      {"\x1b[15~", "key F5", "5"},
      {"\x1b[16~" "\x7f", "key Backspace", "6"},  // the first gives no key
      {"\xc3\xa9", "key \xc3\xa9", "7"},
      {"\x01", "key Ctrl+a", "8"},
      {"\x1b[<0;3;2M", "click 2,1", "8"},
      {"\x1b[<0;3;2m\x1b[<64;1;1M" "b", "key b", "9"},  // a release and the wheel give nothing
      {"c", "done", "9"},
  };
  for (const Step& s : steps) {
    pane->sendBytes(s.bytes);
    EXPECT_TRUE(pane->waitForScreen([&](const std::string& screen) {
      return line(screen, 1) == s.last && line(screen, 2) == s.count;
    })) << s.last << "\n" << pane->capture();
  }
  pane->sendBytes("\x03");
  expectGivenBack(*pane, "0");
}

// Columns as the terminal counts them: CJK characters and emoji take two
// cells and a combining mark none, so what is drawn after them on the same
// row, and the cursor, land where the application put them; what is typed
// in CJK is shown.
constexpr const char* kWideApp = R"(app wide
  tui
    model
      :text ""
    update step
    view show

def step [model event]
  if (= (length (get event "key")) 1)
    assoc model "text" (concat (get model "text") (get event "key"))
    model

def show [model]
  terminal 30 5
    text 0 0 "ab日本cd" "white"
    text 8 0 "|" "cyan"
    text 0 1 "x😀y" "white"
    text 4 1 "|" "cyan"
    text 0 2 "été" "white"
    text 3 2 "|" "cyan"
    text 0 3 (get model "text") "white"
    text 27 4 "日日" "red"
    cursor 8 0
)";

TEST_F(TerminalFrontEnd, WideCharactersTakeTwoCellsAndMarksNone) {
  dir_.write("wide.tvn", kWideApp);
  auto pane = start(std::string(TAVRINE_BIN) + " run wide.tvn");
  ASSERT_TRUE(pane->waitForScreen(showsLine(0, "ab\xe6\x97\xa5\xe6\x9c\xac" "cd|"))) << ::testing::PrintToString(pane->capture());
  const std::string screen = pane->capture();
  EXPECT_EQ(line(screen, 1), "x\xf0\x9f\x98\x80" "y|");
  EXPECT_EQ(line(screen, 2), "e\xcc\x81t\xc3\xa9|");
  // A wide character that the row's end would cut is left out; the one
  // before it fits.
  EXPECT_EQ(line(screen, 4), "                           \xe6\x97\xa5");
  EXPECT_EQ(pane->display("#{cursor_x},#{cursor_y}"), "8,0");
  pane->type("ab\xe6\x97\xa5\xe6\x9c\xac" "cd");
  EXPECT_TRUE(pane->waitForScreen(showsLine(3, "ab\xe6\x97\xa5\xe6\x9c\xac" "cd"))) << pane->capture();
  pane->sendBytes("\x03");
  EXPECT_EQ(waitForFile(dir_.path("status")), "0\n");
}

TEST_F(TerminalFrontEnd, AFailureGivesTheTerminalBackAndIsReported) {
  auto pane = startBoard();
  pane->sendBytes("x");
  expectGivenBack(*pane, "1");
  EXPECT_TRUE(pane->waitForScreen([](const std::string& screen) {
    return screen.find("app.tvn:21:31: cannot divide by zero") != std::string::npos;
  })) << pane->capture();
}

TEST_F(TerminalFrontEnd, SignalsGiveTheTerminalBackAndEndTheProcessAsUsual) {
  struct Case {
    int signal;
    const char* status;  // as the shell reports a process ended by it
  } cases[] = {{SIGTERM, "143"}, {SIGHUP, "129"}, {SIGQUIT, "131"}, {SIGINT, "130"}, {SIGSEGV, "139"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    ScratchDirectory dir;
    dir.write("app.tvn", kBoardApp);
    TmuxPane pane(dir, underShell(std::string(TAVRINE_BIN) + " run app.tvn"));
    ASSERT_TRUE(pane.waitForScreen(showsLine(0, "Board"))) << pane.capture();
    const int pid = pane.foregroundChild();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, c.signal), 0);
    EXPECT_EQ(waitForFile(dir.path("status")), std::string(c.status) + "\n");
    const std::string before = waitForFile(dir.path("before"));
    EXPECT_EQ(waitForFile(dir.path("after")), before);
    EXPECT_EQ(pane.display(kModes), "0 1 0 0");
  }
}

TEST_F(TerminalFrontEnd, AResizeDrawsTheWholeScreenAgain) {
  auto pane = startBoard();
  pane->sendBytes("a");
  ASSERT_TRUE(pane->waitForScreen(showsLine(1, "key a")));
  // Shrunk, the terminal loses the cells outside; grown again, it has
  // nothing to show there until the whole frame is written again.
  pane->resize(20, 2);
  pane->resize(80, 24);
  EXPECT_TRUE(pane->waitForScreen([](const std::string& screen) {
    return line(screen, 0) == "Board" && line(screen, 1) == "key a" && line(screen, 2) == "1";
  })) << pane->capture();
  pane->sendBytes("b");
  EXPECT_TRUE(pane->waitForScreen(showsLine(1, "key b"))) << pane->capture();
  pane->sendBytes("\x03");
  expectGivenBack(*pane, "0");
}

TEST_F(TerminalFrontEnd, ExecDrawsACompiledApplication) {
  const std::string bin = TAVRINE_BIN;
  auto pane = start(bin + " compile app.tvn -o app.tvnc > /dev/null && " + bin + " exec app.tvnc");
  ASSERT_TRUE(pane->waitForScreen(showsLine(0, "Board"))) << pane->capture();
  EXPECT_EQ(pane->display(kModes), "1 1 1 1");
  pane->sendBytes("c");
  EXPECT_TRUE(pane->waitForScreen(showsLine(1, "done"))) << pane->capture();
  pane->sendBytes("\x03");
  expectGivenBack(*pane, "0");
}

TEST_F(TerminalFrontEnd, ACharacterDeviceThatIsNoTerminalGetsTheSnapshot) {
  // /dev/null is a character device: the application must not take the
  // terminal, and prints its snapshot instead.
  auto pane = start(std::string(TAVRINE_BIN) + " run app.tvn < /dev/null > out.json");
  EXPECT_EQ(waitForFile(dir_.path("status")), "0\n");
  const std::string out = waitForFile(dir_.path("out.json"));
  EXPECT_NE(out.find("\"snapshot\""), std::string::npos) << out;
  EXPECT_EQ(pane->display(kModes), "0 1 0 0");
}

class LoopOnATerminal : public TerminalFrontEnd {};

TEST_F(LoopOnATerminal, BannerPromptsAndContinuation) {
  auto pane = start(std::string(TAVRINE_BIN) + " repl");
  ASSERT_TRUE(pane->waitForScreen([](const std::string& screen) {
    return line(screen, 0) == "Tavrine REPL. Enter :help for commands." && line(screen, 1) == "tavrine>";
  })) << pane->capture();
  pane->type("+ 1 2\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(3, "tavrine>"))) << pane->capture();
  // Line by line, as a person types: the terminal echoes what is typed
  // at once, and each prompt follows its line.
  pane->type("def three []\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(4, "..."))) << pane->capture();
  pane->type("  3\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(5, "..."))) << pane->capture();
  pane->type("\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(7, "tavrine>"))) << pane->capture();
  // A let with its value on its line is a whole entry: no continuation.
  pane->type("let x 2\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(9, "tavrine>"))) << pane->capture();
  pane->type(":quit\r");
  EXPECT_EQ(waitForFile(dir_.path("status")), "0\n");
  const std::string screen = pane->capture();
  EXPECT_EQ(line(screen, 1), "tavrine> + 1 2");
  EXPECT_EQ(line(screen, 2), "3");
  EXPECT_EQ(line(screen, 3), "tavrine> def three []");
  EXPECT_EQ(line(screen, 4), "...   3");
  EXPECT_EQ(line(screen, 5), "...");
  EXPECT_EQ(line(screen, 6), "ok");
  EXPECT_EQ(line(screen, 7), "tavrine> let x 2");
  EXPECT_EQ(line(screen, 8), "ok");
}

// As a person types: a one-line call of map is answered at once, a record
// literal shows the continuation prompt until its indented fields end, and
// `:quit` typed while an entry waits is still a command.
TEST_F(LoopOnATerminal, OneLinersRecordLiteralsAndQuit) {
  auto pane = start(std::string(TAVRINE_BIN) + " repl");
  ASSERT_TRUE(pane->waitForScreen(showsLine(1, "tavrine>"))) << pane->capture();
  pane->type("map not [true false]\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(3, "tavrine>"))) << pane->capture();
  // Each line is typed once its prompt shows: the terminal echoes what is
  // typed ahead at once, before the loop writes the prompt it reads it at.
  pane->type("record P\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(4, "..."))) << pane->capture();
  pane->type("  x: Int\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(5, "..."))) << pane->capture();
  pane->type("\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(7, "tavrine>"))) << pane->capture();
  pane->type("P\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(8, "..."))) << pane->capture();
  pane->type("  :x 1\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(9, "..."))) << pane->capture();
  pane->type("\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(11, "tavrine>"))) << pane->capture();
  pane->type("(+ 1\r");
  EXPECT_TRUE(pane->waitForScreen(showsLine(12, "..."))) << pane->capture();
  pane->type(":quit\r");
  EXPECT_EQ(waitForFile(dir_.path("status")), "0\n");
  const std::string screen = pane->capture();
  EXPECT_EQ(line(screen, 2), "[false true]");
  EXPECT_EQ(line(screen, 10), "P{:x 1}");
  EXPECT_EQ(line(screen, 13), "P0004 1:5 unclosed delimiter");
}

}  // namespace
}  // namespace tavrine::testing
