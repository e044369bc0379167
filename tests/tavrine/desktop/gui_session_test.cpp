// The desktop session against a recording stand-in for the interpreter:
// what it is started with, the frames it gets, and every way the session
// ends.
#include "tavrine/desktop/gui_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "appvm/session.h"
#include "tavrine/desktop/gui_script.h"
#include "tavrine/host/native_host.h"
#include "tavrine/roads/compile_chains.h"
#include "value/display.h"
#include "value/plain.h"

namespace tavrine::desktop {
namespace {

namespace fs = std::filesystem;

// The command ignores SIGPIPE in main; so does this test program, or a
// write to a child that has gone would end it.
const bool kPipeSignalIgnored = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// Counts clicks on "+", fails on "boom" (a division by zero), keeps what is
// typed into its entry and shows the program's arguments, read by a command
// that its start message leaves pending.
constexpr const char* kCounterApp = R"(app Counter
  capabilities [cli]
  gui
    model
      :count 0
      :text ""
      :args "-"
    update step
    view show
    start "load"

def step [model message]
  if (= message "inc")
    assoc model "count" (+ (get model "count") 1)
    if (= message "boom")
      assoc model "count" (/ 1 0)
      if (= message "load")
        command
          :model (assoc model "args" "waiting")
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
    p (concat "count " (str (get model "count")))
    button :on-click "inc"
      span "+"
    button :on-click "boom"
      span "boom"
    input :bind model.text
    p (concat "typed " (str (length (get model "text"))))
    p (get model "args")
)";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool processGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

class GUISession : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrine-gui-session-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "tmp");
    fs::create_directories(root_ / "record");
    if (const char* old = std::getenv("TMPDIR")) oldTmp_ = old;
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    ::setenv("STAND_IN_RECORD", (root_ / "record").c_str(), 1);
    ::setenv("STAND_IN_PLAN", (root_ / "plan").c_str(), 1);
  }
  void TearDown() override {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(root_);
  }

  // Compiled once per program for the whole test program.
  std::shared_ptr<const bytecode::Module> compile(const std::string& source) {
    static std::map<std::string, std::shared_ptr<const bytecode::Module>> compiledOnce;
    auto& module = compiledOnce[source];
    if (module) return module;
    auto compiled = cmd::compileApplicationContext(std::nullopt, "main.tvn", {{"main.tvn", source}});
    EXPECT_TRUE(compiled) << compiled.error().message;
    if (!compiled) return nullptr;
    module = std::make_shared<const bytecode::Module>(std::move(*compiled));
    return module;
  }

  // Runs the counter with the program's arguments "a" and "b" against the
  // stand-in following `plan`.
  Result<void> run(const std::string& plan, const std::string& source = kCounterApp) {
    std::ofstream(root_ / "plan") << plan;
    auto module = compile(source);
    if (!module) return fail("no module");
    host::SourceMap sources{{"main.tvn", source}};
    host::NativeHost native = host::newNativeHost(root_.string(), {"a", "b"}, &sources);
    nativeGUIOptions options;
    options.interpreter = std::string(TAVRINE_SOURCE_DIR) + "/tests/tavrine/desktop/stand_in_wish.py";
    options.notice = [this](std::string_view text) { notices_ += text; };
    Result<void> result = runNativeGUI(&native, module, options);
    (void)native.Close();
    return result;
  }

  std::string frame(int n) { return readFile(root_ / "record" / ("frame-" + std::to_string(n) + ".tcl")); }
  bool recorded(const std::string& name) { return fs::exists(root_ / "record" / name); }
  pid_t standInPid() { return static_cast<pid_t>(std::stol(readFile(root_ / "record" / "pid"))); }
  // The script file is gone whatever the outcome.
  void expectNoScriptLeft() { EXPECT_TRUE(fs::is_empty(root_ / "tmp")) << "a script file was left behind"; }

  fs::path root_;
  std::optional<std::string> oldTmp_;
  std::string notices_;
};

TEST_F(GUISession, StartsTheInterpreterOnAPrivateScriptFile) {
  auto result = run("read\nclose\n");
  ASSERT_TRUE(result) << result.error().message;
  const std::string path = readFile(root_ / "record" / "script-path");
  EXPECT_TRUE(path.starts_with((root_ / "tmp" / "tavrine-native-gui-").string())) << path;
  EXPECT_TRUE(path.ends_with(".tcl")) << path;
  EXPECT_EQ(readFile(root_ / "record" / "script-mode"), "600");
  EXPECT_EQ(readFile(root_ / "record" / "script-size"), std::to_string(nativeGUIScript().size()));
  EXPECT_GT(nativeGUIScript().size(), 1000u);
  EXPECT_TRUE(recorded("ended")) << "the interpreter's input was not closed after the close line";
  expectNoScriptLeft();
}

