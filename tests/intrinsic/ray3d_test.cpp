/*
 * Casts rays through a small walled grid and checks what each column reports. ray3d.cast-view
 * gives one Dict per column, while ray3d.cast-frame gives five flat values per column: distance,
 * side, wall, cell-x and cell-y. In compact mode the frame is a RayFrame, which keeps distances
 * apart from the other four values and can be refilled by a later cast. The remaining tests check
 * that this form equals the flat Vector, can be searched for a cell and prints as the same flat
 * JSON.
 */
#include "intrinsic/ray3d.h"

#include "native_cases.h"
#include "value/vectors.h"

namespace tavrine::intrinsic {
namespace {

using namespace testcases;

// A 3 x 3 ring of walls (values 1..9 by position) around an open centre.
Value ring() { return Ints({1, 2, 3, 4, 0, 6, 7, 8, 9}); }

// The order is the native's argument order; a later test changes columns through index 7. The
// parameters typed as Value let the refusal cases pass a wrong type.
std::vector<Value> castArgs(Value cells, int64_t w, int64_t h, Value ox, Value oy, Value angle,
                            Value fov, Value columns, Value maxDistance) {
  return {cells, I(w), I(h), ox, oy, angle, fov, columns, maxDistance};
}

// The origin (1.5, 1.5) is the middle of the ring's only open cell, index 1 * 3 + 1 = 4, half a
// unit from the surrounding walls.
std::vector<Value> centreCast(double angle = 0, int64_t columns = 1, double maxDistance = 10) {
  return castArgs(ring(), 3, 3, F(1.5), F(1.5), F(angle), F(1.0), I(columns), F(maxDistance));
}

TEST(RayCast, HitsTheWallAhead) {
  auto view = Execute("ray3d.cast-view", centreCast());
  ASSERT_TRUE(view);
  // At angle 0 the ray runs along +x and meets the face at x = 2 after 0.5. The cell there is (2,
  // 1), index 1 * 3 + 2 = 5, which holds wall 6; side 0 stands for an x face.
  Value want = V({D({{"column", I(0)}, {"distance", F(0.5)}, {"ray-distance", F(0.5)}, {"side", I(0)},
                     {"wall", I(6)}, {"cell-x", I(2)}, {"cell-y", I(1)}, {"hit-x", F(2.0)},
                     {"hit-y", F(1.5)}})});
  EXPECT_TRUE(deepEqual(*view, want)) << testingValue(*view);

  auto frame = Execute("ray3d.cast-frame", centreCast());
  ASSERT_TRUE(frame);
  EXPECT_TRUE(deepEqual(*frame, V({F(0.5), I(0), I(6), I(2), I(1)}))) << testingValue(*frame);

  // Looking down (+y) hits the cell below through a y face.
  auto down = Execute("ray3d.cast-frame", centreCast(1.5707963267948966));
  ASSERT_TRUE(down);
  const auto& items = value::asList(*down)->items;
  // The cosine of this angle is not exactly zero in doubles, so the distance is compared with a
  // tolerance.
  EXPECT_NEAR(items[0].asFloat(), 0.5, 1e-12);
  EXPECT_TRUE(deepEqual(V({items[1], items[2], items[3], items[4]}), Ints({1, 8, 1, 2})));
}

// The wall is 0.5 away, so a limit of 0.25 ends the ray first. The column then carries the limit
// as its distance, wall 0, -1 for side and cell, and the point reached, 1.5 + 0.25 = 1.75.
TEST(RayCast, MissBeyondMaximumDistance) {
  auto r = Execute("ray3d.cast-view", centreCast(0, 1, 0.25));
  ASSERT_TRUE(r);
  const value::Map* column = value::asMap(value::asList(*r)->items[0]);
  EXPECT_TRUE(deepEqual(*column->find("distance"), F(0.25)));
  EXPECT_TRUE(deepEqual(*column->find("ray-distance"), F(0.25)));
  EXPECT_TRUE(deepEqual(*column->find("side"), I(-1)));
  EXPECT_TRUE(deepEqual(*column->find("wall"), I(0)));
  EXPECT_TRUE(deepEqual(*column->find("cell-x"), I(-1)));
  EXPECT_TRUE(deepEqual(*column->find("hit-x"), F(1.75)));
}

TEST(RayCast, RefusesBadInput) {
  // A wrong type passed to cast-frame is reported under the cast-view name too.
  const std::string types = "ray3d.cast-view received values of the wrong type";
  const std::string shape = "ray3d.cast-view requires a rectangular grid and 1..4096 columns";
  const std::string values =
      "ray3d.cast-view requires finite coordinates, a valid field of view, and a positive maximum distance";
  const std::string cells = "ray3d.cast-view cells must be non-negative Int values";
  const std::string origin = "ray3d casting origin must be inside a traversable map cell";
  const Value r = ring();
  // The field of view must lie strictly between 0 and a full turn. An origin of 1e300 is finite
  // and passes that check, but it must be refused before it becomes a cell index, as converting so
  // large a double to an integer is undefined. A 4 x 3 grid needs 12 cells and gets 9.
  runCases({
      err("ray3d.cast-frame", castArgs(S("x"), 3, 3, F(1.5), F(1.5), F(0), F(1), I(1), F(10)), types),
      err("ray3d.cast-view", castArgs(r, 3, 3, S("1"), F(1.5), F(0), F(1), I(1), F(10)), types),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(1.5), F(1.5), F(0), F(1), F(1), F(10)), types),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(1.5), F(1.5), F(0), F(1), I(0), F(10)), shape),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(1.5), F(1.5), F(0), F(1), I(4097), F(10)), shape),
      err("ray3d.cast-view", castArgs(r, 4, 3, F(1.5), F(1.5), F(0), F(1), I(1), F(10)), shape),
      err("ray3d.cast-view", castArgs(r, 0, 3, F(1.5), F(1.5), F(0), F(1), I(1), F(10)), shape),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(1.5), F(1.5), F(0), F(6.283185307179586), I(1), F(10)), values),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(1.5), F(1.5), F(0), F(0), I(1), F(10)), values),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(1.5), F(kNaN), F(0), F(1), I(1), F(10)), values),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(1.5), F(1.5), F(0), F(1), I(1), F(0)), values),
      err("ray3d.cast-view", castArgs(Ints({1, 2, 3, 4, 0, -1, 7, 8, 9}), 3, 3, F(1.5), F(1.5), F(0), F(1), I(1), F(10)), cells),
      err("ray3d.cast-view", castArgs(V({I(1), I(2), I(3), I(4), I(0), F(6), I(7), I(8), I(9)}), 3, 3, F(1.5), F(1.5), F(0), F(1), I(1), F(10)), cells),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(0.5), F(0.5), F(0), F(1), I(1), F(10)), origin),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(-0.5), F(1.5), F(0), F(1), I(1), F(10)), origin),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(3.5), F(1.5), F(0), F(1), I(1), F(10)), origin),
      err("ray3d.cast-view", castArgs(r, 3, 3, F(1e300), F(1.5), F(0), F(1), I(1), F(10)), origin),
      // An origin of 2.0 stands in cell 2, a wall here.
      err("ray3d.cast-view", castArgs(r, 3, 3, F(2.0), F(1.5), F(0), F(1), I(1), F(10)), origin),
      err("ray3d.cast-view", {r}, "unknown or incorrectly called intrinsic ray3d.cast-view"),
  });
  // 4096 columns is the largest count accepted; 4097 is refused above.
  auto wide = Execute("ray3d.cast-frame", centreCast(0, 4096));
  ASSERT_TRUE(wide);
  EXPECT_EQ(value::asList(*wide)->items.size(), 5u * 4096);
}

