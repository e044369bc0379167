#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "value/helpers.h"
#include "check/appmodel/app_model.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

using value::Value;
using Prop = std::pair<std::string, Value>;

using value::testing::B;
using value::testing::F;
using value::testing::I;
using value::testing::S;
using value::testing::V;

Span spanAt(int line) { return Span{{line * 10, line, 1}, {line * 10 + 5, line, 6}}; }

value::Ref<View> node(std::string tag, std::initializer_list<Prop> props, std::vector<value::Ref<View>> children = {},
                      int line = 2) {
  auto v = value::make<View>();
  v->Tag = std::move(tag);
  for (const auto& [k, x] : props) v->Props[k] = x;
  v->Children = std::move(children);
  v->Span = spanAt(line);
  return v;
}

// A text node is marked by having Text set while Tag is left alone.
value::Ref<View> textNode(int line) {
  auto v = value::make<View>();
  v->Text = "t";
  v->Span = spanAt(line);
  return v;
}

value::Ref<View> canvasOf(std::initializer_list<Prop> props, std::vector<value::Ref<View>> children = {}) {
  return node("canvas", props, std::move(children), 1);
}

// The size is valid here, so a failure in a case built with this comes from the children.
value::Ref<View> sized(std::vector<value::Ref<View>> children) {
  return canvasOf({{"width", I(320)}, {"height", I(240)}}, std::move(children));
}

// For a passing case the line is not looked at, so it may be left out.
struct Case {
  const char* name;
  value::Ref<View> canvas;
  std::string message;  // empty: passes
  int line = 0;         // the span's line of a failure
};

// A passing case must skip the checks below, which read the diagnostic. In a failing case the
// ASSERT returns from this function when no diagnostic came back, so the rows after it are not
// run.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto d = validateCanvas(*c.canvas);
    if (c.message.empty()) {
      EXPECT_FALSE(d) << c.name << ": " << d->message;
      continue;
    }
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(d->code, "S0003") << c.name;
    EXPECT_EQ(d->message, c.message) << c.name;
    EXPECT_EQ(d->primary, spanAt(c.line)) << c.name;
  }
}

// One message covers an absent size, a wrong type, a fraction and a value out of range.
const std::string kSize = "canvas width and height must be whole Number values from 1..4096";
// The range is open at the bottom and closed at the top: 0.5 and 240 pass, 0 and 240.5 do not.
const std::string kRate = "canvas :frame-rate must be a Number from greater than 0 through 240";