TEST_F(GUISession, FirstFrameWaitsForThePendingStartCommand) {
  auto result = run("read\nclose\n");
  ASSERT_TRUE(result) << result.error().message;
  const std::string first = frame(1);
  EXPECT_TRUE(first.starts_with("set ::tvn_used {}\nwm title . \"Counter\"\n")) << first;
  EXPECT_NE(first.find("-text \"args:a,b\""), std::string::npos) << first;
  EXPECT_EQ(first.find("waiting"), std::string::npos) << first;
  EXPECT_FALSE(recorded("frame-2.tcl"));
}

TEST_F(GUISession, EventsComeBackAsFrames) {
  auto result = run(
      "read\n"
      "event vm-1 event ignored-value\n"
      "read\n"
      "line some output of the script\n"
      "line TVN\\tthree\\tfields\n"
      "value vm-3 49152\n"  // a text area of 48 KiB: more than a line of 64 KiB in Base64
      "read\n"
      "line TVN-CLOSE\\r\n");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_NE(frame(2).find("-text \"count 1\""), std::string::npos) << frame(2);
  EXPECT_NE(frame(3).find("-text \"typed 49152\""), std::string::npos);
  EXPECT_FALSE(recorded("frame-4.tcl"));
  EXPECT_EQ(notices_, "");
  expectNoScriptLeft();
}

TEST_F(GUISession, AnEventForAHandlerTheWindowNoLongerHasIsIgnored) {
  auto result = run(
      "read\n"
      "event vm-99 event -\n"
      "event vm-1 event -\n"
      "read\n"
      "close\n");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(notices_, "native gui ignored an event for handler \"vm-99\", which the window no longer shows\n");
  EXPECT_NE(frame(2).find("-text \"count 1\""), std::string::npos);
}

TEST_F(GUISession, TheEndOfTheInterpretersOutputEndsTheSession) {
  EXPECT_TRUE(run("read\nexit 0\n"));
  auto failed = run("read\nexit 3\n");
  ASSERT_FALSE(failed);
  // The message names the interpreter and how it ended.
  const std::string interpreter = std::string(TAVRINE_SOURCE_DIR) + "/tests/tavrine/desktop/stand_in_wish.py";
  EXPECT_EQ(failed.error().message, "the Tcl/Tk interpreter " + interpreter + " exited with status 3");
  auto killed = run("read\nkill 9\n");
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error().message, "the Tcl/Tk interpreter " + interpreter + " was killed by signal 9 (Killed)");
  auto crashed = run("read\nkill 11\n");
  ASSERT_FALSE(crashed);
  EXPECT_EQ(crashed.error().message,
            "the Tcl/Tk interpreter " + interpreter + " was killed by signal 11 (Segmentation fault)");
  expectNoScriptLeft();
}

TEST_F(GUISession, FailuresKillTheInterpreter) {
  struct Case {
    std::string plan, message;
  } cases[] = {
      {"read\nline TVN\\t###\\tevent\\t\nsleep 30\n", "invalid native gui handler: illegal base64 data"},
      {"read\nevent vm-1 pointer 1,2\nsleep 30\n", "invalid native gui pointer value"},
      {"read\nevent vm-2 event -\nsleep 30\n", "cannot divide by zero"},
      // The button takes no event value.
      {"read\nevent vm-1 value 12\nsleep 30\n", "portable view handler does not accept an event value"},
      {"read\nvalue vm-3 16777217\nsleep 30\n", "native gui event line exceeds 16777216 bytes"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root_ / "record");
    fs::create_directories(root_ / "record");
    auto result = run(c.plan);
    ASSERT_FALSE(result) << c.plan;
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    EXPECT_TRUE(processGone(standInPid())) << c.plan;
    EXPECT_FALSE(recorded("ended")) << c.plan;
    expectNoScriptLeft();
  }
}

TEST_F(GUISession, BothPipesFullAtOnceDoNotDeadlock) {
  // The entry's value makes the next frame far larger than a pipe holds;
  // meanwhile the stand-in writes more than a pipe holds before it reads.
  auto result = run(
      "read\n"
      "value vm-3 300000\n"
      "noise 1000000\n"
      "read\n"
      "close\n");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_NE(frame(2).find("-text \"typed 300000\""), std::string::npos);
}

// A record model edited three ways: an input bound to one of its fields, a
// select whose picked option reaches a message constructor through the
// input event (the event that carries the value), and a select whose change
// sends a message without payload. The update's `with` and the binding's
// own both update a model the compiler cannot type.
constexpr const char* kFieldsApp = R"(record Form
  name: String
  picked: String

variant Msg
  Chose text: String
  Cleared

app Fields
  gui
    init start
    update step
    view show

def start []
  Form
    :name "Ann"
    :picked "-"

def step [model message]
  match message
    Chose text
      with model
        :picked text
    Cleared
      with model
        :picked "none"

