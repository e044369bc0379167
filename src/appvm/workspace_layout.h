// Workspaces: a layout tree of panes and splits over one screen, each pane a
// titled box with a plain terminal painted inside, one pane focused.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "appvm/terminal_paint.h"

namespace tavrine::appvm {

inline constexpr int kMaxLayoutDepth = 1024;
inline constexpr std::string_view kLayoutNestingMessage = "workspace layout nesting exceeds 1024 levels";

// One decoded node. Texts point into the view value, which outlives the render.
struct terminalLayout {
  bool split = false;
  std::string_view id;
  std::string_view title;
  std::string_view direction;  // "horizontal" or "vertical"
  int64_t size = 0;
  plainTerminal terminal;
  terminalLayout* first = nullptr;
  terminalLayout* second = nullptr;

  void reset() { *this = terminalLayout(); }
};

// Layout nodes of one render: five in place, further ones kept from render
// to render.
class terminalLayoutArena {
 public:
  terminalLayout* take();
  void reset();
  size_t count() const { return count_; }
  size_t allocated() const { return extra_.size(); }

 private:
  std::array<terminalLayout, 5> inPlace_;
  std::vector<std::unique_ptr<terminalLayout>> extra_;
  size_t count_ = 0;
};

// The pane ids of one layout: sixteen in place, then a hash set.
class terminalPaneSet {
 public:
  // False when the id is already in the set.
  bool add(std::string_view id, std::string_view focus);
  std::string_view first() const { return first_; }
  bool sawFocus() const { return sawFocus_; }

 private:
  std::array<std::string_view, 16> inPlace_;
  size_t count_ = 0;
  std::unique_ptr<std::unordered_set<std::string_view>> spill_;
  std::string_view first_;
  bool sawFocus_ = false;
};

Result<std::string> renderWorkspaceInto(const value::Value& v, std::string_view focus, terminalLayoutArena* arena,
                                        TerminalScreen& screen);
Result<terminalLayout*> decodeTerminalLayout(const value::Value& v, terminalLayoutArena& arena, int depth = 1);
// The first pane id seen twice, or empty.
std::string_view collectTerminalPanes(const terminalLayout& node, std::string_view focus, terminalPaneSet& set);
Result<void> drawTerminalLayout(const terminalLayout& node, TerminalScreen& screen, std::string_view focus, int64_t x,
                                int64_t y, int64_t width, int64_t height);
using screenmodel::drawTerminalBox;

}  // namespace tavrine::appvm