// Both ends of the size range count as valid, 1 and 4096, and a Float passes if it is whole, as
// 320.0 is. The size is checked before unknown properties, so a width of 0 is reported ahead of
// :title. A property present with nil is not treated as absent: :class nil is refused. The
// division 1.0 / 0.0 yields infinity, which is refused like a fraction.
TEST(Canvas, OwnProperties) {
  runCases({
      {"whole Float width", canvasOf({{"width", F(320.0)}, {"height", I(240)}}), ""},
      {"bounds", canvasOf({{"width", I(1)}, {"height", I(4096)}}), ""},
      {"fractional width", canvasOf({{"width", F(320.5)}, {"height", I(240)}}), kSize, 1},
      {"zero width", canvasOf({{"width", I(0)}, {"height", I(240)}}), kSize, 1},
      {"width 4097", canvasOf({{"width", I(4097)}, {"height", I(240)}}), kSize, 1},
      {"missing height", canvasOf({{"width", I(320)}}), kSize, 1},
      {"String width", canvasOf({{"width", S("320")}, {"height", I(240)}}), kSize, 1},
      {"infinite width", canvasOf({{"width", F(1.0 / 0.0)}, {"height", I(2)}}), kSize, 1},
      {"size comes first", canvasOf({{"width", I(0)}, {"title", S("x")}}), kSize, 1},
      {"unknown", canvasOf({{"width", I(3)}, {"height", I(3)}, {"title", S("x")}}), "canvas does not support :title", 1},
      {"delay is for primitives", canvasOf({{"width", I(3)}, {"height", I(3)}, {"delay", I(0)}}),
       "canvas does not support :delay", 1},
      {"label", canvasOf({{"width", I(3)}, {"height", I(3)}, {"label", I(5)}}), "canvas :label must be a String", 1},
      {"class nil", canvasOf({{"width", I(3)}, {"height", I(3)}, {"class", Value()}}), "canvas :class must be a String",
       1},
      {"disabled", canvasOf({{"width", I(3)}, {"height", I(3)}, {"disabled", I(1)}}), "canvas :disabled must be a Bool",
       1},
      {"continuous", canvasOf({{"width", I(3)}, {"height", I(3)}, {"continuous", S("y")}}),
       "canvas :continuous must be a Bool", 1},
      {"every property", canvasOf({{"width", I(3)}, {"height", I(3)}, {"label", S("l")}, {"class", S("c")},
                                   {"disabled", B(false)}, {"continuous", B(true)}, {"frame-rate", I(60)}}),
       ""},
      {"rate 240", canvasOf({{"width", I(3)}, {"height", I(3)}, {"frame-rate", I(240)}}), ""},
      {"rate 0.5", canvasOf({{"width", I(3)}, {"height", I(3)}, {"frame-rate", F(0.5)}}), ""},
      {"rate 0", canvasOf({{"width", I(3)}, {"height", I(3)}, {"frame-rate", I(0)}}), kRate, 1},
      {"rate -1", canvasOf({{"width", I(3)}, {"height", I(3)}, {"frame-rate", I(-1)}}), kRate, 1},
      {"rate 240.5", canvasOf({{"width", I(3)}, {"height", I(3)}, {"frame-rate", F(240.5)}}), kRate, 1},
      {"rate String", canvasOf({{"width", I(3)}, {"height", I(3)}, {"frame-rate", S("60")}}), kRate, 1},
      {"no children", sized({}), ""},
  });
}

TEST(Canvas, ChildrenMustBePrimitives) {
  runCases({
      {"text node", sized({textNode(3)}), "canvas children must be drawing primitives", 3},
      {"div", sized({node("div", {}, {}, 3)}), "canvas children must be drawing primitives", 3},
      {"nested canvas", sized({node("canvas", {{"width", I(3)}, {"height", I(3)}}, {}, 3)}),
       "canvas children must be drawing primitives", 3},
      {"first bad child wins",
       sized({node("rect", {{"x", I(0)}, {"y", I(0)}, {"width", I(1)}, {"height", I(1)}}, {}, 2),
              node("span", {}, {}, 3), node("div", {}, {}, 4)}),
       "canvas children must be drawing primitives", 3},
  });
}

// Extras overwrite the defaults, so a :width of 0 replaces the 10. Nothing can be removed this
// way, which is why cases with an absent property build their node directly.
value::Ref<View> rect(std::initializer_list<Prop> extra, std::vector<value::Ref<View>> children = {}) {
  auto r = node("rect", {{"x", I(0)}, {"y", I(0)}, {"width", I(10)}, {"height", I(10)}}, std::move(children));
  for (const auto& [k, x] : extra) r->Props[k] = x;
  return r;
}

// Changes the node it is given and returns the same one, so each case needs a node of its own. The
// lambdas in the next test build a new one at every call.
value::Ref<View> with(value::Ref<View> v, std::initializer_list<Prop> extra) {
  for (const auto& [k, x] : extra) v->Props[k] = x;
  return v;
}