def show [model]
  div
    input :bind model.name
    select :value model.picked :on-input Chose
      option "apple"
      option "banana"
    select :on-change Cleared
      option "clear"
    p (concat "name " model.name)
    p (concat "picked " model.picked)
)";

TEST_F(GUISession, ABoundRecordModelAndAPickedOptionReachTheModel) {
  auto result = run(
      "read\n"
      "event vm-1 value Bo\n"
      "read\n"
      "event vm-2 value banana\n"
      "read\n"
      "event vm-3 event -\n"
      "read\n"
      "close\n",
      kFieldsApp);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_NE(frame(1).find("-text \"name Ann\""), std::string::npos) << frame(1);
  EXPECT_NE(frame(2).find("-text \"name Bo\""), std::string::npos) << frame(2);
  EXPECT_NE(frame(3).find("-text \"picked banana\""), std::string::npos) << frame(3);
  // Frames send only what changed: the name's label stays as frame 2 drew
  // it, never taken back to the first model's.
  EXPECT_EQ(frame(3).find("name Ann"), std::string::npos) << frame(3);
  EXPECT_NE(frame(4).find("-text \"picked none\""), std::string::npos) << frame(4);
  // The change is reported bare; the input event carries the pick.
  EXPECT_NE(frame(1).find("<<ComboboxSelected>> [list tvn_entry \"vm-2\""), std::string::npos) << frame(1);
  EXPECT_NE(frame(1).find("<<ComboboxSelected>> [list tvn_emit \"vm-3\" event {}]"), std::string::npos) << frame(1);
}

// The same steps as recorded transitions of the session: each dispatch is
// one step whose model after it is the record, changed in one field.
TEST_F(GUISession, ABoundRecordModelStepsAreRecorded) {
  auto module = compile(kFieldsApp);
  ASSERT_TRUE(module);
  auto session = appvm::New(nullptr, bytecode::DefaultLimits(), module);
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_TRUE((*session)->Snapshot());
  auto typed = (*session)->DispatchValue("vm-1", value::makeString("Bo"));
  ASSERT_TRUE(typed) << typed.error().message;
  auto picked = (*session)->DispatchValue("vm-2", value::makeString("apple"));
  ASSERT_TRUE(picked) << picked.error().message;
  auto cleared = (*session)->Dispatch("vm-3");
  ASSERT_TRUE(cleared) << cleared.error().message;
  const appvm::Session& s = **session;
  ASSERT_EQ(s.liveHistory(), 3u);
  EXPECT_EQ(s.liveRecord(0).transition.Kind, "dispatch");
  EXPECT_EQ(value::Display(s.liveRecord(0).before.model), "Form{:name \"Ann\" :picked \"-\"}");
  EXPECT_EQ(value::Display(s.liveRecord(0).after.model), "Form{:name \"Bo\" :picked \"-\"}");
  EXPECT_EQ(value::Display(s.liveRecord(1).after.model), "Form{:name \"Bo\" :picked \"apple\"}");
  EXPECT_EQ(value::Display(s.liveRecord(2).after.model), "Form{:name \"Bo\" :picked \"none\"}");
}

TEST_F(GUISession, RefusesOtherSurfacesBeforeLookingForAnInterpreter) {
  ::setenv("TAVRINE_WISH", (root_ / "no-such-wish").c_str(), 1);
  const char* apps[] = {
      "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]]\n  cli.response \"\" \"\" 0\n",
      "app Term\n  tui\n    model\n      :n 0\n    update step\n    view show\ndef step [model event]\n  model\n"
      "def show [model]\n  terminal 2 1\n    text 0 0 \"x\" \"red\"\n",
  };
  for (const char* source : apps) {
    auto module = compile(source);
    ASSERT_TRUE(module);
    auto result = runNativeGUI(nullptr, module);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "native gui requires a gui application");
  }
  auto counter = compile(kCounterApp);
  auto missing = runNativeGUI(nullptr, counter);
  ::unsetenv("TAVRINE_WISH");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("TAVRINE_WISH: exec: ")) << missing.error().message;
  expectNoScriptLeft();
}

TEST_F(GUISession, AnInterpreterThatCannotStartLeavesNoScript) {
  auto counter = compile(kCounterApp);
  nativeGUIOptions options;
  options.interpreter = (root_ / "missing-wish").string();
  auto result = runNativeGUI(nullptr, counter, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "start native gui: fork/exec " + (root_ / "missing-wish").string() + ": No such file or directory");
  expectNoScriptLeft();
  ::setenv("TMPDIR", (root_ / "no-such-dir").c_str(), 1);
  auto uncreated = runNativeGUI(nullptr, counter, options);
  ASSERT_FALSE(uncreated);
  EXPECT_TRUE(uncreated.error().message.starts_with("create native gui host: open " + (root_ / "no-such-dir").string()))
      << uncreated.error().message;
}

}  // namespace
}  // namespace tavrine::desktop
