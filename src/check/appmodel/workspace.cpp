// Workspaces: a `workspace` form composes panes (a titled terminal each)
// and splits into one screen. Every pane's content is evaluated before
// anything is drawn; the pane focus lives in the session from one
// workspace to the next. Boxes and split rectangles are the runtime's
// (screenmodel), so both lay a workspace out alike.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "check/appmodel/app_model.h"
#include "check/appmodel/model_diagnostic.h"
#include "check/eval/budget.h"
#include "screenmodel/terminal_paint.h"
#include "support/diagnostic_codes.h"
#include "support/stack_reserve.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using screenmodel::Rectangle;

// One `pane` or `split` of the workspace being evaluated.
struct surfaceLayout {
  // Decides which fields count: a pane fills id, title and screen and leaves both surfaces null,
  // while a split fills the surfaces and leaves the screen empty. Code that walks the tree must
  // test it before following either.
  bool split = false;
  std::string id;     // pane
  std::string title;  // pane
  bool horizontal = false;  // split: first surface left of the second, else above it
  int64_t size = 0;         // split: the first surface's outer width or height
  // A counted reference, since the evaluated result it comes from is gone by the time the pane is
  // drawn.
  value::Ref<TerminalScreenValue> screen;  // pane
  std::unique_ptr<surfaceLayout> first, second;
  Span span;
};

// Holds either a node or a diagnostic. Callers test the diagnostic first and may then use the node
// without a null test.
struct LayoutResult {
  std::unique_ptr<surfaceLayout> node;
  std::optional<Diagnostic> diagnostic;
};

LayoutResult layoutRefused(std::string code, std::string message, const Span& span) {
  return {nullptr, modelDiagnostic(std::move(code), std::move(message), span)};
}

// The pointer reaches into `v`, so the value must outlive its use; buildPane keeps both results in
// locals for that reason.
const value::String* nonEmptyString(const value::Value& v) {
  const value::String* s = value::asString(v);
  return s && s->size() > 0 ? s : nullptr;
}

// Declared ahead because buildSplit calls it for its two surfaces while it in turn calls
// buildSplit.
LayoutResult buildSurfaceLayout(Session& session, const Form& form, const Env& env);

// The id and the title are both evaluated before either is checked, and the content runs only once
// both are good. A pane with a bad id therefore never runs its terminal child.
LayoutResult buildPane(Session& session, const Form& form, const Env& env) {
  if (form.terms.size() != 3 || form.children.size() != 1)
    return layoutRefused(diag::kMalformedForm, "pane requires id, title, and one terminal child", form.span);
  EvalResult id = evalTerm(session, env, form.terms[1]);
  if (!id.ok()) return {nullptr, id.diagnostic};
  EvalResult title = evalTerm(session, env, form.terms[2]);
  if (!title.ok()) return {nullptr, title.diagnostic};
  const value::String* idText = nonEmptyString(id.value);
  const value::String* titleText = nonEmptyString(title.value);
  if (!idText || !titleText) return layoutRefused(diag::kWrongKind, "pane id and title must be non-empty Strings", form.span);
  const Form& child = form.children[0];
  EvalResult content = evalForm(session, env, child);
  if (!content.ok()) return {nullptr, content.diagnostic};
  const TerminalScreenValue* screen = asTerminalScreen(content.value);
  if (!screen) return layoutRefused(diag::kWrongKind, "pane content must return Terminal", child.span);
  auto node = std::make_unique<surfaceLayout>();
  node->id = std::string(idText->text());
  node->title = std::string(titleText->text());
  node->screen = content.value.ref<TerminalScreenValue>();
  node->span = form.span;
  return {std::move(node), std::nullopt};
}

