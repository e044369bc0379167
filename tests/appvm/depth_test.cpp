// Deeply nested views, child lists and layouts are refused with a message,
// never by exhausting the stack; so are deep trees handed to the writers.
#include <gtest/gtest.h>

#include "appvm/html.h"
#include "appvm/view.h"
#include "appvm/workspace_layout.h"
#include "html_fixture.h"
#include "render_harness.h"
#include "value/views.h"

namespace tavrine::appvm::testing {
namespace {

using value::makeList;
using value::makeMap;
using value::makeString;
using value::Value;

// About a hundred times the limit of 1024, deep enough that a walk with one stack frame per level
// and no limit would be at risk.
constexpr int kDeep = 100'000;
const std::string kNesting = "! portable view nesting exceeds 1024 levels";

// Works from the leaf outwards: each turn wraps the value so far as the only child of a new div.
Value dictViews(int levels) {
  Value v = makeString("leaf");
  for (int i = 0; i < levels; ++i) v = makeMap({{"tag", makeString("div")}, {"children", makeList({v})}});
  return v;
}

// The same nesting in compact form. One parsed descriptor serves all levels; "div" names no
// properties, so their value list is empty.
Value compactViews(int levels) {
  auto descriptor = std::make_shared<const value::ViewDescriptor>(value::parseViewDescriptor("div"));
  Value v = makeString("leaf");
  for (int i = 0; i < levels; ++i) {
    auto view = value::make<value::ViewValue>();
    view->descriptor = descriptor;
    view->properties.values = makeList({});
    view->children.values = makeList({v});
    v = Value::object(std::move(view));
  }
  return v;
}

TEST(Depth, ViewsAndChildLists) {
  EXPECT_EQ(renderPlain(dictViews(kDeep)), kNesting);
  EXPECT_EQ(renderPlain(compactViews(kDeep)), kNesting);
  // No view stands between these lists, so the limit must count lists as well as views.
  Value lists = makeString("leaf");
  for (int i = 0; i < kDeep; ++i) lists = makeList({lists});
  EXPECT_EQ(renderPlain(makeMap({{"tag", makeString("div")}, {"children", makeList({lists})}})), kNesting);
  // Keyed items nest as deep.
  Value keyed = makeString("leaf");
  for (int i = 0; i < kDeep; ++i)
    keyed = makeMap({{"$tavrine", makeString("keyed-views")}, {"key", Value::integer(i)}, {"value", keyed}});
  EXPECT_EQ(renderPlain(makeMap({{"tag", makeString("div")}, {"children", makeList({keyed})}})), kNesting);
  // Shallow enough renders.
  EXPECT_EQ(renderPlain(dictViews(500)).substr(0, 13), R"({"tag":"div",)");
  EXPECT_EQ(renderPlain(compactViews(500)).substr(0, 13), R"({"tag":"div",)");
}

TEST(Depth, Layouts) {
  Value terminal = makeMap({{"$tavrine", makeString("terminal")}, {"width", Value::integer(1)},
                            {"height", Value::integer(1)}, {"draws", makeList({})}});
  Value layout = makeMap({{"$tavrine", makeString("terminal-pane")}, {"id", makeString("p")},
                          {"title", makeString("t")}, {"content", terminal}});
  // Both sides hold the same layout, so each turn adds one level but doubles the paths to the
  // innermost pane. The limit has to end the walk as a whole; going on to the second side at every
  // level would not finish.
  for (int i = 0; i < kDeep; ++i)
    layout = makeMap({{"$tavrine", makeString("terminal-split")}, {"direction", makeString("vertical")},
                      {"size", Value::integer(3)}, {"first", layout}, {"second", layout}});
  Value ws = makeMap({{"$tavrine", makeString("workspace")}, {"width", Value::integer(10)},
                      {"height", Value::integer(10)}, {"root", layout}});
  EXPECT_EQ(renderPlainTerminal(ws), "! workspace layout nesting exceeds 1024 levels");
}

TEST(Depth, WritersRefuseDeepTrees) {
  View root = el("div");
  View* at = &root;
  for (int i = 0; i < kDeep; ++i) {
    at->Children = value::make<ViewList>(1);
    // Each list gets a single entry, so this reference stays valid while `at` moves down through
    // it.
    View& child = at->Children->items.append();
    child.Tag = "div";
    at = &child;
  }
  EXPECT_EQ(html(root), kNesting);
  EXPECT_EQ(compactViewJson(root), kNesting);
  View copy = deepCopy(root);  // iterative as well
  // Looks only at the second and third of the nested divs; the step before had to copy the full
  // depth without running out of stack.
  EXPECT_EQ(copy.child(0).child(0).Tag, "div");
}

}  // namespace
}  // namespace tavrine::appvm::testing
