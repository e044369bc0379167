#include "native_cases.h"

namespace tavrine::intrinsic {
namespace {

using namespace testcases;

Value cells(std::initializer_list<const char*> texts) {
  std::vector<Value> out;
  for (const char* t : texts) out.push_back(S(t));
  return V(std::move(out));
}

TEST(GridNatives, MatchingComponent) {
  const std::string bad = "grid.matching-component requires a rectangular value grid and valid start";
  const Value board = cells({"a", "a", "b", "a", "b", "a"});  // 3 x 2
  runCases({
      ok("grid.matching-component", {board, I(3), I(2), I(0)}, Ints({0, 1, 3})),
      ok("grid.matching-component", {board, I(3), I(2), I(5)}, Ints({5})),
      // Breadth-first from the start, neighbours left, right, up, down.
      ok("grid.matching-component", {cells({"x", "x", "x", "x"}), I(2), I(2), I(3)}, Ints({3, 2, 1, 0})),
      ok("grid.matching-component", {V({I(1), F(1.0), I(1)}), I(3), I(1), I(0)}, Ints({0})),
      err("grid.matching-component", {board, I(0), I(2), I(0)}, bad),
      err("grid.matching-component", {cells({"a", "a", "b", "a", "b"}), I(3), I(2), I(0)}, bad),
      err("grid.matching-component", {board, I(3), I(2), I(6)}, bad),
      err("grid.matching-component", {board, I(3), I(2), I(-1)}, bad),
      err("grid.matching-component", {board, I(3), I(2), F(0)}, bad),
  });
}

TEST(GridNatives, SizeLimit) {
  std::vector<Value> big(1024 * 1024, I(0));
  Value grid = V(big);
  std::vector<Value> args{grid, I(1024), I(1024), I(0)};
  auto r = Execute("grid.matching-component", args);
  ASSERT_TRUE(r);
  EXPECT_EQ(value::asList(*r)->items.size(), big.size());
  // 1,025 x 1,024 is over the cell limit even with a matching Vector.
  big.resize(1025 * 1024, I(0));
  std::vector<Value> over{V(big), I(1025), I(1024), I(0)};
  auto refused = Execute("grid.matching-component", over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "grid.matching-component requires a rectangular value grid and valid start");
}

TEST(GridNatives, PlacementIndices) {
  runCases({
      // No cell equals the target: every empty cell qualifies.
      ok("grid.placement-indices", {cells({"", "a", "", "b"}), I(2), I(2), S("z")}, Ints({0, 2})),
      // Otherwise only empty cells next to a target cell.
      ok("grid.placement-indices", {cells({"", "a", "", "", "", ""}), I(3), I(2), S("a")}, Ints({0, 2, 4})),
      ok("grid.placement-indices", {cells({"", "", "", ""}), I(2), I(2), S("x")}, Ints({0, 1, 2, 3})),
      ok("grid.placement-indices", {cells({"", "", "", ""}), I(2), I(2), S("")}, Ints({0, 1, 2, 3})),
      ok("grid.placement-indices", {cells({"", "x"}), I(2), I(1), S("")}, Ints({})),
      // The Int 1 is not the Float 1.0.
      ok("grid.placement-indices", {V({S(""), F(1.0), S("")}), I(3), I(1), I(1)}, Ints({0, 2})),
      ok("grid.placement-indices", {V({S(""), I(1), S(""), S("")}), I(4), I(1), I(1)}, Ints({0, 2})),
      err("grid.placement-indices", {cells({"", ""}), I(3), I(1), S("")},
          "grid.placement-indices requires a rectangular value grid"),
  });
}

TEST(GridNatives, CenteredSubset) {
  const std::string dims = "grid.centered-subset requires valid dimensions and count";
  runCases({
      ok("grid.centered-subset", {Ints({0, 2, 1}), I(3), I(1), I(1)}, Ints({1})),
      ok("grid.centered-subset", {Ints({0, 2, 1}), I(3), I(1), I(5)}, Ints({1, 0, 2})),
      ok("grid.centered-subset", {Ints({0, 2, 1}), I(3), I(1), I(0)}, Ints({})),
      ok("grid.centered-subset", {Ints({}), I(3), I(1), I(2)}, Ints({})),
      // Duplicates stay; the centre of 0,0,8 on a 3x3 grid lies nearer 0.
      ok("grid.centered-subset", {Ints({8, 0, 0}), I(3), I(3), I(3)}, Ints({0, 0, 8})),
      err("grid.centered-subset", {Ints({0, 3}), I(3), I(1), I(1)}, "grid.centered-subset contains an invalid index"),
      err("grid.centered-subset", {V({F(0)}), I(3), I(1), I(1)}, "grid.centered-subset contains an invalid index"),
      err("grid.centered-subset", {Ints({0}), I(0), I(1), I(1)}, dims),
      err("grid.centered-subset", {Ints({0}), I(3), I(1), I(-1)}, dims),
      err("grid.centered-subset", {S("0"), I(3), I(1), I(1)}, dims),
  });
  std::vector<Value> many(1048577, I(0));
  std::vector<Value> args{V(many), I(1), I(1), I(1)};
  auto r = Execute("grid.centered-subset", args);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "grid.centered-subset contains too many indices");
}

TEST(GridNatives, CenteredSubsetKeysNeedMoreThan64Bits) {
  // On a 1,048,576 x 1 row with a million indices, n * x reaches about 2^40
  // and the squared keys overflow 64 bits; truncated keys would put the
  // 400,000 copies of 0 before the 600,000 copies of the last cell.
  const int64_t w = 1048576;
  std::vector<Value> indices;
  for (int i = 0; i < 400000; ++i) indices.push_back(I(0));
  for (int i = 0; i < 600000; ++i) indices.push_back(I(w - 1));
  indices.push_back(I(w / 2));
  std::vector<Value> args{V(indices), I(w), I(1), I(2)};
  auto r = Execute("grid.centered-subset", args);
  ASSERT_TRUE(r);
  EXPECT_TRUE(deepEqual(*r, Ints({w / 2, w - 1}))) << testingValue(*r);
}

}  // namespace
}  // namespace tavrine::intrinsic
