// Typing into a real window as a fast typist does: Debian's wish under
// xvfb-run, keys sent by xdotool at 5 ms a key
// (tests/e2e/desktop/typing_driver.py). Nothing typed may be lost to the
// frames that answer earlier keys, a keyboard selection survives the frame
// its keys cause, and an entry without a value keeps what was typed.
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/scratch_directory.h"
#include "e2e/search_path.h"

namespace tavrine::testing {
namespace {

constexpr const char* kBoundApp = R"(app typing
  gui
    model
      :text ""
    view show

def show [model]
  div
    input :bind model.text
    p (concat "model " (get model "text"))
)";

// The documentation's notes example: its entry has no value.
constexpr const char* kNotesApp = R"(variant Msg
  Add
  Typed text: String

app notes
  gui
    model
      :count 0
      :text ""
    update step
    view show

def step [model message]
  match message
    Add
      assoc model "count" (+ (get model "count") 1)
    Typed text
      assoc model "text" text

def show [model]
  div
    input :on-input Typed
    button :on-click Add
      span "add"
    p (concat (str (get model "count")) " " (get model "text"))
)";

// Single quotes for the shell (the words are the test's own).
std::string shellWord(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

class DesktopTyping : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"xvfb-run", "Xvfb", "wish", "xdotool"})
      if (!onSearchPath(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)";
    ASSERT_FALSE(dir_.path().empty());
  }

  // What the window showed after each run, the runs in order.
  std::vector<std::string> type(const std::string& app, int runs, const std::vector<std::string>& keys) {
    dir_.write("app.tvn", app);
    std::string command = "timeout 300 xvfb-run -a /usr/bin/python3 " +
                          shellWord(std::string(TAVRINE_SOURCE_DIR) + "/tests/e2e/desktop/typing_driver.py") + " " +
                          shellWord(TAVRINE_BIN) + " " + shellWord(dir_.path("app.tvn")) + " " +
                          shellWord(dir_.path()) + " " + std::to_string(runs);
    for (const std::string& k : keys) command += " " + shellWord(k);
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    if (!pipe) return {};
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> shown;
    size_t at = 0;
    for (size_t end; (end = out.find("--\n", at)) != std::string::npos; at = end + 3)
      shown.push_back(out.substr(at, end - at));
    return shown;
  }

  ScratchDirectory dir_;
};

constexpr const char* kSentence = "the quick brown fox jumps over the lazy dog 0123456789";

TEST_F(DesktopTyping, NoCharacterIsLostAtFiveMillisecondsAKey) {
  const std::string expected = std::string("entry ") + kSentence + "\nselection none\nlabel model " + kSentence + "\n";
  std::vector<std::string> runs = type(kBoundApp, 20, {std::string("type:") + kSentence});
  ASSERT_EQ(runs.size(), 20u);
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i], expected) << "run " << i;
}

// Shift+Home selects what was typed; the key's event comes back as a frame
// that must leave the selection (and the text) alone.
TEST_F(DesktopTyping, AKeyboardSelectionSurvivesAFrame) {
  std::vector<std::string> runs = type(kBoundApp, 1, {"type:select me", "shift+Home"});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], "entry select me\nselection 0 9\nlabel model select me\n");
}

TEST_F(DesktopTyping, AnEntryWithoutAValueKeepsWhatWasTyped) {
  std::vector<std::string> runs = type(kNotesApp, 1, {"type:hello"});
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], "entry hello\nselection none\nlabel 0 hello\n");
}

}  // namespace
}  // namespace tavrine::testing
