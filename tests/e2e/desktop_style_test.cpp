// One look on both surfaces: a view styled through the style sugar, shown
// in a window (wish under xvfb-run) and, as `render` writes it, in headless
// Chromium, is compared by colour at fixed points
// (tests/e2e/desktop/style_compare.py).
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "e2e/scratch_directory.h"
#include "e2e/search_path.h"

namespace tavrine::testing {
namespace {

// Two blocks of readable style sugar: colours and padding by class, one
// with a margin. The points lie inside each block's padding in both
// layouts (a browser adds its body's margin and a paragraph's own).
constexpr const char* kStyledApp = R"(app styled
  gui
    view show

def show []
  div
    styles
      style top
        background navy
        foreground white
        padding 16
      style bottom
        background "#ffdddd"
        foreground "#990000"
        padding 16
        margin 2
    div :class "top"
      p "top block"
    div :class "bottom"
      p "bottom block"
)";

std::string output(const std::string& command, int& status) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  status = ::pclose(pipe);
  return out;
}

TEST(DesktopStyle, TheWindowAndTheBrowserShowTheSameColours) {
  for (const char* program : {"xvfb-run", "Xvfb", "wish", "chromium"})
    if (!onSearchPath(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps installs it)";
  int status = 0;
  output("/usr/bin/python3 -c 'import PIL' 2>/dev/null", status);
  if (status != 0) GTEST_SKIP() << "Python's PIL is not installed (scripts/install-deps installs python3-pil)";
  ScratchDirectory dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("styled.tvn", kStyledApp);
  const std::string command = "timeout 300 xvfb-run -a /usr/bin/python3 '" + std::string(TAVRINE_SOURCE_DIR) +
                              "/tests/e2e/desktop/style_compare.py' '" + TAVRINE_BIN + "' '" +
                              dir.path("styled.tvn") + "' '" + dir.path() + "' 100,40 300,60 100,250 2>&1";
  const std::string shown = output(command, status);
  ASSERT_EQ(status, 0) << shown;
  EXPECT_EQ(shown,
            "100,40 window #000080 browser #000080\n"
            "300,60 window #000080 browser #000080\n"
            "100,250 window #ffdddd browser #ffdddd\n");
}

}  // namespace
}  // namespace tavrine::testing