TEST(RayFrames, CompactMatchesPlainAndReusesStorage) {
  auto args = centreCast(0.3, 64);
  auto plain = Execute("ray3d.cast-frame", args);
  ASSERT_TRUE(plain);

  // The machine hands its Int grid over unconverted.
  auto intArgs = args;
  intArgs[0] = value::makeIntVector({1, 2, 3, 4, 0, 6, 7, 8, 9});
  auto compact = ExecuteCompact("ray3d.cast-frame", intArgs);
  ASSERT_TRUE(compact);
  ASSERT_TRUE(compact->is(value::ObjectKind::RayFrame));
  // Deep equality treats a RayFrame and the flat Vector with the same values as equal.
  EXPECT_TRUE(deepEqual(*compact, *plain));
  EXPECT_EQ(compact->as<RayFrame>()->Len(), 5u * 64);

  auto frame = value::make<RayFrame>();
  auto first = ExecuteRayFrameCompactInto(args, frame.get());
  ASSERT_TRUE(first);
  // The result is the caller's own frame, not a copy, so the next cast into it overwrites what
  // this result shows.
  EXPECT_EQ(first->object(), frame.get());
  const double* storage = frame->distances.data();
  auto smaller = centreCast(0.1, 16);
  ASSERT_TRUE(ExecuteRayFrameCompactInto(smaller, frame.get()));
  // 16 columns fit in the storage grown for 64, so the buffer must stay where it is.
  EXPECT_EQ(frame->distances.data(), storage);
  EXPECT_EQ(frame->columns(), 16u);

  // A failing call leaves the frame as it was.
  auto bad = smaller;
  bad[7] = I(0);
  auto refused = ExecuteRayFrameCompactInto(bad, frame.get());
  ASSERT_FALSE(refused);
  EXPECT_EQ(frame->columns(), 16u);

  // Without a frame to fill, the call makes a new one.
  auto fresh = ExecuteRayFrameCompactInto(args, nullptr);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(deepEqual(*fresh, *plain));
  // A cast-view in compact mode still gives Dicts.
  auto view = ExecuteCompact("ray3d.cast-view", intArgs);
  ASSERT_TRUE(view);
  EXPECT_TRUE(value::asList(*view));
}

