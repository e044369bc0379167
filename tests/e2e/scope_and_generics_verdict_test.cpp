// Small programs through `check`, `run` and `compile` + `exec`: a valid one
// is accepted by each with the same printed text, a faulty one refused by
// `check` and `run` with the same first message at the same place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/run_command.h"
#include "e2e/scratch_directory.h"

namespace tavrine::testing {
namespace {

const std::string kHead =
    "use \"std/cli.tvn\"\nuse \"std/dicts.tvn\"\nuse \"std/math.tvn\"\nuse \"std/sort.tvn\"\nuse \"std/strings.tvn\"\n\n"
    "app tool\n  cli\n    main main\n\n";  // 10 lines

// The program's own declarations, then a main that prints `shown`.
std::string program(const std::string& declarations, const std::string& shown) {
  return kHead + declarations + "def main [args: Vector[String]]\n  cli.success \"{" + shown + "}\\n\"\n";
}

struct Accepted {
  const char* what;
  std::string source;
  std::string printed;
};

struct Refused {
  const char* what;
  std::string source;
  std::string place;  // "main.tvn:LINE:COLUMN: message"
};

// The message of a place, after its "path:line:column: ".
std::string messageOf(const std::string& place) { return place.substr(place.find(": ") + 2); }
// The "path:line:column: " of a place.
std::string positionOf(const std::string& place) { return place.substr(0, place.find(": ") + 2); }

class ReadByScope : public ::testing::Test {
 protected:
  std::string write(const std::string& source) {
    dir_.write("main.tvn", source);
    return dir_.path("main.tvn");
  }
  ScratchDirectory dir_;
};

TEST_F(ReadByScope, ValidProgramsPrintTheSameOnEveryRoad) {
  const std::vector<Accepted> cases = {
      // Names are read by scope: a local or a parameter shadows a view tag,
      // a builtin or a standard module's alias of its name.
      {"a parameter named like a tag", program("def keep [a: Int] -> Int\n  a\n", "keep 4"), "4"},
      {"a local named like a tag", program("def area [w: Int] -> Int\n  let form (* w w)\n  form\n", "area 3"), "9"},
      {"locals named div and br", program("def f [div: Int] -> Int\n  let br (+ div 1)\n  (br)\n", "f 1"), "2"},
      {"a tag-named local function", program("def f [] -> Int\n  let span\n    fn [x]\n      + x 1\n  span 2\n", "(f)"), "3"},
      {"a parameter named when alone on its line", program("def f [when: Int] -> Int\n  when\n", "f 2"), "2"},
      {"a local named workspace alone on its line",
       program("def f [n: Int] -> Int\n  let workspace (+ n 1)\n  workspace\n", "f 2"), "3"},
      {"a local function named pane", program("def f [] -> Int\n  let pane\n    fn [x]\n      + x 1\n  pane 2\n", "(f)"),
       "3"},
      {"a parameter named text", program("def shout [text: String] -> String\n  upper text\n", "shout \"a\""), "A"},
      {"a local function named map", program("def f [] -> Int\n  let map\n    fn [x]\n      * x 10\n  map 2\n", "(f)"), "20"},
      {"a parameter named like a module alias",
       program("def f [strings: Vector[String]] -> Int\n  length strings\n", "f [\"a\" \"b\"]"), "2"},
      // Generic types compared by structure.
      {"a generic result of a Vector type",
       program("def pick<T> [d: Dict[T] k: String fallback: T] -> T\n  if (= (get d k) nil) fallback (get d k)\n"
               "def needs [g: Dict[Vector[String]] lib: String] -> Vector[String]\n  pick g lib []\n",
               "needs (assoc (dict) \"a\" [\"b\"]) \"a\""),
       "[\"b\"]"},
      {"a standard generic over a Dict of Vectors",
       program("def needs [g: Dict[Vector[String]] lib: String] -> Vector[String]\n  dicts.get-or g lib []\n",
               "needs (assoc (dict) \"a\" [\"b\"]) \"zz\""),
       "[]"},
      {"a generic record of a Vector",
       program("record Box [T]\n  item: T\ndef unwrap<T> [b: Box[T]] -> T\n  b.item\n"
               "def firsts [b: Box[Vector[Int]]] -> Vector[Int]\n  unwrap b\n"
               "def make [] -> Box[Vector[Int]]\n  Box\n    :item [1 2]\n",
               "firsts (make)"),
       "[1 2]"},
      {"a generic variant of a Vector",
       program("variant Maybe [T]\n  Some value: T\n  Nothing\n"
               "def or-else<T> [m: Maybe[T] fallback: T] -> T\n  match m\n    Some v\n      v\n    Nothing\n      fallback\n"
               "def names [m: Maybe[Vector[String]]] -> Vector[String]\n  or-else m []\n",
               "names Nothing"),
       "[]"},
      {"a generic record whose fields are an empty and a full Vector",
       program("record Pair [T]\n  a: T\n  b: T\ndef make [] -> Pair[Vector[String]]\n  Pair\n    :a []\n    :b [\"x\"]\n",
               "(get (make) \"b\")"),
       "[\"x\"]"},
      {"an empty Vector before a full one",
       program("def both<T> [a: T b: T] -> Vector[T]\n  [a b]\ndef f [] -> Vector[Vector[String]]\n  both [] [\"x\"]\n", "(f)"),
       "[[] [\"x\"]]"},
  };
  for (const Accepted& c : cases) {
    const std::string path = write(c.source);
    const CommandResult checked = runTavrine({"check", path});
    EXPECT_EQ(checked.status, 0) << c.what << "\n" << checked.out << checked.err;
    const CommandResult ran = runTavrine({"run", path});
    EXPECT_EQ(ran.status, 0) << c.what << "\n" << ran.err;
    EXPECT_EQ(ran.out, c.printed + "\n") << c.what;
    const CommandResult compiled = runTavrine({"compile", path, "-o", dir_.path("main.tvnb")});
    ASSERT_EQ(compiled.status, 0) << c.what << "\n" << compiled.out << compiled.err;
    const CommandResult executed = runTavrine({"exec", dir_.path("main.tvnb")});
    EXPECT_EQ(executed.out, c.printed + "\n") << c.what << "\n" << executed.err;
  }
}

TEST_F(ReadByScope, FaultsAreRefusedAtTheSamePlaceByCheckAndRun) {
  const std::string makeR = "record R\n  a: Int\ndef make [] -> R\n  R\n";
  const std::string shownR = "(get (make) \"a\")";
  const std::vector<Refused> cases = {
      // The checker finds the field shapes the compiler refuses.
      {"a record field of two values", program(makeR + "    :a 4 1\n", shownR),
       "main.tvn:15:5: R field requires exactly one value"},
      {"a dict field of two values", program("def make [] -> Dict\n  dict\n    :a 4 1\n", "(make)"),
       "main.tvn:13:5: dict field requires exactly one value"},
      // A generic argument: the first refused one is the first written.
      {"a standard generic given a Vector for its Dict", program("def f [] -> Int\n  dicts.get-or [1 2] 3 4\n", "(f)"),
       "main.tvn:12:16: argument 1 to dicts.get-or must be Dict[T], got Vector[Int]"},
      {"a generic bound twice apart",
       program("def both<T> [a: T b: T] -> Vector[T]\n  [a b]\ndef f [] -> Vector[Vector[String]]\n  both [\"x\"] 3\n", "(f)"),
       "main.tvn:14:14: argument 2 to both must be Vector[String], got Int"},
  };
  for (const Refused& c : cases) {
    const std::string path = write(c.source);
    const CommandResult checked = runTavrine({"check", path});
    EXPECT_EQ(checked.status, 1) << c.what;
    EXPECT_NE(checked.out.find("\"message\": \"" + messageOf(c.place) + "\""), std::string::npos)
        << c.what << "\n" << checked.out;
    const CommandResult ran = runTavrine({"run", path});
    EXPECT_NE(ran.status, 0) << c.what;
    // The compiler names a record by its qualified name ("main.tvn::R").
    EXPECT_TRUE(ran.err.starts_with(positionOf(c.place))) << c.what << "\n" << ran.err;
    EXPECT_NE(ran.err.find(messageOf(c.place)), std::string::npos) << c.what << "\n" << ran.err;
  }
}

// A failure inside a standard module's function, caused by what the
// caller gave it, is placed at the caller's call on the machine.
TEST_F(ReadByScope, StandardModuleFailuresAreAtTheCallersCall) {
  const std::vector<Refused> cases = {
      {"the square root of -1", program("", "(math.sqrt -1)"), "main.tvn:12:17: math.sqrt result is not finite"},
      {"Strings sorted by <", program("", "(sort.ascending [\"b\" \"a\"])"),
       "main.tvn:12:17: LESS_NUMBER operands must be Number"},
      {"through a function of the program",
       program("def order [xs: Vector[String]] -> Vector[String]\n  let sorted (sort.ascending xs)\n  sorted\n",
               "(order [\"b\" \"a\"])"),
       "main.tvn:12:14: LESS_NUMBER operands must be Number"},
      // A tail call leaves no frame of its caller, but its place is kept.
      {"through a tail call of the program",
       program("def order [xs: Vector[String]] -> Vector[String]\n  sort.ascending xs\n", "(order [\"b\" \"a\"])"),
       "main.tvn:12:3: LESS_NUMBER operands must be Number"},
  };
  for (const Refused& c : cases) {
    const std::string path = write(c.source);
    const CommandResult ran = runTavrine({"run", path});
    EXPECT_NE(ran.status, 0) << c.what;
    EXPECT_NE(ran.err.find(c.place), std::string::npos) << c.what << "\n" << ran.err;
    EXPECT_EQ(ran.err.find("std/"), std::string::npos) << c.what << "\n" << ran.err;
    const CommandResult compiled = runTavrine({"compile", path, "-o", dir_.path("main.tvnb")});
    ASSERT_EQ(compiled.status, 0) << c.what << "\n" << compiled.out << compiled.err;
    const CommandResult executed = runTavrine({"exec", dir_.path("main.tvnb")});
    EXPECT_NE(executed.err.find(c.place), std::string::npos) << c.what << "\n" << executed.err;
  }
}

}  // namespace
}  // namespace tavrine::testing
