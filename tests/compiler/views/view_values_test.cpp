// What the lowered views, sequences, terminals and commands are on the
// machine: the compact values its hosts read.
#include <gtest/gtest.h>

#include "bytecode/vm/executor.h"
#include "value/collection.h"
#include "value/host_access.h"
#include "value/plain.h"
#include "value/terminal.h"
#include "value/views.h"
#include "view_fixture.h"

namespace tavrine::compiler::testing {
namespace {

using value::Value;

bytecode::ExecResult runSnippet(const std::string& body, std::vector<std::string> parameters = {},
                                std::vector<Value> arguments = {}) {
  auto s = lowerSnippet(body, std::move(parameters));
  // A lowering error is returned in the form of an execution error, so the callers' single check
  // on the result reports both kinds with their text.
  if (!s.error.empty()) return std::unexpected(bytecode::ExecError{s.error, std::nullopt});
  return bytecode::ExecuteFunctionWithHost(bytecode::Limits{}, nullptr, 0, std::move(arguments), s.module);
}

std::string text(const Value& v) {
  // A value of another kind gives a readable marker instead of reading an empty result, so a wrong
  // kind shows up as an ordinary mismatch.
  auto s = value::stringValue(v);
  return s ? std::string(*s) : "<not a string>";
}

TEST(ViewValues, ElementHoldsPropertiesInDescriptorOrderAndChildrenAsWritten) {
  // Properties and children are spread over the head line and the lines below to show that each
  // list is gathered across both in source order. Property values carry no names of their own: the
  // value at index i belongs to the name at index i in the descriptor.
  auto r = runSnippet("div \"a\" :id \"x\" \"b\"\n  :class \"c\"\n  span \"d\"");
  ASSERT_TRUE(r) << r.error().text();
  const value::ViewValue* view = value::asView(*r);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->tag(), "div");
  EXPECT_EQ(view->descriptor->propertyNames, (std::vector<std::string>{"id", "class"}));
  EXPECT_EQ(text(view->properties.at(0)), "x");
  EXPECT_EQ(text(view->properties.at(1)), "c");
  ASSERT_EQ(view->children.size(), 3u);
  EXPECT_EQ(text(view->children.at(0)), "a");
  EXPECT_EQ(text(view->children.at(1)), "b");
  ASSERT_NE(value::asView(view->children.at(2)), nullptr);
  EXPECT_EQ(value::asView(view->children.at(2))->tag(), "span");
}

TEST(ViewValues, ChildrenCaptureNamesOfTheEnclosingFunction) {
  // Each child is lowered to a function of its own, so `greeting` and `name` must be captured to
  // be visible there. The inner `p` lies two functions deep, and the `li` around it has to pass
  // `name` on although it does not use it itself.
  auto r = runSnippet("let greeting (concat \"hi \" name)\nul\n  li greeting\n  li\n    p name", {"name:String"},
                      {value::makeString("ann")});
  ASSERT_TRUE(r) << r.error().text();
  const value::ViewValue* list = value::asView(*r);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->children.size(), 2u);
  EXPECT_EQ(text(value::asView(list->children.at(0))->children.at(0)), "hi ann");
  const value::ViewValue* nested = value::asView(value::asView(list->children.at(1))->children.at(0));
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(text(nested->children.at(0)), "ann");
}

