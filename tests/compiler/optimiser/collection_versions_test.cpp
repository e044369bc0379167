// Collections updated in place while no one else holds them must leave
// every version that someone does hold as it was: programs that keep an
// older Dict or Vector while a loop or a `reduce` grows another version of
// it, across the sizes where the machine changes a collection's form
// (inline entries, blocks, layers, hashed storage). Each program runs with
// every pass set, plain, prepared and with the fast paths off.
#include <gtest/gtest.h>

#include "compiler/compile.h"
#include "compiler/optimiser/pass_differential.h"

namespace tavrine::compiler::testing {
namespace {

struct versionCase {
  const char* source;
  const char* expected;
};

const versionCase kCases[] = {
    // A reduce's accumulator starts as a held dictionary and a held vector.
    {"def add [d: Dict[Int] i: Int] -> Dict[Int]\n  assoc d (str i) i\n"
     "def push [v: Vector[Int] i: Int] -> Vector[Int]\n  append v i\n"
     "let start (assoc dict \"a\" 1)\nlet grown (reduce add start (range 0 300))\n"
     "let first [7 8 9]\nlet longer (reduce push first (range 0 2000))\n"
     "[(length start) (get start \"a\") (length grown) (get grown \"299\") (get grown \"a\")"
     " (= start (assoc dict \"a\" 1)) first (length longer) (get longer 2002)]\n",
     "= [1 1 301 299 1 true [7 8 9] 2003 1999]"},
    // Every version of a growing dictionary is kept; each must still hold
    // exactly its own keys (sum of lengths and of each version's last value).
    {"def grow [d: Dict[Int] i: Int n: Int kept: Dict[Dict[Int]]] -> Dict[Dict[Int]]\n"
     "  if (>= i n)\n    kept\n    let next (assoc d (str i) i)\n      grow next (+ i 1) n (assoc kept (str i) next)\n"
     "def total [kept: Dict[Dict[Int]] i: Int sum: Int] -> Int\n  if (>= i (length kept))\n    sum\n"
     "    let d (get kept (str i))\n      total kept (+ i 1) (+ sum (+ (length d) (get d (str (- (length d) 1)))))\n"
     "total (grow dict 0 600 dict) 0 0\n",
     "= 360000"},
    // A loop continues from a held dictionary at each size where its form
    // changes; the held one keeps its length and equals a fresh build.
    {"def fill [d: Dict[Int] i: Int n: Int] -> Dict[Int]\n  if (>= i n)\n    d\n"
     "    fill (assoc d (str i) (* i 10)) (+ i 1) n\n"
     "def check [n: Int] -> Vector[Int]\n  let held (fill dict 0 n)\n  let more (fill held n (+ n 300))\n"
     "  [(length held) (length more) (get more (str n)) (if (= held (fill dict 0 n)) 1 0)]\n"
     "[(check 2) (check 3) (check 4) (check 5) (check 16) (check 17) (check 255) (check 256) (check 257)]\n",
     "= [[2 302 20 1] [3 303 30 1] [4 304 40 1] [5 305 50 1] [16 316 160 1] [17 317 170 1]"
     " [255 555 2550 1] [256 556 2560 1] [257 557 2570 1]]"},
    // A held dictionary at the sizes where a table grows (32, 64, 512,
    // 1,024 entries): one version grows on from it, another overwrites its
    // keys (the first update turning the held storage into a trie), and
    // that one is overwritten in place further.
    {"def fill [d: Dict[Int] i: Int n: Int] -> Dict[Int]\n  if (>= i n)\n    d\n"
     "    fill (assoc d (str i) (* i 10)) (+ i 1) n\n"
     "def bump [d: Dict[Int] i: Int n: Int m: Int] -> Dict[Int]\n  if (>= i n)\n    d\n"
     "    bump (assoc d (str (% i m)) i) (+ i 1) n m\n"
     "def check [n: Int] -> Vector[Int]\n  let held (fill dict 0 n)\n  let more (fill held n (+ n 40))\n"
     "  let bumped (bump held 0 (* 2 n) n)\n  let again (bump bumped 0 n n)\n"
     "  [(length held) (get held \"0\") (get held (str (- n 1))) (length more) (get more (str n))"
     " (get bumped \"0\") (get again \"0\") (get bumped \"1\") (if (= held (fill dict 0 n)) 1 0)]\n"
     "[(check 31) (check 32) (check 33) (check 64) (check 65) (check 512) (check 513) (check 1025)]\n",
     "= [[31 0 300 71 310 31 0 32 1] [32 0 310 72 320 32 0 33 1] [33 0 320 73 330 33 0 34 1]"
     " [64 0 630 104 640 64 0 65 1] [65 0 640 105 650 65 0 66 1] [512 0 5110 552 5120 512 0 513 1]"
     " [513 0 5120 553 5130 513 0 514 1] [1025 0 10240 1065 10250 1025 0 1026 1]]"},
    // Overwriting keys of a held dictionary and elements of a held vector.
    {"def bump [d: Dict[Int] i: Int n: Int] -> Dict[Int]\n  if (>= i n)\n    d\n"
     "    bump (assoc d (str (% i 40)) i) (+ i 1) n\n"
     "def twice [v: Vector[Int] i: Int] -> Vector[Int]\n  vector.replace v (% i 5) (* i 2)\n"
     "let base (bump dict 0 40)\nlet later (bump base 40 400)\nlet row [0 0 0 0 0]\n"
     "let changed (reduce twice row (range 0 12))\n"
     "[(get base \"7\") (get later \"7\") (length later) row changed]\n",
     "= [7 367 40 [0 0 0 0 0] [20 22 14 16 18]]"},
    // Updates written to another register than their source: the source
    // register is dead after the update, but a caller still holds the
    // value it started from, at sizes across the vector and dictionary
    // forms.
    {"def build [i: Int n: Int parts: Vector[String]] -> Vector[String]\n  if (>= i n)\n    parts\n"
     "    build (+ i 1) n (append parts \"w{i}-{(% (* i 31) 97)}\")\n"
     "def check [n: Int] -> Vector[Int]\n  let held (build 0 n [])\n  let more (build n (+ n 40) held)\n"
     "  [(length held) (length more) (if (= held (build 0 n [])) 1 0) (length (join more \"\"))]\n"
     "[(check 0) (check 1) (check 8) (check 9) (check 17) (check 1000)]\n",
     "= [[0 40 1 227] [1 41 1 233] [8 48 1 273] [9 49 1 279] [17 57 1 327] [1000 1040 1 7103]]"},
    {"def fill [i: Int n: Int d: Dict[String]] -> Dict[String]\n  if (>= i n)\n    d\n"
     "    fill (+ i 1) n (assoc d \"k{(% (* i 31) 1000)}-{i}\" \"v{i}\")\n"
     "def check [n: Int] -> Vector[Int]\n  let held (fill 0 n dict)\n  let more (fill n (+ n 300) held)\n"
     "  [(length held) (length more) (if (= held (fill 0 n dict)) 1 0)]\n"
     "[(check 0) (check 1) (check 16) (check 17) (check 256) (check 257)]\n",
     "= [[0 300 1] [1 301 1] [16 316 1] [17 317 1] [256 556 1] [257 557 1]]"},
    // Generic vectors (a function over any element type): the first append
    // to `[]`, appends of Strings and Ints in place, and slices of a held
    // vector grown further, the held vector and the slice both kept.
    {"def grow [T] [v: Vector[T] x: T n: Int] -> Vector[T]\n  if (<= n 0)\n    v\n"
     "    grow (append v x) x (- n 1)\n"
     "def check [n: Int] -> Vector[Int]\n  let held (grow [] \"a\" n)\n  let front (slice held 0 (/ n 2))\n"
     "  let more (grow front \"b\" 3)\n  let ints (grow [] 7 n)\n  let ints-more (grow (slice ints 0 1) 8 2)\n"
     "  [(length held) (length front) (length more) (if (= held (grow [] \"a\" n)) 1 0) (length (join more \"\"))"
     " (length ints) (length ints-more) (get ints-more 0) (get ints-more (- (length ints-more) 1))]\n"
     "[(check 0) (check 1) (check 2) (check 9) (check 3000)]\n",
     "= [[0 0 3 1 3 0 2 8 8] [1 0 3 1 3 1 3 7 8] [2 1 4 1 4 2 3 7 8] [9 4 7 1 7 9 3 7 8]"
     " [3000 1500 1503 1 1503 3000 3 7 8]]"},
    // The source is read again on one branch only (kept in another vector
    // after the update): it must not be changed in place.
    {"def build [i: Int n: Int parts: Vector[String] kept: Vector[Vector[String]]] -> Vector[Int]\n"
     "  if (>= i n)\n    map length (append kept parts)\n"
     "    build (+ i 1) n (append parts \"w{i}\") (if (= (% i 100) 0) (append kept parts) kept)\n"
     "build 0 300 [] []\n",
     "= [0 100 200 300]"},
    // Replacement, concatenation and record `with` into other registers,
    // their sources kept on some steps.
    {"def spin [i: Int n: Int v: Vector[Int] held: Vector[Vector[Int]]] -> Vector[Vector[Int]]\n"
     "  if (>= i n)\n    append held v\n    let w (vector.replace v (% i 4) (+ (get v (% i 4)) i))\n"
     "      spin (+ i 1) n (vector.concat w [i]) (if (= (% i 5) 0) (append held w) held)\n"
     "spin 0 12 [0 0 0 0] []\n",
     "= [[0 0 0 0] [4 6 2 3 0 1 2 3 4] [12 15 18 10 0 1 2 3 4 5 6 7 8 9]"
     " [12 15 18 21 0 1 2 3 4 5 6 7 8 9 10 11]]"},
    {"record Acc\n  n: Int\n  tag: String\ndef field-n [x: Acc] -> Int\n  x.n\n"
     "def step [i: Int n: Int a: Acc held: Vector[Acc]] -> Vector[Int]\n  if (>= i n)\n"
     "    map field-n (append held a)\n    let b\n      with a\n        :n (+ a.n i)\n"
     "      step (+ i 1) n b (if (= (% i 3) 0) (append held a) held)\n"
     "let start\n  Acc\n    :n 0\n    :tag \"t\"\nstep 0 10 start []\n",
     "= [0 3 15 36 45]"},
    // Arguments move into a direct call only when the caller never reads
    // them again: the first call of each pair still sees `d` read by the
    // second, so neither may change the caller's version; a value passed
    // twice in one call is shared and copied.
    {"def fill [d: Dict[Int] i: Int n: Int] -> Dict[Int]\n  if (>= i n)\n    d\n"
     "    fill (assoc d (str i) i) (+ i 1) n\n"
     "def grow [d: Dict[Int] v: Vector[Int]] -> Int\n  + (length (assoc d \"z\" 1)) (length (append v 5))\n"
     "def both [a: Dict[Int] b: Dict[Int]] -> Int\n  + (length (assoc a \"y\" 2)) (length b)\n"
     "def check [n: Int] -> Vector[Int]\n  let d (fill dict 0 n)\n  let v [1 2 3]\n"
     "  [(grow d v) (grow d v) (both d d) (get (fill d 0 3) \"0\")]\n"
     "[(check 2) (check 17) (check 300)]\n",
     "= [[7 7 5 0] [22 22 35 0] [305 305 601 0]]"},
    // Counting updates (a get, then an assoc of the same key) of a held
    // dictionary, at a layered size and at a hashed one, the counted
    // version then merged (sharing its storage) and counted further.
    {"def fill [d: Dict[Int] i: Int n: Int] -> Dict[Int]\n"
     "  if (>= i n)\n"
     "    d\n"
     "    fill (assoc d (str i) 0) (+ i 1) n\n"
     "def count [d: Dict[Int] i: Int n: Int] -> Dict[Int]\n"
     "  if (>= i n)\n"
     "    d\n"
     "    let key (str (% i 50))\n"
     "      count (assoc d key (+ (get d key) 1)) (+ i 1) n\n"
     "def check [n: Int] -> Vector[Int]\n"
     "  let held (fill dict 0 n)\n"
     "  let counted (count held 0 200)\n"
     "  let merged (dict.merge counted (assoc dict \"x\" 1))\n"
     "  let again (count counted 0 100)\n"
     "  [(get held \"7\") (get again \"7\") (get merged \"7\") (length again) (length merged)]\n"
     "[(check 50) (check 300)]\n",
     "= [[0 6 4 50 51] [0 6 4 300 301]]"},
    // A merge appending onto a held slice, then the rest of a run
    // concatenated in place, and a vector concatenated with a slice of
    // itself.
    {"def merge [left: Vector[Int] right: Vector[Int] i: Int j: Int out: Vector[Int]] -> Vector[Int]\n"
     "  if (>= i (length left))\n"
     "    vector.concat out (slice right j (length right))\n"
     "    if (>= j (length right))\n"
     "      vector.concat out (slice left i (length left))\n"
     "      if (< (get right j) (get left i))\n"
     "        merge left right i (+ j 1) (append out (get right j))\n"
     "        merge left right (+ i 1) j (append out (get left i))\n"
     "def check [n: Int] -> Vector[Int]\n"
     "  let double\n"
     "    fn [x]\n"
     "      * x 2\n"
     "  let evens (map double (range 0 n))\n"
     "  let odds [1 3 5]\n"
     "  let head (slice evens 0 2)\n"
     "  let both (merge evens odds 0 0 head)\n"
     "  let again (vector.concat both (slice both 1 3))\n"
     "  [(length head) (length both) (get both (- (length both) 1)) (length again) (get again (- (length again) 1)) (get head (- (length head) 1))]\n"
     "[(check 1) (check 4) (check 40)]\n",
     "= [[1 5 5 7 1 0] [2 9 6 11 0 2] [2 45 78 47 0 2]]"},
};

TEST(CollectionVersions, HeldVersionsStayIntactWhileAnotherVersionGrows) {
  for (const versionCase& c : kCases) {
    auto build = [&c](const OptimiserPasses& passes) {
      auto m = CompileFiles("main.tvn", {{"main.tvn", c.source}}, {.passes = passes});
      EXPECT_TRUE(m.has_value()) << c.source << (m ? "" : m.error().text());
      if (!m) return bytecode::Module{};
      bytecode::clearPreparedMetadata(*m);  // the harness prepares for itself
      return *m;
    };
    differentialResult r = expectPassesAgree(build, c.source);
    EXPECT_EQ(r.reference.text, c.expected) << c.source;
  }
}

}  // namespace
}  // namespace tavrine::compiler::testing