TEST(RayFrames, HitsCell) {
  const std::string bad = "ray3d.frame-hits-cell? requires a cast-frame result and Int cell coordinates";
  auto frame = ExecuteCompact("ray3d.cast-frame", centreCast());
  ASSERT_TRUE(frame);
  // A column with wall 0 is a miss and does not match even when its cell coordinates do, and a
  // wall that is not an Int counts as no hit. An empty frame hits nothing, but a length that is
  // not a multiple of five is an error.
  runCases({
      ok("ray3d.frame-hits-cell?", {*frame, I(2), I(1)}, B(true)),
      ok("ray3d.frame-hits-cell?", {*frame, I(1), I(1)}, B(false)),
      ok("ray3d.frame-hits-cell?", {V({F(0.5), I(0), I(6), I(2), I(1)}), I(2), I(1)}, B(true)),
      ok("ray3d.frame-hits-cell?", {V({F(0.5), I(0), I(0), I(2), I(1)}), I(2), I(1)}, B(false)),
      ok("ray3d.frame-hits-cell?", {V({F(0.5), I(0), S("w"), I(2), I(1)}), I(2), I(1)}, B(false)),
      ok("ray3d.frame-hits-cell?", {Ints({}), I(2), I(1)}, B(false)),
      err("ray3d.frame-hits-cell?", {Ints({0, 0, 1, 2, 1, 0, 0}), I(2), I(1)}, bad),
      err("ray3d.frame-hits-cell?", {*frame, F(2), I(1)}, bad),
      err("ray3d.frame-hits-cell?", {S("frame"), I(2), I(1)}, bad),
  });
  // The length is a multiple of five, so it is the 4097 columns, one over the limit, that get this
  // refused.
  std::vector<Value> tooLong(5 * 4097, I(0));
  std::vector<Value> args{V(tooLong), I(0), I(0)};
  auto r = Execute("ray3d.frame-hits-cell?", args);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), bad);
}

TEST(RayFrames, MarshalJSON) {
  RayFrame frame;
  frame.distances = {2.5};
  // Four values per column, in the order side, wall, cell-x, cell-y; the JSON puts the column's
  // distance in front of them.
  frame.metadata = {0, 3, 4, 1};
  EXPECT_EQ(MarshalJSON(&frame), "[2.5,0,3,4,1]");
  frame.distances.push_back(1e-7);
  frame.metadata.insert(frame.metadata.end(), {-1, 0, -1, -1});
  EXPECT_EQ(MarshalJSON(&frame), "[2.5,0,3,4,1,1e-7,-1,0,-1,-1]");
  EXPECT_EQ(MarshalJSON(nullptr), "null");
  EXPECT_EQ(Len(nullptr), 0u);
  // Two columns of five values each; a null frame counts as empty.
  EXPECT_EQ(Len(&frame), 10u);
  std::string out;
  // Large exponents carry a plus sign, while 1e-7 above has no padding zero as printf would give.
  appendJSONFloat(out, 1e21);
  EXPECT_EQ(out, "1e+21");
}

}  // namespace
}  // namespace tavrine::intrinsic
