// Canvases and drawing primitives are checked before a snapshot holds them.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "render_harness.h"
#include "value/plain.h"
#include "value/vectors.h"
#include "view_program.h"

namespace tavrine::appvm::testing {
namespace {

using value::Value;
using Props = std::vector<std::pair<std::string, Node>>;

// The render's error, or "ok".
std::string check(const Node& tree) {
  // The same module runs through two harnesses that differ only in their flag, and both must give
  // the same frame. A difference is returned as text that equals no expected value, so the row
  // fails and shows both frames.
  bytecode::Module m = viewModule(tree);
  std::string plain = ViewHarness(m, false).frame();
  std::string transient = ViewHarness(m, true).frame();
  if (plain != transient) return "transient differs: " + plain + " / " + transient;
  // A frame starting with "! " carries an error; the two characters are cut so that rows can state
  // the bare message.
  return plain.starts_with("! ") ? plain.substr(2) : "ok";
}

// Sets no size, for the rows that test a missing or wrong width or height.
Node canvas(Props props, std::vector<Node> children = {}) { return V("canvas", std::move(props), std::move(children)); }
// A valid 100 by 50 canvas, so that a row using it fails only for the property or child it adds.
Node sized(Props more = {}, std::vector<Node> children = {}) {
  Props p{{"width", I(100)}, {"height", I(50)}};
  for (auto& e : more) p.push_back(std::move(e));
  return canvas(std::move(p), std::move(children));
}
// A valid rect with extra properties placed after the defaults. Rows that pass a width of -1
// repeat a key and rely on the later entry winning.
Node rect(Props more = {}) {
  Props p{{"x", I(0)}, {"y", I(0)}, {"width", I(1)}, {"height", I(1)}};
  for (auto& e : more) p.push_back(std::move(e));
  return V("rect", std::move(p));
}

TEST(Canvas, SizeAndProperties) {
  // One message covers every fault in the size: out of range, fractional or missing.
  const std::string size = "canvas width and height must be whole Number values from 1..4096";
  const std::string rate = "canvas :frame-rate must be a Number from greater than 0 through 240";
  // The rows sit on both sides of each limit. A size of 4096 passes, while 4097 and 0 fail; the
  // Float 100.0 counts as whole and 100.5 does not. The frame rate may be a fraction such as 0.5,
  // and its upper limit of 240 is included while 0 is not.
  struct Row {
    Node tree;
    std::string expected;
  } rows[] = {
      {canvas({{"width", I(4096)}, {"height", I(1)}}), "ok"},
      {canvas({{"width", F(100.0)}, {"height", I(1)}}), "ok"},
      {canvas({{"width", I(4097)}, {"height", I(1)}}), size},
      {canvas({{"width", I(0)}, {"height", I(1)}}), size},
      {canvas({{"width", F(100.5)}, {"height", I(1)}}), size},
      {canvas({{"width", I(10)}}), size},
      {sized({{"frame-rate", I(240)}}), "ok"},
      {sized({{"frame-rate", F(0.5)}}), "ok"},
      {sized({{"frame-rate", I(0)}}), rate},
      {sized({{"frame-rate", I(-1)}}), rate},
      {sized({{"frame-rate", F(240.5)}}), rate},
      {sized({{"frame-rate", S("fast")}}), rate},
      {sized({{"style", S("color:red")}}), "canvas does not support :style"},
      {sized({{"class", I(1)}}), "canvas :class must be a String"},
      {sized({{"continuous", I(1)}}), "canvas :continuous must be a Bool"},
      {sized({{"label", S("l")}, {"disabled", B(true)}, {"buffered-keys", B(false)}}), "ok"},
      {sized({}, {S("text")}), "canvas children must be drawing primitives"},
      {sized({}, {V("div")}), "canvas children must be drawing primitives"},
      {sized({{"on-frame", S("tick")}}, {rect()}), "ok"},
  };
  // EXPECT_EQ lets the remaining rows run after one fails.
  for (const Row& row : rows) EXPECT_EQ(check(row.tree), row.expected);
}

TEST(Canvas, Primitives) {
  // The smallest Vectors that pass, with one entry each, shared by the ray-columns and tile-map
  // rows.
  Node hits = Vec({I(1)});
  Node colors = Vec({S("#fff")});
  // Everything ray-columns needs except :hits and :colors, which each row supplies or leaves out
  // to reach its error.
  Props ray{{"x", I(0)}, {"y", I(0)}, {"width", I(10)}, {"height", I(10)}, {"projection", I(1)}};
  auto rays = [&](Props more) {
    // Works on a copy, so one row's additions do not leak into the next.
    Props p = ray;
    for (auto& e : more) p.push_back(std::move(e));
    // ray-columns is tested inside a canvas, while the tile-map helper below returns the bare
    // primitive; the checks apply to both.
    return sized({}, {V("ray-columns", p)});
  };
  // The tile-map counterpart of `ray`, with :cells and :colors left to the rows.
  Props tile{{"x", I(0)}, {"y", I(0)}, {"columns", I(1)}, {"cell-size", I(1)}};
  auto tiles = [&](Props more) {
    Props p = tile;
    for (auto& e : more) p.push_back(std::move(e));
    return V("tile-map", p);
  };
  const std::string rayDims = "ray-columns requires positive dimensions/projection and non-empty :hits/:colors Vectors";
  // Unlike :hits, :cells may be empty, so this message asks for Vectors without calling them
  // non-empty.
  const std::string tileDims = "tile-map requires positive columns/cell-size and :cells/:colors Vectors";
  // Zero is a valid width, height or radius, but -1 and -2 are refused. A whole Float such as 2.0
  // serves as a :scale and 1.5 does not; :stride starts at 3, so 2 fails. The primitives also
  // differ in what they accept: rect takes :blink where circle refuses it, and line refuses :fill.
  // A wrong type and a missing property give the same message, as the two rect rows for :height
  // and :x show.
  struct Row {
    Node tree;
    std::string expected;
  } rows[] = {
      {V("rect", {{"x", I(0)}, {"y", I(0)}, {"width", I(1)}}), "rect :height must be a Number"},
      {rect({{"width", I(-1)}}), "rect width and height must be non-negative Numbers"},
      {V("rect", {{"x", I(0)}, {"y", I(0)}, {"width", I(0)}, {"height", I(0)}}), "ok"},
      {V("rect", {{"x", S("0")}, {"y", I(0)}, {"width", I(0)}, {"height", I(0)}}), "rect :x must be a Number"},
      {rect({{"blink", I(1)}}), "rect :blink must be a Bool"},
      {rect({{"fill", I(1)}}), "rect :fill must be a String"},
      {rect({{"line-width", F(-0.5)}}), "rect :line-width must be a non-negative Number"},
      {V("circle", {{"cx", I(0)}, {"cy", I(0)}, {"radius", I(0)}}), "ok"},
      {V("circle", {{"cx", I(0)}, {"cy", I(0)}, {"radius", I(-2)}}), "circle :radius must be a non-negative Number"},
      {V("circle", {{"cx", I(0)}, {"cy", I(0)}, {"radius", I(1)}, {"blink", B(true)}}),
       "circle does not support :blink"},
      {V("line", {{"x1", I(0)}, {"y1", I(0)}, {"x2", I(0)}, {"y2", I(0)}, {"fill", S("red")}}),
       "line does not support :fill"},
      {V("line", {{"x1", I(0)}, {"y1", I(0)}, {"x2", I(0)}, {"y2", I(0)}, {"delay", I(-1)}}),
       "line :delay must be a non-negative Number"},
      {V("pixel-text", {{"x", I(0)}, {"y", I(0)}, {"scale", I(2)}}), "ok"},
      {V("pixel-text", {{"x", I(0)}, {"y", I(0)}, {"scale", F(2.0)}}), "ok"},
      {V("pixel-text", {{"x", I(0)}, {"y", I(0)}, {"scale", F(1.5)}}), "pixel-text :scale must be a positive whole Number"},
      {V("pixel-text", {{"x", I(0)}, {"y", I(0)}, {"scale", I(0)}}), "pixel-text :scale must be a positive whole Number"},
      {V("draw-text", {{"x", I(0)}, {"y", I(0)}}, {S("hi")}), "ok"},
      {V("draw-text", {{"x", I(0)}, {"y", I(0)}}, {V("span")}), "draw-text children must be text"},
      {V("rect", {{"x", I(0)}, {"y", I(0)}, {"width", I(1)}, {"height", I(1)}}, {S("x")}), "rect cannot have children"},
      {rays({{"hits", hits}, {"colors", colors}, {"stride", I(3)}}), "ok"},
      {rays({{"hits", hits}, {"colors", colors}, {"stride", I(2)}}), "ray-columns :stride must be a whole Number of at least 3"},
      {rays({{"hits", Vec({})}, {"colors", colors}}), rayDims},
      {rays({{"colors", colors}}), rayDims},
      {rays({{"hits", hits}, {"colors", Vec({I(1)})}}), "ray-columns :colors entries must be Strings"},
      {rays({{"hits", hits}, {"colors", colors}, {"blue-view", S("any")}, {"orange-x", B(true)}}), "ok"},
      {tiles({{"cells", Vec({})}, {"colors", colors}}), "ok"},
      {tiles({{"cells", Vec({I(1), F(2.5)})}, {"colors", colors}}), "ok"},
      {tiles({{"cells", Vec({S("x")})}, {"colors", colors}}), "tile-map :cells entries must be finite Numbers"},
      {V("tile-map", {{"x", I(0)}, {"y", I(0)}, {"columns", F(2.5)}, {"cell-size", I(1)}, {"cells", Vec({})},
                      {"colors", colors}}),
       tileDims},
      {tiles({{"cells", Vec({})}}), tileDims},
      {tiles({{"cells", Vec({})}, {"colors", Vec({B(true)})}}), "tile-map :colors entries must be Strings"},
  };
  for (const Row& row : rows) EXPECT_EQ(check(row.tree), row.expected);
}

TEST(Canvas, DictChildrenAreCheckedByTheCanvas) {
  using value::makeList;
  using value::makeMap;
  using value::makeString;
  // Builds the canvas as a runtime Dict instead of a Node, so the child reaches the renderer as a
  // plain value.
  auto canvasOf = [](Value child) {
    return makeMap({{"tag", makeString("canvas")},
                    {"props", makeMap({{"width", Value::integer(10)}, {"height", Value::integer(10)}})},
                    {"children", makeList({child})}});
  };
  // The radius is a Value, so the same helper can carry an Int or a NaN.
  auto circle = [](Value radius) {
    return makeMap({{"tag", makeString("circle")},
                    {"props", makeMap({{"cx", Value::integer(1)}, {"cy", Value::integer(1)}, {"radius", radius}})}});
  };
  // The first 16 characters are exactly the opening brace, the tag entry and its comma; the rest
  // of the output is left open.
  EXPECT_EQ(renderPlain(canvasOf(circle(Value::integer(2)))).substr(0, 16), R"({"tag":"canvas",)");
  // renderPlain keeps the "! " mark that check() strips, so it is part of the expected text here.
  EXPECT_EQ(renderPlain(canvasOf(circle(Value::integer(-2)))), "! circle :radius must be a non-negative Number");
  // NaN is reported as not being a Number at all, a different message from the one for a negative
  // radius.
  EXPECT_EQ(renderPlain(canvasOf(circle(Value::floating(std::nan(""))))), "! circle :radius must be a Number");
  // Outside a canvas a Dict primitive is not checked.
  EXPECT_EQ(renderPlain(circle(Value::integer(-2))).substr(0, 16), R"({"tag":"circle",)");
  // A typed list of cells, as transient frames pass it.
  Value typed = value::makeFloatVector({1.0, std::numeric_limits<double>::infinity()});
  // The first cell is valid and the second is infinite, so the check has to read past the first
  // entry of the typed vector.
  Value tile = makeMap({{"tag", makeString("tile-map")},
                        {"props", makeMap({{"x", Value::integer(0)}, {"y", Value::integer(0)},
                                           {"columns", Value::integer(1)}, {"cell-size", Value::integer(1)},
                                           {"cells", typed}, {"colors", value::makeStringVector({makeString("#000")})}})}});
  EXPECT_EQ(renderPlain(canvasOf(tile)), "! tile-map :cells entries must be finite Numbers");
  // The same fault in an ordinary list, with an Int ahead of the NaN, must give the same message
  // as the typed vector.
  Value nanCells = makeList({Value::integer(1), Value::floating(std::nan(""))});
  Value generic = makeMap({{"tag", makeString("tile-map")},
                           {"props", makeMap({{"x", Value::integer(0)}, {"y", Value::integer(0)},
                                              {"columns", Value::integer(1)}, {"cell-size", Value::integer(1)},
                                              {"cells", nanCells}, {"colors", makeList({makeString("#000")})}})}});
  EXPECT_EQ(renderPlain(canvasOf(generic)), "! tile-map :cells entries must be finite Numbers");
}

TEST(Canvas, PrimitivesOutsideACanvasAreChecked) {
  // The counterpart to the Dict circle above, which passes outside a canvas: a primitive built as
  // a Node is checked even when its parent is a div.
  EXPECT_EQ(check(V("div", {}, {rect({{"width", I(-1)}})})), "rect width and height must be non-negative Numbers");
}

}  // namespace
}  // namespace tavrine::appvm::testing
