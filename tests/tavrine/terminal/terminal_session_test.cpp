// The session loop on pipes: what it writes for a start, for keys, mouse
// presses and commands, and how it ends. The same loop on a real terminal
// is tested in tmux (tests/e2e).
#include "tavrine/terminal/terminal_session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "appvm/session.h"
#include "compiler/application/application.h"
#include "tavrine/roads/compile_chains.h"
#include "tavrine/terminal/terminal_render.h"
#include "tavrine/terminal/terminal_signals.h"

namespace tavrine::terminal {
namespace {

// Shows the last key (or "done" once the command that "c" starts has
// come back) in red; a press shows "p" and its cell; "x" fails the update.
constexpr const char* kKeysApp = R"(app Keys
  tui
    model
      :last "-"
    update step
    view show

def step [model event]
  if (= event "done")
    assoc model "last" "done"
    if (= (get event "kind") "click")
      assoc model "last" (concat "p" (str (get event "x")) (str (get event "y")))
      if (= (get event "key") "c")
        command
          :model (assoc model "last" "wait")
          :run (call clock.now)
          :ok finished
          :error finished
        if (= (get event "key") "x")
          assoc model "last" (/ 1 0)
          assoc model "last" (get event "key")

def finished [result]
  "done"

def show [model]
  terminal 4 2
    text 0 0 (get model "last") "red"
)";

std::unique_ptr<appvm::Session> startApp(const std::string& source) {
  auto compiled = cmd::compileApplicationContext(std::nullopt, "main.tvn", {{"main.tvn", source}});
  EXPECT_TRUE(compiled) << compiled.error().message;
  if (!compiled) return nullptr;
  auto module = std::make_shared<const bytecode::Module>(std::move(*compiled));
  auto session = appvm::New(nullptr, bytecode::DefaultLimits(), module);
  EXPECT_TRUE(session) << session.error().message;
  return session ? std::move(*session) : nullptr;
}

struct Written {
  Result<void> result;
  std::string out;
};

// Runs the session on `keys` (then the end of input), writing to a file
// or to `outputPath` when one is given.
Written runOn(appvm::Session& session, const std::string& keys, const char* outputPath = nullptr) {
  int in[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::write(in[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  ::close(in[1]);
  std::FILE* file = outputPath ? std::fopen(outputPath, "w") : std::tmpfile();
  Written w{runTUISession(session, in[0], ::fileno(file)), ""};
  ::close(in[0]);
  if (!outputPath) {
    std::rewind(file);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) w.out.append(buf, n);
  }
  std::fclose(file);
  return w;
}

TerminalScreen screenShowing(const std::string& text) {
  TerminalScreen s;
  s.Width = 4;
  s.Height = 2;
  s.Cells.resize(8);
  for (size_t i = 0; i < text.size() && i < 4; ++i) {
    s.Cells[i].Glyph = std::string(1, text[i]);
    s.Cells[i].Foreground = "#ff5555";
  }
  return s;
}

std::string delta(const std::string& from, const std::string& to) {
  TerminalScreen a = screenShowing(from), b = screenShowing(to);
  return renderNativeTerminalDelta(&a, b);
}

TEST(TerminalSession, WritesTheFramesOfEachInput) {
  const std::string enter = kEnterSequence, leave = kLeaveSequence;
  const std::string first = renderNativeTerminal(screenShowing("-"));
  struct Case {
    const char* name;
    std::string keys;
    std::string expected;
  } cases[] = {
      {"the end of input at once", "", enter + first + leave},
      {"a key changes one cell", "a", enter + first + delta("-", "a") + leave},
      {"a key that changes nothing writes nothing", "a" "a", enter + first + delta("-", "a") + leave},
      {"ignored bytes draw nothing", std::string(1, '\0') + "\x1b[16~", enter + first + leave},
      {"the settled state of a command, never the state in between", "c",
       enter + first + delta("-", "done") + leave},
      {"a mouse press", "\x1b[<0;3;2M", enter + first + delta("-", "p21") + leave},
      {"Ctrl+C ends the session; what follows is not read", "a\x03" "b", enter + first + delta("-", "a") + leave},
  };
  for (const Case& c : cases) {
    auto session = startApp(kKeysApp);
    ASSERT_TRUE(session);
    Written w = runOn(*session, c.keys);
    EXPECT_TRUE(w.result) << c.name << ": " << w.result.error().message;
    EXPECT_EQ(w.out, c.expected) << c.name;
    EXPECT_EQ(w.out.find("wait"), std::string::npos) << c.name;
    // Snapshots carry their model again once the session is over.
    EXPECT_TRUE(session->snapshotModels) << c.name;
  }
}

TEST(TerminalSession, AFailedUpdateStillLeavesTheScreen) {
  auto session = startApp(kKeysApp);
  ASSERT_TRUE(session);
  Written w = runOn(*session, "ax");
  ASSERT_FALSE(w.result);
  EXPECT_NE(w.result.error().message.find("cannot divide by zero"), std::string::npos) << w.result.error().message;
  EXPECT_TRUE(w.out.ends_with(kLeaveSequence));
}

TEST(TerminalSession, AFailedEnterWriteWritesNoLeaveSequence) {
  auto session = startApp(kKeysApp);
  ASSERT_TRUE(session);
  Written w = runOn(*session, "a", "/dev/full");
  ASSERT_FALSE(w.result);
  EXPECT_EQ(w.result.error().message, "write stdout: no space left on device");
}

TEST(TerminalSession, SettlingNeedsATerminalScreen) {
  auto session = startApp(kKeysApp);
  ASSERT_TRUE(session);
  auto snapshot = session->Snapshot();
  ASSERT_TRUE(snapshot);
  snapshot->Terminal = nullptr;
  auto settled = settleTUI(*session, *snapshot);
  ASSERT_FALSE(settled);
  EXPECT_EQ(settled.error().message, "tui application did not render a terminal");
}

TEST(TerminalSession, TheSessionIsStartedBeforeTheTerminalIsTouched) {
  // Neither descriptor is a terminal: a start-up failure is reported as it
  // is, and only a working application gets to the terminal's modes. The
  // checker runs the start message and refuses the program, so only the
  // native compiler builds it.
  auto compiled = compiler::CompileApplicationFilesContext(
      Cancellation(), "main.tvn",
      {{"main.tvn", "app Bad\n  tui\n    model\n      :n 0\n    update step\n    view show\n    start \"go\"\n"
                    "def step [model event]\n  assoc model \"n\" (/ 1 0)\n"
                    "def show [model]\n  terminal 1 1\n"}});
  ASSERT_TRUE(compiled) << compiled.error().text();
  auto bad = std::make_shared<const bytecode::Module>(std::move(compiled->Module));
  std::FILE* out = std::tmpfile();
  auto r = runNativeTUI(nullptr, ::fileno(out), ::fileno(out), bad);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("cannot divide by zero"), std::string::npos) << r.error().message;

  auto good = cmd::compileApplicationContext(std::nullopt, "main.tvn", {{"main.tvn", kKeysApp}});
  ASSERT_TRUE(good);
  r = runNativeTUI(nullptr, ::fileno(out), ::fileno(out), std::make_shared<const bytecode::Module>(std::move(*good)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "open interactive terminal: read console input mode: inappropriate ioctl for device");
  EXPECT_EQ(std::ftell(out), 0);
  std::fclose(out);
}

}  // namespace
}  // namespace tavrine::terminal
