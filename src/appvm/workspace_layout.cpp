/*
 * Turns a workspace value into drawn panes on a terminal screen in three passes over one tree. The
 * first decodes the value into nodes taken from an arena, the second collects the pane ids to find
 * duplicates and settle the focus, and the third divides the screen among the splits and paints
 * each pane. Native pane and split objects and tagged dictionaries decode to the same nodes, so
 * the later passes do not distinguish them. Nodes hold views of the input's texts, so the input
 * must stay alive until drawing ends.
 */
#include "appvm/workspace_layout.h"

#include "appvm/view_values.h"
#include "value/host_access.h"
#include "value/strings.h"

namespace tavrine::appvm {

using value::Value;

namespace {

constexpr std::string_view kPaneMessage = "pane id and title must be non-empty Strings and content must be Terminal";
constexpr std::string_view kSplitMessage =
    "split direction is horizontal or vertical and its first size is at least 3";
constexpr std::string_view kPanePrefix = "pane content must return Terminal: ";

// A missing entry, a non-String entry and an empty String all come back as empty text, so callers
// refuse the three with one test.
std::string_view textOf(const Value* v) {
  const value::String* s = v ? value::asString(*v) : nullptr;
  return s ? s->text() : std::string_view();
}

Error paneContentError(const Error& cause) { return value::contextualError(kPanePrefix, cause); }

}  // namespace

// Nodes keep their address while the arena grows: the sixth call has i = 5, which becomes
// extra_[0], and growing extra_ moves the owning pointers but not the nodes. Decoding needs this,
// because it holds the first child's pointer while the second child takes more nodes.
terminalLayout* terminalLayoutArena::take() {
  size_t i = count_++;
  if (i < inPlace_.size()) return &inPlace_[i];
  i -= inPlace_.size();
  if (i == extra_.size()) extra_.push_back(std::make_unique<terminalLayout>());
  return extra_[i].get();
}

// Clears just the nodes handed out since the last reset. The extra nodes stay allocated for the
// next render, and pointers from the previous one now refer to blank or reused nodes.
void terminalLayoutArena::reset() {
  for (size_t i = 0; i < count_; ++i) {
    if (i < inPlace_.size()) inPlace_[i].reset();
    else extra_[i - inPlace_.size()]->reset();
  }
  count_ = 0;
}

bool terminalPaneSet::add(std::string_view id, std::string_view focus) {
  if (spill_) {
    if (!spill_->insert(id).second) return false;
  } else {
    // Up to sixteen ids are compared one by one. The seventeenth distinct id moves them all into
    // the hash set, which answers from then on, and count_ stays at 16.
    for (size_t i = 0; i < count_; ++i)
      if (inPlace_[i] == id) return false;
    if (count_ < inPlace_.size()) {
      inPlace_[count_++] = id;
    } else {
      spill_ = std::make_unique<std::unordered_set<std::string_view>>(count_ + 1);
      spill_->insert(inPlace_.begin(), inPlace_.end());
      spill_->insert(id);
    }
  }
  // Empty text marks that no pane was seen yet, which works because decoding refuses empty pane
  // ids.
  if (first_.empty()) first_ = id;
  if (id == focus) sawFocus_ = true;
  return true;
}

Result<terminalLayout*> decodeTerminalLayout(const Value& v, terminalLayoutArena& arena, int depth) {
  // The root is level 1, so level 1024 still decodes and level 1025 is refused before its value is
  // looked at.
  if (depth > kMaxLayoutDepth) return fail(std::string(kLayoutNestingMessage));
  if (const value::TerminalPane* pane = value::TerminalPaneValue(v)) {
    if (!pane->valid || pane->id.empty() || pane->title.empty()) return fail(std::string(kPaneMessage));
    auto content = decodePlainTerminal(pane->content);
    if (!content) return std::unexpected(paneContentError(content.error()));
    terminalLayout* node = arena.take();
    node->id = pane->id;
    node->title = pane->title;
    node->terminal = std::move(*content);
    return node;
  }
  if (const value::TerminalSplit* split = value::TerminalSplitValue(v)) {
    if (!split->valid || (split->direction != "horizontal" && split->direction != "vertical") || split->size < 3)
      return fail(std::string(kSplitMessage));
    // Both children are decoded before the split takes its own node, so a failure below returns at
    // once and the nodes already taken wait for the next reset.
    auto first = decodeTerminalLayout(split->first, arena, depth + 1);
    if (!first) return first;
    auto second = decodeTerminalLayout(split->second, arena, depth + 1);
    if (!second) return second;
    terminalLayout* node = arena.take();
    node->split = true;
    node->direction = split->direction;
    node->size = split->size;
    node->first = *first;
    node->second = *second;
    return node;
  }
  std::string_view tag = isDictionary(v) ? taggedKind(v) : std::string_view();
  if (tag == "terminal-pane") {
    std::string_view id = textOf(dictEntry(v, "id"));
    std::string_view title = textOf(dictEntry(v, "title"));
    const Value* content = dictEntry(v, "content");
    if (id.empty() || title.empty() || !content || !isDictionary(*content)) return fail(std::string(kPaneMessage));
    auto terminal = decodePlainTerminal(*content);
    if (!terminal) return std::unexpected(paneContentError(terminal.error()));
    terminalLayout* node = arena.take();
    node->id = id;
    node->title = title;
    node->terminal = std::move(*terminal);
    return node;
  }
  if (tag == "terminal-split") {
    std::string_view direction = textOf(dictEntry(v, "direction"));
    const Value* size = dictEntry(v, "size");
    if ((direction != "horizontal" && direction != "vertical") || !size || !size->isInt() || size->asInt() < 3)
      return fail(std::string(kSplitMessage));
    const Value* firstValue = dictEntry(v, "first");
    const Value* secondValue = dictEntry(v, "second");
    // A missing child is passed on as an empty Value, which leaves it to the recursive call to
    // refuse it.
    auto first = decodeTerminalLayout(firstValue ? *firstValue : Value(), arena, depth + 1);
    if (!first) return first;
    auto second = decodeTerminalLayout(secondValue ? *secondValue : Value(), arena, depth + 1);
    if (!second) return second;
    terminalLayout* node = arena.take();
    node->split = true;
    node->direction = direction;
    node->size = size->asInt();
    node->first = *first;
    node->second = *second;
    return node;
  }
  return fail("workspace surfaces must be pane or split");
}

std::string_view collectTerminalPanes(const terminalLayout& node, std::string_view focus, terminalPaneSet& set) {
  if (node.split) {
    // Panes are visited first child before second, which decides which pane counts as the first
    // one, and the walk stops at the first repeated id.
    std::string_view dup = collectTerminalPanes(*node.first, focus, set);
    return dup.empty() ? collectTerminalPanes(*node.second, focus, set) : dup;
  }
  return set.add(node.id, focus) ? std::string_view() : node.id;
}

Result<void> drawTerminalLayout(const terminalLayout& node, TerminalScreen& screen, std::string_view focus, int64_t x,
                                int64_t y, int64_t width, int64_t height) {
  if (node.split) {
    bool horizontal = node.direction == "horizontal";
    auto parts = screenmodel::splitRectangles(horizontal, node.size, {x, y, width, height});
    if (!parts)
      return fail(horizontal ? "horizontal split size leaves no room for its second surface"
                             : "vertical split size leaves no room for its second surface");
    const auto& [a, b] = *parts;
    if (auto r = drawTerminalLayout(*node.first, screen, focus, a.x, a.y, a.width, a.height); !r) return r;
    return drawTerminalLayout(*node.second, screen, focus, b.x, b.y, b.width, b.height);
  }
  bool focused = node.id == focus;
  // The box takes the outer cells and the content gets what is inside: a pane of 80 by 24 at 0, 0
  // paints 78 by 22 at 1, 1.
  drawTerminalBox(screen, x, y, width, height, node.title, focused ? screenmodel::kFocusedPaneColor : screenmodel::kPaneColor);
  const plainTerminal& t = node.terminal;
  if (auto r = paintPlainTerminal(screen, t.width, t.height, t.drawings, x + 1, y + 1, width - 2, height - 2, focused);
      !r)
    return std::unexpected(paneContentError(r.error()));
  // The pane is recorded after its content has been painted, so a pane that fails to paint is not
  // listed.
  TerminalPane& pane = screen.Panes.emplace_back();
  pane.ID.assign(node.id);
  pane.X = x;
  pane.Y = y;
  pane.Width = width;
  pane.Height = height;
  pane.Focused = focused;
  return {};
}

Result<std::string> renderWorkspaceInto(const Value& v, std::string_view focus, terminalLayoutArena* arena,
                                        TerminalScreen& screen) {
  constexpr std::string_view kDimensions = "workspace dimensions must be Int values from 3..200 by 3..100";
  int64_t width = 0, height = 0;
  Value root;
  if (const value::TerminalWorkspace* w = value::TerminalWorkspaceValue(v)) {
    if (!w->valid) return fail(std::string(kDimensions));
    width = w->width;
    height = w->height;
    root = w->root;
  } else {
    const Value* wv = dictEntry(v, "width");
    const Value* hv = dictEntry(v, "height");
    if (!wv || !hv || !wv->isInt() || !hv->isInt()) return fail(std::string(kDimensions));
    width = wv->asInt();
    height = hv->asInt();
    if (const Value* r = dictEntry(v, "root")) root = *r;
  }
  if (width < 3 || width > 200 || height < 3 || height > 100) return fail(std::string(kDimensions));
  terminalLayoutArena local;
  // Without a caller's arena the nodes live in the local one, which lasts until drawing is done.
  if (!arena) arena = &local;
  arena->reset();
  auto layout = decodeTerminalLayout(root, *arena);
  if (!layout) return std::unexpected(layout.error());
  terminalPaneSet panes;
  if (std::string_view dup = collectTerminalPanes(**layout, focus, panes); !dup.empty())
    return fail("duplicate workspace pane " + std::string(dup));
  // A focus that names no pane falls back to the first: with panes "a" and "b", focus "c" settles
  // on "a". The result is a copy, so it can be returned after the input is gone.
  std::string settled(panes.sawFocus() ? focus : panes.first());
  // The screen is untouched until here, so bad dimensions, a bad layout or a duplicate id leave
  // its old content. A failure while drawing does not.
  resetTerminalScreen(width, height, screen);
  if (auto r = drawTerminalLayout(**layout, screen, settled, 0, 0, width, height); !r) return std::unexpected(r.error());
  return settled;
}

}  // namespace tavrine::appvm