TEST(ViewValues, KeyedForGivesAKeyedSequenceInInputOrder) {
  auto r = runSnippet("for x in [\"a\" \"b\" \"c\"] :key x\n  li x");
  ASSERT_TRUE(r) << r.error().text();
  auto sequence = value::InspectKeyedSequence(*r);
  ASSERT_TRUE(sequence);
  ASSERT_EQ(sequence->Count(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    auto item = sequence->ItemAt(i);
    ASSERT_TRUE(item);
    // The keys are the input strings themselves, so item 0 must carry "a", item 1 "b" and item 2
    // "c".
    EXPECT_EQ(text(item->key), std::string(1, static_cast<char>('a' + i)));
    ASSERT_NE(value::asView(item->view), nullptr);
  }
}

TEST(ViewValues, ForBodyIsABlockWhoseLastLineIsTheItem) {
  // The `p` line is evaluated and its view dropped; for x = 2 the item is the text of 2 * 10.
  auto s = lowerSnippet("for x in [1 2]\n  let y (* x 10)\n  p \"ignored\"\n  str y");
  EXPECT_EQ(s.run(), "= [\"10\" \"20\"]");
}

// Past one register window the children are built in chunks; the value
// still holds one element per child, whichever `when` holds.
TEST(ViewValues, ViewsOfManyChildrenHoldOneElementPerChild) {
  // The counts lie on both sides of the chunk limit of 64: 64 still fits in one vector, 65 is the
  // first to be split, and 300 needs several rounds.
  for (int count : {3, 64, 65, 300}) {
    std::string body = "let v\n  views\n";
    // Child i shows its paragraph when n > i. For n = 0 no condition holds; for n = 100 those of
    // children 0 to 99 do, so a run of 300 mixes both cases. A `when` gives one vector, empty or
    // not, and that vector counts as one element.
    for (int i = 0; i < count; ++i) body += "    when (> n " + std::to_string(i) + ")\n      p \"c\"\n";
    // Counted here, not by `length`, which refuses a run of views.
    body += "v";
    for (int64_t n : {0, 100}) {
      auto r = runSnippet(body, {"n:Int"}, {Value::integer(n)});
      ASSERT_TRUE(r) << count << ": " << r.error().text();
      auto elements = value::collectionFromRegister(*r);
      ASSERT_TRUE(elements) << count;
      EXPECT_EQ(elements->len(), static_cast<size_t>(count)) << count << " children, n " << n;
    }
  }
}

TEST(ViewValues, TerminalIsCompactWithItsDrawings) {
  auto r = runSnippet("terminal 80 24\n  text 1 2 \"hi\" \"red\"\n  glyph 3 4 \"@\" \"blue\"\n  cursor 5 6");
  ASSERT_TRUE(r) << r.error().text();
  const value::TerminalValue* t = value::TerminalValueOf(*r);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->valid);
  EXPECT_EQ(t->width, 80);
  EXPECT_EQ(t->height, 24);
  ASSERT_EQ(t->draws.Len(), 3u);
  struct expected {
    uint8_t kind;
    int64_t x, y;
    std::string content, color;
  };
  // The kinds are numbered 0 for text, 1 for glyph and 2 for cursor. The cursor line names no
  // shape or color, so its row expects the defaults filled in by the lowering.
  const expected rows[] = {{0, 1, 2, "hi", "red"}, {1, 3, 4, "@", "blue"}, {2, 5, 6, "block", "white"}};
  for (size_t i = 0; i < 3; ++i) {
    Value d = t->draws.At(i);
    ASSERT_TRUE(d.is(value::ObjectKind::TerminalDraw)) << i;
    const auto* draw = d.as<value::TerminalDraw>();
    // Validity is a flag on the drawing as well as on the terminal, so a drawing of the right kind
    // is not enough by itself.
    EXPECT_TRUE(draw->valid);
    EXPECT_EQ(draw->kind, rows[i].kind);
    EXPECT_EQ(draw->x, rows[i].x);
    EXPECT_EQ(draw->y, rows[i].y);
    EXPECT_EQ(draw->content, rows[i].content);
    EXPECT_EQ(draw->color, rows[i].color);
  }
  // With no drawing lines the list is empty and the terminal is still valid.
  auto empty = runSnippet("terminal 80 24");
  ASSERT_TRUE(empty);
  ASSERT_NE(value::TerminalValueOf(*empty), nullptr);
  EXPECT_EQ(value::TerminalValueOf(*empty)->draws.Len(), 0u);
  EXPECT_TRUE(value::TerminalValueOf(*empty)->valid);
}

TEST(ViewValues, WorkspaceSurfacesAreCompact) {
  // The second surface of the outer split is itself a split, so the checks go down two levels.
  // Each surface is held as a general value and has to be opened by the accessor of its kind, with
  // a null check before its fields are read.
  auto r = runSnippet(
      "workspace 100 40\n  split \"columns\" 30\n    pane \"left\" \"Files\"\n      terminal 30 40\n"
      "    split \"rows\" 20\n      pane \"top\" \"Edit\"\n        terminal 70 20\n      pane \"bottom\" \"Log\"\n"
      "        terminal 70 20");
  ASSERT_TRUE(r) << r.error().text();
  const value::TerminalWorkspace* w = value::TerminalWorkspaceValue(*r);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->valid);
  EXPECT_EQ(w->width, 100);
  const value::TerminalSplit* split = value::TerminalSplitValue(w->root);
  ASSERT_NE(split, nullptr);
  EXPECT_TRUE(split->valid);
  EXPECT_EQ(split->direction, "columns");
  EXPECT_EQ(split->size, 30);
  const value::TerminalPane* left = value::TerminalPaneValue(split->first);
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->id, "left");
  EXPECT_EQ(left->title, "Files");
  ASSERT_NE(value::TerminalValueOf(left->content), nullptr);
  const value::TerminalSplit* inner = value::TerminalSplitValue(split->second);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->direction, "rows");
  ASSERT_NE(value::TerminalPaneValue(inner->second), nullptr);
  EXPECT_EQ(value::TerminalPaneValue(inner->second)->title, "Log");
}

TEST(ViewValues, CommandIsATaggedDictionary) {
  auto s = lowerSnippet("command\n  :error e\n  :ok o\n  :run t\n  :model m", {"m", "t", "o", "e"});
  // The printed form lists the keys in sorted order, which is neither the order in the source nor
  // the one in which the lowering loads them. The arguments 1 to 4 are m, t, o and e, so `:run`
  // shows 2 and `:error` 4.
  EXPECT_EQ(s.run({Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(4)}),
            "= {:$tavrine \"command\" :error 4 :model 1 :ok 3 :run 2}");
}

TEST(ViewValues, CommandRunAcceptsAHostTask) {
  // The snippet is lowered but not run; the point is that a host call is accepted as the value of
  // `:run`.
  auto s = lowerSnippet("command\n  :model m\n  :run (call clock.now)\n  :ok m\n  :error m", {"m"});
  EXPECT_TRUE(s.error.empty()) << s.error;
}

}  // namespace
}  // namespace tavrine::compiler::testing