LayoutResult buildSplit(Session& session, const Form& form, const Env& env) {
  if (form.terms.size() != 3 || form.children.size() != 2)
    return layoutRefused(diag::kMalformedForm, "split requires direction, first size, and two surfaces", form.span);
  EvalResult direction = evalTerm(session, env, form.terms[1]);
  if (!direction.ok()) return {nullptr, direction.diagnostic};
  EvalResult size = evalTerm(session, env, form.terms[2]);
  if (!size.ok()) return {nullptr, size.diagnostic};
  const value::String* d = value::asString(direction.value);
  bool known = d && (d->text() == "horizontal" || d->text() == "vertical");
  // Three cells are the least a bordered box can use: one for each border and one inside. Passing
  // this test also proves that `d` is not null, which the lines below depend on.
  if (!known || !size.value.isInt() || size.value.asInt() < 3)
    return layoutRefused(diag::kWrongKind, "split direction is horizontal or vertical and its first size is at least 3", form.span);
  auto node = std::make_unique<surfaceLayout>();
  node->split = true;
  node->horizontal = d->text() == "horizontal";
  node->size = size.value.asInt();
  node->span = form.span;
  // The first surface is built before the second, so its content runs first and its error is the
  // one reported. On a failure the node and a finished first surface are freed on return.
  for (auto [child, slot] : {std::pair{&form.children[0], &node->first}, std::pair{&form.children[1], &node->second}}) {
    LayoutResult built = buildSurfaceLayout(session, *child, env);
    if (built.diagnostic) return built;
    *slot = std::move(built.node);
  }
  return {std::move(node), std::nullopt};
}

// Splits nest as deep as their forms do: each level counts in the
// evaluator's depth and runs with stack to spare.
LayoutResult buildSurfaceLayout(Session& session, const Form& form, const Env& env) {
  NestedEvaluation level(session, form.span);
  if (level.refused()) return {nullptr, level.refused()};
  return WithStackReserve([&]() -> LayoutResult {
    std::string_view head = form.Head();
    if (head == "pane") return buildPane(session, form, env);
    if (head == "split") return buildSplit(session, form, env);
    return layoutRefused(diag::kMalformedForm, "workspace surfaces must be pane or split", form.span);
  });
}

// Pane ids depth first, a split's first surface before its second.
void collectPaneIDs(const surfaceLayout& root, std::vector<const std::string*>& ids) {
  // The ids are returned as pointers into the nodes, so the layout must outlive the list.
  std::vector<const surfaceLayout*> pending{&root};
  while (!pending.empty()) {
    const surfaceLayout* node = pending.back();
    pending.pop_back();
    if (!node->split) {
      ids.push_back(&node->id);
      continue;
    }
    // The second surface is pushed first because the stack gives back the last one pushed. A split
    // of `a` and a split of `b` and `c` therefore yields a, b, c.
    pending.push_back(node->second.get());
    pending.push_back(node->first.get());
  }
}

// The pane's terminal into the box's interior: rows and columns beyond
// either are dropped, interior cells it does not reach stay blank.
void copyTerminal(TerminalScreen& screen, const Rectangle& interior, const TerminalScreen& pane) {
  // Taking the smaller size on each axis keeps the reads inside the pane's cells and the writes
  // inside the interior.
  int64_t rows = std::min(interior.height, pane.Height);
  int64_t columns = std::min(interior.width, pane.Width);
  // Both grids are stored row by row, each with its own width. With an interior at 1,1 on a screen
  // 80 wide, row 2 and column 3 of the pane land at (1 + 2) * 80 + 1 + 3 = 244.
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < columns; ++c)
      screen.Cells[static_cast<size_t>((interior.y + r) * screen.Width + interior.x + c)] =
          pane.Cells[static_cast<size_t>(r * pane.Width + c)];
}

