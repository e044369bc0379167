// A merge sort written in the language, merges whose result takes the
// rest of a run, and records made anew at every step of a loop: the
// machine answers their steps in place (an ordering callback and its
// branch, a slice joined straight onto a dying vector, a record's names
// copied without counting), so every version someone still holds must stay
// as it was, with every pass set, plain, prepared and with the fast paths
// off, and at every instruction budget.
#include <gtest/gtest.h>

#include <string>

#include "bytecode/vm/run_all_ways.h"
#include "compiler/compile.h"
#include "compiler/optimiser/pass_differential.h"

namespace tavrine::compiler::testing {
namespace {

// A program's definitions, the entry of its full run with the value it
// gives, and the smaller entry that the budget sweep runs.
struct loopCase {
  const char* definitions;
  const char* entry;
  const char* expected;
  const char* smallEntry;
};

// Sorting a held vector up, down and by a callback of two Ints, at sizes
// from one element (no merge) to several levels of merges.
const char* const kSortDefinitions =
     "use \"std/sort.tvn\"\n"
     "def by-rest [a: Int b: Int] -> Bool\n"
     "  < (% a 3) (% b 3)\n"
     "def build [v: Vector[Int] i: Int n: Int seed: Int] -> Vector[Int]\n"
     "  if (>= i n)\n"
     "    v\n"
     "    build (append v (% seed 1000)) (+ i 1) n (% (+ (* seed 1103515245) 12345) 2147483648)\n"
     "def check [n: Int] -> Vector[Int]\n"
     "  let held (build [] 0 n 7)\n"
     "  let up (sort.ascending held)\n"
     "  let down (sort.descending held)\n"
     "  let by (sort.using by-rest held)\n"
     "  [(length held) (get held 0) (get held (- n 1)) (get up 0) (get up (/ n 2)) (get up (- n 1)) (get down 0) (get down (- n 1)) (get by 0) (get by (- n 1)) (length by)]\n";

// Merges whose result starts held (`start`), starts as `[]`, or starts as an
// unheld empty Int vector, taking rests of none, one and several elements.
const char* const kMergeDefinitions =
     "def merge [left: Vector[Int] right: Vector[Int] i: Int j: Int out: Vector[Int]] -> Vector[Int]\n"
     "  if (>= i (length left))\n"
     "    vector.concat out (slice right j (length right))\n"
     "    if (>= j (length right))\n"
     "      vector.concat out (slice left i (length left))\n"
     "      if (< (get right j) (get left i))\n"
     "        merge left right i (+ j 1) (append out (get right j))\n"
     "        merge left right (+ i 1) j (append out (get left i))\n"
     "def check [n: Int] -> Vector[Vector[Int]]\n"
     "  let start (slice (range 0 10) 0 4)\n"
     "  let a (merge [1 4 9] (range 0 n) 0 0 start)\n"
     "  let b (merge (range 0 n) [2] 0 0 [])\n"
     "  let c (merge [] (range 0 n) 0 0 start)\n"
     "  let d (merge [] [7] 0 0 (slice (range 0 3) 0 0))\n"
     "  let e (merge [3] (range 0 n) 0 0 [])\n"
     "  let f (merge (range 5 (+ 5 n)) [0] 0 0 [])\n"
     "  [start a b c d e f (merge e f 0 0 []) e f]\n";

// A record made at each step while some of the earlier ones are kept, the
// first made with its fields in another order (another shape, read by the
// same field reads).
const char* const kRecordDefinitions =
     "record P\n"
     "  x: Int\n"
     "  y: Int\n"
     "  tag: String\n"
     "\n"
     "def step [p: P i: Int n: Int kept: Vector[P]] -> Vector[P]\n"
     "  if (>= i n)\n"
     "    append kept p\n"
     "    let next\n"
     "      P\n"
     "        :x (% (+ p.x p.y) 1000)\n"
     "        :y (+ p.y 1)\n"
     "        :tag \"t\"\n"
     "      step next (+ i 1) n (if (= (% i 4) 0) (append kept p) kept)\n"
     "\n"
     "def sum-x [ps: Vector[P] i: Int acc: Int] -> Int\n"
     "  if (>= i (length ps))\n"
     "    acc\n"
     "    let q (get ps i)\n"
     "      sum-x ps (+ i 1) (+ acc (+ q.x q.y))\n"
     "\n"
     "let first\n"
     "  P\n"
     "    :tag \"s\"\n"
     "    :y 2\n"
     "    :x 1\n";

// A record that dies at its last field read is filled again as the next
// record made of its layout: one held in `kept` at some steps must keep
// its fields, an R dying in `back` must not be taken for the Q made there
// (same fields, another type), the records filled again escape into the
// result, and the vector read out of a dying record is appended to
// afterwards.
const char* const kDyingRecordDefinitions =
     "record Q\n"
     "  n: Int\n"
     "  items: Vector[Int]\n"
     "  label: String\n"
     "\n"
     "record R\n"
     "  n: Int\n"
     "  items: Vector[Int]\n"
     "  label: String\n"
     "\n"
     "def flip [n: Int items: Vector[Int] label: String] -> R\n"
     "  R\n"
     "    :items items\n"
     "    :n n\n"
     "    :label label\n"
     "\n"
     "def back [r: R] -> Q\n"
     "  Q\n"
     "    :n r.n\n"
     "    :items r.items\n"
     "    :label r.label\n"
     "\n"
     "def walk [q: Q i: Int n: Int kept: Vector[Q]] -> Vector[Q]\n"
     "  if (>= i n)\n"
     "    append kept q\n"
     "    let held (if (= (% i 5) 2) (append kept q) kept)\n"
     "      let next\n"
     "        if (= (% i 2) 0)\n"
     "          Q\n"
     "            :label (if (= (% i 4) 0) \"k\" q.label)\n"
     "            :n (+ i 1)\n"
     "            :items (append q.items q.n)\n"
     "          back (flip (+ i 1) (append q.items q.n) (if (= (% i 3) 0) \"m\" q.label))\n"
     "      walk next (+ i 1) n held\n"
     "\n"
     "def total [qs: Vector[Q] i: Int acc: Int] -> Int\n"
     "  if (>= i (length qs))\n"
     "    acc\n"
     "    let q (get qs i)\n"
     "      total qs (+ i 1) (+ acc (+ q.n (length q.items)))\n"
     "\n"
     "def fresh [n: Int] -> Q\n"
     "  Q\n"
     "    :label \"s\"\n"
     "    :items []\n"
     "    :n n\n";

// A record of four Ints made from the last at every step, which dies at
// its last field read: the loop leaves only Ints and the field names'
// Strings above its arguments, which the next pass overwrites unread.
const char* const kParticleDefinitions =
     "record Particle\n"
     "  x: Int\n"
     "  y: Int\n"
     "  vx: Int\n"
     "  vy: Int\n"
     "\n"
     "def step [p: Particle i: Int n: Int] -> Particle\n"
     "  if (>= i n)\n"
     "    p\n"
     "    let next\n"
     "      Particle\n"
     "        :x (% (+ p.x p.vx) 10007)\n"
     "        :y (% (+ p.y p.vy) 10009)\n"
     "        :vx p.vy\n"
     "        :vy (+ p.vx 1)\n"
     "      step next (+ i 1) n\n"
     "\n"
     "def start [k: Int] -> Particle\n"
     "  Particle\n"
     "    :x k\n"
     "    :y 2\n"
     "    :vx 3\n"
     "    :vy 4\n";

const loopCase kCases[] = {
    {kSortDefinitions, "[(check 1) (check 2) (check 3) (check 7) (check 64) (check 301)]\n",
     "= [[1 7 7 7 7 7 7 7 7 7 1] [2 7 116 7 116 116 116 7 7 116 2] [3 7 333 7 116 333 333 7 333 116 3]"
     " [7 7 521 7 521 938 938 7 333 521 7] [64 7 118 7 467 938 938 7 333 221 64]"
     " [301 7 387 3 485 991 991 3 333 695 301]]",
     "[(check 3) (check 7)]\n"},
    {kMergeDefinitions, "[(check 0) (check 1) (check 2) (check 5)]\n",
     "= [[[0 1 2 3] [0 1 2 3 1 4 9] [2] [0 1 2 3] [7] [3] [0] [0 3] [3] [0]]"
     " [[0 1 2 3] [0 1 2 3 0 1 4 9] [0 2] [0 1 2 3 0] [7] [0 3] [0 5] [0 0 3 5] [0 3] [0 5]]"
     " [[0 1 2 3] [0 1 2 3 0 1 1 4 9] [0 1 2] [0 1 2 3 0 1] [7] [0 1 3] [0 5 6] [0 0 1 3 5 6] [0 1 3] [0 5 6]]"
     " [[0 1 2 3] [0 1 2 3 0 1 1 2 3 4 4 9] [0 1 2 2 3 4] [0 1 2 3 0 1 2 3 4] [7] [0 1 2 3 3 4] [0 5 6 7 8 9]"
     " [0 0 1 2 3 3 4 5 6 7 8 9] [0 1 2 3 3 4] [0 5 6 7 8 9]]]",
     "[(check 1) (check 2)]\n"},
    {kRecordDefinitions,
     "let all (step first 0 10 [])\n"
     "[(length all) (sum-x all 0 0) (get all 0) (get all 1) (get all 3) first]\n",
     "= [4 157 P{:tag \"s\" :x 1 :y 2} P{:tag \"t\" :x 15 :y 6} P{:tag \"t\" :x 66 :y 12}"
     " P{:tag \"s\" :x 1 :y 2}]",
     "let all (step first 0 5 [])\n"
     "[(length all) (sum-x all 0 0) (get all 0) (get all 1) (get all 3) first]\n"},
    {kDyingRecordDefinitions,
     "let all (walk (fresh 5) 0 10 [])\n"
     "[(length all) (total all 0 0) (get all 0) (get all 1) (get all 2)]\n",
     "= [3 38 Q{:items [5 1] :label \"k\" :n 2} Q{:items [5 1 2 3 4 5 6] :label \"k\" :n 7}"
     " Q{:items [5 1 2 3 4 5 6 7 8 9] :label \"m\" :n 10}]",
     "let all (walk (fresh 5) 0 6 [])\n"
     "[(length all) (total all 0 0) (get all 1)]\n"},
    {kParticleDefinitions,
     "[(step (start 1) 0 0) (step (start 1) 0 1) (step (start 5) 0 37) (step (start 7) 0 400)]\n",
     "= [Particle{:vx 3 :vy 4 :x 1 :y 2} Particle{:vx 4 :vy 4 :x 4 :y 6} Particle{:vx 22 :vy 22 :x 458 :y 474}"
     " Particle{:vx 203 :vy 204 :x 1179 :y 1366}]",
     "[(step (start 1) 0 1) (step (start 5) 0 3)]\n"},
};

bytecode::Module compiled(const std::string& source, const OptimiserPasses& passes) {
  auto m = CompileFiles("main.tvn", {{"main.tvn", source}}, {.passes = passes});
  EXPECT_TRUE(m.has_value()) << source << (m ? "" : m.error().text());
  if (!m) return bytecode::Module{};
  bytecode::clearPreparedMetadata(*m);  // the harness prepares for itself
  return *m;
}

TEST(SortAndRecordLoops, HeldVersionsStayIntactEveryWay) {
  for (const loopCase& c : kCases) {
    const std::string source = std::string(c.definitions) + c.entry;
    differentialResult r = expectPassesAgree([&source](const OptimiserPasses& p) { return compiled(source, p); }, source);
    EXPECT_EQ(r.reference.text, c.expected) << source;
  }
}

// Smaller runs of the same programs, stopped at every budget: a step that
// answers several instructions at once must stop where they would.
TEST(SortAndRecordLoops, EveryBudgetStopsAlike) {
  for (const loopCase& c : kCases) {
    const std::string source = std::string(c.definitions) + c.smallEntry;
    bytecode::testing::sweepBudgets(compiled(source, OptimiserPasses{}), source);
  }
}

}  // namespace
}  // namespace tavrine::compiler::testing
