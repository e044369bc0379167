// Canvases: their scale, items and pointer bindings.
#include <gtest/gtest.h>

#include "tavrine/desktop/gui_renderer.h"
#include "tavrine/desktop/gui_values.h"
#include "tavrine/desktop/view_builder.h"
#include "value/vectors.h"

namespace tavrine::desktop {
namespace {

using testing::el;
using testing::Prop;
using testing::snapshotOf;
using testing::text;

// The canvas's lines between the fixed lines of the frame.
std::string canvasLines(appvm::View canvas) {
  std::string script = renderNativeGUI(snapshotOf(std::move(canvas)));
  const std::string head = "set ::tvn_used {}\nwm title . \"App\"\n", tail = "tvn_prune .\n";
  EXPECT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
  return script.substr(head.size(), script.size() - head.size() - tail.size());
}

// The item lines only.
std::string itemLines(appvm::View canvas) {
  std::string all = canvasLines(std::move(canvas)), items;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\n', at) + 1;
    std::string_view line(all.data() + at, end - at);
    if (line.starts_with("tvn_canvas_item ")) items += line;
    at = end;
  }
  return items;
}

TEST(NativeGUICanvas, ScaleIsTheLargestThatFits) {
  struct Case {
    int64_t width, height, scale;
  } cases[] = {
      {320, 200, 2}, {256, 224, 3}, {100, 100, 4}, {400, 300, 1}, {768, 672, 1},
      {384, 336, 2}, {385, 100, 1}, {1, 1, 4},     {0, 0, 4},     {-5, 10, 4},
      {std::numeric_limits<int64_t>::max(), 1, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(nativeGUICanvasScale(c.width, c.height), c.scale) << c.width << "x" << c.height;
}

TEST(NativeGUICanvas, WidgetLinesBindingsAndPacking) {
  EXPECT_EQ(canvasLines(el("canvas", {}, {{"pointer", "vm-7"}}, {el("rect", {{"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}})})),
            "tvn_widget canvas .w1 -width \"640\" -height \"400\" -highlightthickness \"0\"\n"
            "tvn_canvas_begin .w1\n"
            "tvn_canvas_item .w1 rectangle \"tvn-item-0\" \"2 4 8 12\" -fill \"\" -outline \"black\" -width \"2\"\n"
            "tvn_canvas_end .w1\n"
            "bind .w1 <Button-1> [list tvn_pointer \"vm-7\" %x %y \"left\" 2]\n"
            "bind .w1 <Button-2> [list tvn_pointer \"vm-7\" %x %y \"middle\" 2]\n"
            "bind .w1 <Button-3> [list tvn_pointer \"vm-7\" %x %y \"right\" 2]\n"
            "tvn_pack .w1 -anchor nw -fill x\n");
  // A Float size counts by its whole part; a disabled canvas gets no
  // bindings, and neither does one without a pointer handler.
  EXPECT_EQ(canvasLines(el("canvas", {{"width", 160.9}, {"height", 100}, {"disabled", true}, {"style", "color: red"}},
                           {{"pointer", "vm-7"}})),
            "tvn_widget canvas .w1 -width \"640\" -height \"400\" -highlightthickness \"0\"\n"
            "tvn_canvas_begin .w1\ntvn_canvas_end .w1\n"
            "tvn_pack .w1 -anchor nw -fill x\n");
  EXPECT_EQ(canvasLines(el("canvas", {{"width", 768}, {"height", 672}})),
            "tvn_widget canvas .w1 -width \"768\" -height \"672\" -highlightthickness \"0\"\n"
            "tvn_canvas_begin .w1\ntvn_canvas_end .w1\n"
            "tvn_pack .w1 -anchor nw -fill x\n");
}

TEST(NativeGUICanvas, ItemsOfEachPrimitive) {
  struct Case {
    const char* name;
    appvm::View element;
    std::string item;  // at scale 2, after a first child that draws nothing but has index 0
  } cases[] = {
      {"a line", el("line", {{"x1", 1}, {"y1", 2}, {"x2", 3}, {"y2", 4}, {"stroke", "red"}, {"line-width", 3}}),
       "tvn_canvas_item .w1 line \"tvn-item-1\" \"2 4 6 8\" -fill \"red\" -width \"6\"\n"},
      {"a line with defaults", el("line"), "tvn_canvas_item .w1 line \"tvn-item-1\" \"0 0 0 0\" -fill \"black\" -width \"2\"\n"},
      {"an empty stroke is black, a missing fill empty",
       el("rect", {{"x", 1}, {"y", 1}, {"width", 2}, {"height", 2}, {"stroke", ""}}),
       "tvn_canvas_item .w1 rectangle \"tvn-item-1\" \"2 2 6 6\" -fill \"\" -outline \"black\" -width \"2\"\n"},
      {"a circle", el("circle", {{"cx", 10}, {"cy", 10}, {"radius", 3}, {"fill", "blue"}}),
       "tvn_canvas_item .w1 oval \"tvn-item-1\" \"14 14 26 26\" -fill \"blue\" -outline \"black\" -width \"2\"\n"},
      {"text with a pixel font", el("draw-text", {{"x", 1}, {"y", 2}, {"font", "12px Mono"}}, {}, {text("hi")}),
       "tvn_canvas_item .w1 text \"tvn-item-1\" \"2 4\" -text \"hi\" -anchor \"nw\" -font \"Mono -24\" -fill \"black\"\n"},
      {"text without a font uses its scale", el("pixel-text", {{"scale", 2}, {"fill", "#fff"}}, {}, {text("$")}),
       "tvn_canvas_item .w1 text \"tvn-item-1\" \"0 0\" -text \"\\$\" -anchor \"nw\" -font \"monospace -40\" -fill \"#fff\"\n"},
      {"text with another font as it is", el("draw-text", {{"font", "Helvetica 9"}}),
       "tvn_canvas_item .w1 text \"tvn-item-1\" \"0 0\" -text \"\" -anchor \"nw\" -font \"Helvetica 9\" -fill \"black\"\n"},
      {"an unknown primitive draws nothing", el("ray-columns"), ""},
  };
  for (Case& c : cases)
    EXPECT_EQ(itemLines(el("canvas", {el("fragment"), std::move(c.element)})), c.item) << c.name;
}

TEST(NativeGUICanvas, TileMapsDrawTheCellsThatHaveAColour) {
  value::Value mixedCells = value::makeList({value::Value::integer(0), value::Value::integer(1),
                                             value::Value::integer(-1), value::Value::integer(5),
                                             value::Value::integer(1), value::makeString("x")});
  value::Value colours = value::makeStringVector({value::makeString("#000"), value::makeString("#fff")});
  auto tileMap = [&](value::Value cells, value::Value colors, int64_t columns = 4) {
    return el("canvas", {{"width", 320}, {"height", 200}},
              {}, {el("tile-map", {{"x", 1}, {"y", 2}, {"columns", columns}, {"cell-size", 8}, {"cells", cells}, {"colors", colors}})});
  };
  EXPECT_EQ(itemLines(tileMap(mixedCells, colours)),
            "tvn_canvas_item .w1 rectangle \"tvn-item-0-0\" \"2 4 18 20\" -fill \"#000\" -outline \"\" -width \"1\"\n"
            "tvn_canvas_item .w1 rectangle \"tvn-item-0-1\" \"18 4 34 20\" -fill \"#fff\" -outline \"\" -width \"1\"\n"
            "tvn_canvas_item .w1 rectangle \"tvn-item-0-4\" \"2 20 18 36\" -fill \"#fff\" -outline \"\" -width \"1\"\n");
  // Integer cells and a generic list of colours read the same.
  value::Value intCells = value::makeIntVector({1, 0});
  value::Value listColours = value::makeList({value::makeString("a"), value::Value::integer(3)});
  EXPECT_EQ(itemLines(tileMap(intCells, listColours)),
            "tvn_canvas_item .w1 rectangle \"tvn-item-0-1\" \"18 4 34 20\" -fill \"a\" -outline \"\" -width \"1\"\n");
  EXPECT_EQ(itemLines(tileMap(intCells, value::makeIntVector({1, 2}))), "");  // colours that are no texts
  EXPECT_EQ(itemLines(tileMap(intCells, colours, 0)), "");
  EXPECT_EQ(itemLines(tileMap(intCells, value::makeList({}))), "");
  EXPECT_EQ(itemLines(tileMap(value::makeString("0 1"), colours)), "");
  EXPECT_EQ(itemLines(tileMap(value::makeFloatVector({0, 1}), colours)), "");
}

TEST(NativeGUICanvas, VectorsInTheirThreeForms) {
  value::Value ints = value::makeIntVector({4, 5});
  value::Value texts = value::makeStringVector({value::makeString("a")});
  value::Value generic = value::makeList({value::Value::integer(7), value::makeString("b"), value::Value::floating(1)});
  auto i = inspectNativeGUIVector(&ints), t = inspectNativeGUIVector(&texts), g = inspectNativeGUIVector(&generic);
  ASSERT_TRUE(i && t && g);
  EXPECT_EQ(i->len(), 2u);
  EXPECT_EQ(i->integer(1), 5);
  EXPECT_EQ(i->integer(2), std::nullopt);
  EXPECT_EQ(i->string(0), std::nullopt);
  EXPECT_EQ(t->len(), 1u);
  EXPECT_EQ(t->string(0), "a");
  EXPECT_EQ(t->integer(0), std::nullopt);
  EXPECT_EQ(g->len(), 3u);
  EXPECT_EQ(g->integer(0), 7);
  EXPECT_EQ(g->string(1), "b");
  EXPECT_EQ(g->integer(2), std::nullopt);
  value::Value number = value::Value::integer(1);
  EXPECT_FALSE(inspectNativeGUIVector(&number));
  EXPECT_FALSE(inspectNativeGUIVector(nullptr));
}

TEST(NativeGUICanvas, IntegersOfProperties) {
  value::Value i = value::Value::integer(-3), f = value::Value::floating(-2.9), big = value::Value::floating(1e300),
               s = value::makeString("4");
  EXPECT_EQ(nativeGUIInt(&i, 9), -3);
  EXPECT_EQ(nativeGUIInt(&f, 9), -2);
  EXPECT_EQ(nativeGUIInt(&big, 9), 9);
  EXPECT_EQ(nativeGUIInt(&s, 9), 9);
  EXPECT_EQ(nativeGUIInt(nullptr, 9), 9);
}

}  // namespace
}  // namespace tavrine::desktop