// Each lambda builds a primitive with just enough properties to pass, so that a case can break one
// rule at a time.
TEST(Canvas, PrimitiveRules) {
  auto circle = [] { return node("circle", {{"cx", I(1)}, {"cy", I(1)}, {"radius", I(1)}}); };
  auto line = [] { return node("line", {{"x1", I(1)}, {"y1", I(1)}, {"x2", I(1)}, {"y2", F(2.5)}}); };
  auto drawText = [](std::vector<value::Ref<View>> children = {}) {
    return node("draw-text", {{"x", I(1)}, {"y", I(1)}}, std::move(children));
  };
  auto pixelText = [] { return node("pixel-text", {{"x", I(1)}, {"y", I(1)}}); };
  auto rays = [] {
    return node("ray-columns", {{"x", I(0)}, {"y", I(0)}, {"width", I(8)}, {"height", I(8)}, {"projection", F(0.5)},
                                {"hits", V({I(1)})}, {"colors", V({S("#fff")})}});
  };
  // The empty :cells is valid, unlike :colors, which needs at least one entry, and unlike the
  // :hits of ray-columns.
  auto tiles = [] {
    return node("tile-map", {{"x", I(0)}, {"y", I(0)}, {"columns", I(2)}, {"cell-size", I(4)}, {"cells", V({})},
                             {"colors", V({S("#000")})}});
  };
  runCases({
      {"every primitive", sized({rect({}), circle(), line(), drawText(), pixelText(), rays(), tiles()}), ""},
      {"rect width 0", sized({rect({{"width", I(0)}})}), ""},
      {"rect width -1", sized({rect({{"width", I(-1)}})}), "rect :width must be a non-negative Number", 2},
      {"rect height -1", sized({rect({{"height", F(-0.5)}})}), "rect :height must be a non-negative Number", 2},
      {"ray width 0", sized({with(rays(), {{"width", I(0)}})}), "ray-columns :width must be a positive Number", 2},
      {"ray height 0", sized({with(rays(), {{"height", I(0)}})}), "ray-columns :height must be a positive Number", 2},
      {"rect missing y wins over a later problem", sized({node("rect", {{"x", I(0)}, {"width", I(-4)}, {"height", I(1)}})}),
       "rect :y must be a Number", 2},
      {"required String", sized({rect({{"x", S("0")}})}), "rect :x must be a Number", 2},
      {"required nil", sized({rect({{"height", Value()}})}), "rect :height must be a Number", 2},
      {"circle blink is unknown", sized({with(circle(), {{"blink", I(1)}})}), "circle does not support :blink", 2},
      {"rect blink", sized({rect({{"blink", I(1)}})}), "rect :blink must be a Bool", 2},
      {"circle radius", sized({with(circle(), {{"radius", I(-1)}})}), "circle :radius must be a non-negative Number", 2},
      {"delay 0", sized({with(circle(), {{"delay", I(0)}})}), ""},
      {"delay -1", sized({with(line(), {{"delay", I(-1)}})}), "line :delay must be a non-negative Number", 2},
      {"line stroke", sized({with(line(), {{"stroke", I(3)}})}), "line :stroke must be a String", 2},
      {"line fill unknown", sized({with(line(), {{"fill", S("red")}})}), "line does not support :fill", 2},
      {"line-width", sized({rect({{"line-width", I(-2)}})}), "rect :line-width must be a non-negative Number", 2},
      {"draw-text font", sized({with(drawText(), {{"font", I(1)}})}), "draw-text :font must be a String", 2},
      {"draw-text text children", sized({drawText({textNode(3), textNode(4)})}), ""},
      {"draw-text rect child", sized({drawText({node("rect", {}, {}, 3)})}), "draw-text children must be text", 3},
      {"rect text child", sized({rect({}, {textNode(3)})}), "rect cannot have children", 2},
      {"pixel-text scale 2.0", sized({with(pixelText(), {{"scale", F(2.0)}})}), ""},
      {"pixel-text scale 0", sized({with(pixelText(), {{"scale", I(0)}})}),
       "pixel-text :scale must be a positive whole Number", 2},
      {"pixel-text scale 1.5", sized({with(pixelText(), {{"scale", F(1.5)}})}),
       "pixel-text :scale must be a positive whole Number", 2},
      {"ray stride 3", sized({with(rays(), {{"stride", I(3)}})}), ""},
      {"ray stride 2", sized({with(rays(), {{"stride", I(2)}})}),
       "ray-columns :stride must be a whole Number of at least 3", 2},
      {"ray stride 3.5", sized({with(rays(), {{"stride", F(3.5)}})}),
       "ray-columns :stride must be a whole Number of at least 3", 2},
      {"ray portal properties unexamined",
       sized({with(rays(), {{"blue-x", S("?")}, {"orange-view", Value()}, {"blue-color", I(3)}})}), ""},
      {"ray hits empty", sized({with(rays(), {{"hits", V({})}})}), "ray-columns :hits must be a non-empty Vector", 2},
      {"ray hits missing", sized({node("ray-columns", {{"x", I(0)}, {"y", I(0)}, {"width", I(8)}, {"height", I(8)},
                                                       {"projection", I(1)}, {"colors", V({S("a")})}})}),
       "ray-columns :hits must be a non-empty Vector", 2},
      {"ray numbers alone", sized({node("ray-columns", {{"x", I(0)}, {"y", I(0)}, {"width", I(8)}, {"height", I(8)},
                                                        {"projection", I(1)}})}),
       "ray-columns :hits must be a non-empty Vector", 2},
      {"tile numbers alone", sized({node("tile-map", {{"x", I(0)}, {"y", I(0)}, {"columns", I(2)}, {"cell-size", I(4)}})}),
       "tile-map requires :cells and :colors Vectors", 2},
      {"ray colors String", sized({with(rays(), {{"colors", S("red")}})}),
       "ray-columns :colors must be a non-empty Vector", 2},
      {"ray colors entries", sized({with(rays(), {{"colors", V({S("a"), I(1)})}})}),
       "ray-columns :colors entries must be Strings", 2},
      {"ray projection 0", sized({with(rays(), {{"projection", I(0)}})}),
       "ray-columns :projection must be a positive Number", 2},
      {"tile empty colors", sized({with(tiles(), {{"colors", V({})}})}), "tile-map requires :cells and :colors Vectors",
       2},
      {"tile cells missing", sized({node("tile-map", {{"x", I(0)}, {"y", I(0)}, {"columns", I(2)}, {"cell-size", I(4)},
                                                      {"colors", V({S("a")})}})}),
       "tile-map requires :cells and :colors Vectors", 2},
      {"tile colors entries", sized({with(tiles(), {{"colors", V({B(true)})}})}),
       "tile-map :colors entries must be Strings", 2},
      {"tile cell String", sized({with(tiles(), {{"cells", V({I(1), S("a")})}})}),
       "tile-map :cells entries must be finite Numbers", 2},
      {"tile cell NaN", sized({with(tiles(), {{"cells", V({F(0.0 / 0.0)})}})}),
       "tile-map :cells entries must be finite Numbers", 2},
      {"tile columns 2.5", sized({with(tiles(), {{"columns", F(2.5)}})}),
       "tile-map :columns must be a positive whole Number", 2},
      {"tile columns 0", sized({with(tiles(), {{"columns", I(0)}})}), "tile-map :columns must be a positive whole Number",
       2},
      {"tile cell-size 0", sized({with(tiles(), {{"cell-size", I(0)}})}), "tile-map :cell-size must be a positive Number",
       2},
  });
}

// One pass per child: a canvas of a million primitives is checked in one
// linear walk (a quadratic one would not finish in any test's time).
TEST(Canvas, MillionPrimitivesInOnePass) {
  auto canvas = sized({});
  // All 1,048,576 entries refer to this one rect, so the list is long without a million nodes
  // being built. Each entry is still visited as a child of its own.
  auto shared = rect({});
  canvas->Children.assign(1 << 20, shared);
  EXPECT_FALSE(validateCanvas(*canvas));
  canvas->Children.back() = node("div", {}, {}, 9);
  auto d = validateCanvas(*canvas);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->primary, spanAt(9));
}

}  // namespace
}  // namespace tavrine::check