// Every rectangle reached here is at least 3 by 3, and each split takes at
// least three cells from it, so the depth is bounded by the screen's size.
std::optional<Diagnostic> drawSurface(Session& session, const surfaceLayout& node, TerminalScreen& screen,
                                      const Rectangle& area) {
  if (node.split) {
    // The room is known only now, as a nested split gets what its parents leave. A size that
    // passed the check in buildSplit can therefore still be refused here.
    auto parts = screenmodel::splitRectangles(node.horizontal, node.size, area);
    if (!parts)
      return modelDiagnostic(diag::kWrongKind,
                             node.horizontal ? "horizontal split size leaves no room for its second surface"
                                             : "vertical split size leaves no room for its second surface",
                             node.span);
    // The first surface goes before the second, so `screen.Panes` ends up in the same order as the
    // ids from collectPaneIDs.
    if (auto d = drawSurface(session, *node.first, screen, parts->first)) return d;
    return drawSurface(session, *node.second, screen, parts->second);
  }
  // Compares with the session's focus, which evalWorkspace must have settled on one of these panes
  // beforehand.
  bool focused = node.id == session.tuiFocus;
  screenmodel::drawTerminalBox(screen, area.x, area.y, area.width, area.height, node.title,
                               focused ? screenmodel::kFocusedPaneColor : screenmodel::kPaneColor);
  const TerminalScreen& content = node.screen->screen;
  // Leaves out one cell of border on each side: an area of 10 by 5 at 0,0 has an interior of 8 by
  // 3 at 1,1, and the smallest area of 3 by 3 still keeps one cell.
  Rectangle interior{area.x + 1, area.y + 1, area.width - 2, area.height - 2};
  copyTerminal(screen, interior, content);
  // Only the focused pane may place the screen's cursor, moved from pane to screen coordinates.
  // One that lies beyond the visible part is left out, so that it does not land on the border or
  // in another pane.
  if (focused && content.Cursor && content.Cursor->X < interior.width && content.Cursor->Y < interior.height)
    screen.Cursor = TerminalCursor{interior.x + content.Cursor->X, interior.y + content.Cursor->Y,
                                   content.Cursor->Style};
  // Records the outer rectangle, border included, and not the interior.
  screen.Panes.push_back(TerminalPane{node.id, area.x, area.y, area.width, area.height, focused});
  return std::nullopt;
}

}  // namespace

// Works in a fixed order: dimensions, then the content of all panes, then ids and focus, then
// drawing. An error at one step means that none of the later ones run.
EvalResult evalWorkspace(Session& session, const Form& form, const Env& env) {
  auto failed = [](std::string code, std::string message, const Span& span) -> EvalResult {
    return {{}, modelDiagnostic(std::move(code), std::move(message), span)};
  };
  if (form.terms.size() != 3 || form.children.size() != 1)
    return failed(diag::kMalformedForm, "workspace requires width, height, and one pane or split", form.span);
  EvalResult width = evalTerm(session, env, form.terms[1]);
  if (!width.ok()) return width;
  EvalResult height = evalTerm(session, env, form.terms[2]);
  if (!height.ok()) return height;
  const value::Value& w = width.value;
  const value::Value& h = height.value;
  // isInt is tested before asInt is read. The upper limits keep a screen to at most 200 * 100 =
  // 20,000 cells, and the lower ones give the first box room for its border and one cell.
  if (!w.isInt() || !h.isInt() || w.asInt() < 3 || w.asInt() > 200 || h.asInt() < 3 || h.asInt() > 100)
    return failed(diag::kWrongKind, "workspace dimensions must be Int values from 3..200 by 3..100", form.span);
  // Pane content is evaluated while the session still has the focus left by the previous
  // workspace; the focus is settled only after this.
  LayoutResult layout = buildSurfaceLayout(session, form.children[0], env);
  if (layout.diagnostic) return {{}, layout.diagnostic};

  std::vector<const std::string*> ids;
  collectPaneIDs(*layout.node, ids);
  // Holds views of the id strings inside the layout nodes, which live until the function returns.
  std::unordered_set<std::string_view> seen;
  bool focusFound = false;
  for (const std::string* id : ids) {
    // Ids must be unique over the whole tree, because the focus is kept as an id and two equal
    // ones would both be drawn as focused. The loop does not stop at the focused pane, so later
    // duplicates are still found.
    if (!seen.insert(*id).second) return failed(diag::kMalformedForm, "duplicate workspace pane " + *id, form.span);
    focusFound = focusFound || *id == session.tuiFocus;
  }
  // A focus that names none of these panes moves to the first one: with "log" kept from before,
  // panes "edit" and "run" give "edit". `ids` is never empty here, since each branch of a layout
  // ends in a pane.
  if (!focusFound) session.tuiFocus = *ids.front();

  auto made = value::make<TerminalScreenValue>();
  TerminalScreen& screen = made->screen;
  // Must come before drawSurface, which writes cells by index and counts on the screen having its
  // full size.
  screenmodel::resetTerminalScreen(w.asInt(), h.asInt(), screen);
  if (auto d = drawSurface(session, *layout.node, screen, Rectangle{0, 0, w.asInt(), h.asInt()})) return {{}, d};
  return {value::Value::object(std::move(made)), std::nullopt};
}

}  // namespace tavrine::check
