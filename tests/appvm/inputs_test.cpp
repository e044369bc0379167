// Focus cycling, pointer landing and the reused input event dictionary.
#include <gtest/gtest.h>

#include "appvm/inputs.h"
#include "appvm/terminal_paint.h"
#include "value/display.h"
#include "value/registers.h"

namespace tavrine::appvm::testing {
namespace {

// Tests how keys and clicks are directed to panes and how they become event values. The focus and
// landing tests share this 30 by 10 layout, whose boxes leave part of the screen, such as its
// upper right, without a pane. The event tests depend on order: a value must be let go before the
// next call if its dictionary is to be used again.
TerminalScreen threePanes() {
  TerminalScreen s;
  resetTerminalScreen(30, 10, s);
  s.Panes = {{"a", 0, 0, 10, 5, false}, {"b", 10, 4, 20, 5, false}, {"c", 0, 5, 10, 5, true}};
  return s;
}

TEST(Inputs, FocusCycles) {
  TerminalScreen s = threePanes();
  EXPECT_EQ(cycleTerminalFocus(s, "c", "Tab"), "a");
  EXPECT_EQ(cycleTerminalFocus(s, "a", "Shift+Tab"), "c");
  EXPECT_EQ(cycleTerminalFocus(s, "b", "Tab"), "c");
  EXPECT_EQ(cycleTerminalFocus(s, "gone", "Tab"), "b") << "an unknown focus counts as the first pane";
  // Going back from the first pane wraps round to the last.
  EXPECT_EQ(cycleTerminalFocus(s, "gone", "Shift+Tab"), "c");
  EXPECT_FALSE(cycleTerminalFocus(s, "a", "Enter"));
  // Key names must match in letter case.
  EXPECT_FALSE(cycleTerminalFocus(s, "a", "tab"));
  TerminalScreen plain;
  resetTerminalScreen(3, 3, plain);
  EXPECT_FALSE(cycleTerminalFocus(plain, "", "Tab")) << "without panes Tab is delivered";
}

TEST(Inputs, PointerLanding) {
  TerminalScreen s = threePanes();
  // Pane coordinates start inside the border. The box b begins at (10, 4), so a click at (28, 7)
  // arrives as 28 - 10 - 1 = 17 and 7 - 4 - 1 = 2. With 20 columns and 5 rows its last cell is
  // (29, 8), which is border.
  struct Row {
    int64_t x, y;
    bool focuses;
    std::string pane;
    bool deliver;
    int64_t px, py;
  } rows[] = {
      {11, 5, true, "b", true, 0, 0},    // inside the box at (10, 4)
      {10, 5, true, "b", false, 0, 0},   // its left border only focuses
      {29, 8, true, "b", false, 0, 0},   // bottom-right corner
      {28, 7, true, "b", true, 17, 2},
      {5, 2, true, "a", true, 4, 1},
      {20, 1, false, "", false, 0, 0},   // on no pane
      {30, 0, false, "", false, 0, 0},   // at the screen's width
      {-1, 0, false, "", false, 0, 0},
      {0, 10, false, "", false, 0, 0},
  };
  for (const Row& r : rows) {
    PointerLanding l = landPointer(s, r.x, r.y);
    EXPECT_EQ(l.focuses, r.focuses) << r.x << "," << r.y;
    EXPECT_EQ(l.paneID, r.pane) << r.x << "," << r.y;
    EXPECT_EQ(l.deliver, r.deliver) << r.x << "," << r.y;
    // Clicks that are not delivered have no position worth checking; the zeros in those rows are
    // fillers.
    if (r.deliver) {
      EXPECT_EQ(l.x, r.px);
      EXPECT_EQ(l.y, r.py);
    }
  }
  TerminalScreen plain;
  resetTerminalScreen(4, 4, plain);
  PointerLanding l = landPointer(plain, 2, 3);
  EXPECT_TRUE(l.deliver);
  EXPECT_FALSE(l.focuses);
  EXPECT_EQ(l.paneID, "");
  EXPECT_EQ(l.x, 2);
  EXPECT_EQ(l.y, 3);
}

TEST(Inputs, EventDictionaryIsReused) {
  InputEvents events;
  value::Value first = events.keyInputEvent("Enter");
  ASSERT_TRUE(value::isBorrowedMap(first));
  EXPECT_EQ(value::Display(value::materialize(first)), R"({:button "" :key "Enter" :kind "key" :x -1 :y -1})");
  // Plain addresses are kept, which hold no reference and so do not count as someone using the
  // dictionary.
  const value::Object* storage = first.object();
  const value::Object* enter = value::asMap(first)->find("key")->object();
  // Lets go of the dictionary so that the next call may rewrite it.
  first = value::Value();
  value::Value click = events.pointerInputEvent(3, 4, "");
  EXPECT_EQ(click.object(), storage) << "one dictionary, rewritten";
  // An empty button is reported as "left", and the key from the event before is cleared.
  EXPECT_EQ(value::Display(value::materialize(click)), R"({:button "left" :key "" :kind "click" :x 3 :y 4})");
  click = value::Value();
  value::Value again = events.keyInputEvent("Enter");
  EXPECT_EQ(value::asMap(again)->find("key")->object(), enter) << "the key's String comes from the cache";
  again = value::Value();
  // Puts a second key between the two uses of Enter, so a cache of one would fail the next check.
  events.keyInputEvent("a");
  value::Value back = events.keyInputEvent("Enter");
  EXPECT_EQ(value::asMap(back)->find("key")->object(), enter) << "two keys are cached";
  // Someone still holding the dictionary: it is left alone.
  value::Value held = back;
  value::Value next = events.keyInputEvent("b");
  EXPECT_NE(next.object(), held.object());
  EXPECT_EQ(value::Display(value::materialize(held)), R"({:button "" :key "Enter" :kind "key" :x -1 :y -1})");
}

TEST(Inputs, RecordedInputs) {
  // The recorded form keeps the empty button as given, unlike the event above.
  EXPECT_EQ(value::Display(pointerInput(1, 2, "")), R"({:button "" :x 1 :y 2})");
  value::Value v = value::Value::integer(7);
  EXPECT_EQ(value::Display(dispatchInput("vm-1", &v)), R"({:handler "vm-1" :value 7})");
  // A null value leaves :value out of the map.
  EXPECT_EQ(value::Display(dispatchInput("vm-2", nullptr)), R"({:handler "vm-2"})");
}

}  // namespace
}  // namespace tavrine::appvm::testing
