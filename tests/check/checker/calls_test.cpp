// Calls, `call`, `pipe`, and re-checks of callee bodies at call sites.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::check::testing {
namespace {

// Positions count from 1, so a body indented by two spaces starts at column 3. A wrong argument is
// reported at the argument itself, as in 4:5 for the string in g "a", while a wrong argument count
// or result type is reported at the start of the call.
TEST(Calls, Rules) {
  // In the generic cases the first argument settles T: both 1 "a" binds it to Int, so the string
  // is the one refused. Without a result type id is refused at the call even though its argument
  // is known. Arithmetic takes the wider operand type, so Int with Float gives Float and Number
  // with Int stays Number, and neither fits a declared Int. A call through an unknown head is
  // accepted, and walk must end although its body calls itself.
  const CheckCase cases[] = {
      {"call of a one-parameter function", "def g [x: Int] -> Int\n  x\ndef f []\n  call g\n",
       {"main.tvn:4:3 S0002 g expects 1 arguments, got 0"}},
      {"call shape", "def f []\n  call\n", {"main.tvn:2:3 S0002 call expects exactly one function and supplies it no arguments"}},
      {"an unknown head", "def f [h]\n  h 1\n", {}},
      {"an Int head", "def f [h: Int]\n  h 1\n", {"main.tvn:2:3 S0003 cannot call Int"}},
      {"argument type", "def g [x: Int] -> Int\n  x\ndef f []\n  g \"a\"\n",
       {"main.tvn:4:5 S0003 argument 1 to g must be Int, got String"}},
      {"an argument line", "def g [x: Int] -> Int\n  x\ndef f []\n  g\n    \"a\"\n",
       {"main.tvn:5:5 S0003 argument 1 to g must be Int, got String"}},
      {"recursion ends", "def walk [items]\n  if (empty? items)\n    0\n    walk (rest items)\n", {}},
      {"an anonymous function is walked with its arguments", "def f [] -> String\n  let add\n    fn [x]\n      + x 1\n  add 1\n",
       {"main.tvn:5:3 S0003 f must return String, but its body returns Int"}},
      {"generic without a result type", "def id [T] [x: T]\n  x\ndef f []\n  id 1\n",
       {"main.tvn:4:3 S0003 id cannot infer all generic type arguments"}},
      {"generic binding conflict", "def both [T] [a: T b: T] -> T\n  a\ndef f []\n  both 1 \"a\"\n",
       {"main.tvn:4:10 S0003 argument 2 to both must be Int, got String"}},
      {"generic result", "def first-of [T] [xs: Vector[T]] -> T\n  get xs 0\ndef f [] -> String\n  first-of [1 2]\n",
       {"main.tvn:4:3 S0003 f must return String, but its body returns Int"}},
      {"Int plus Float", "def f [] -> Int\n  + 1 2.5\n", {"main.tvn:2:3 S0003 f must return Int, but its body returns Float"}},
      {"Number plus Int", "def f [x: Number] -> Int\n  + x 1\n", {"main.tvn:2:3 S0003 f must return Int, but its body returns Number"}},
      {"Ints", "def f [] -> Int\n  + 1 1\n", {}},
      {"Ok outside a Result function", "def f [] -> Int\n  Ok 1\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Result[Int, Any]"}},
      {"pipe of one term", "def f [] -> Int\n  pipe \"a\"\n", {"main.tvn:2:3 S0003 f must return Int, but its body returns String"}},
      {"pipe alone with one child", "def f [] -> Int\n  pipe\n    \"a\"\n", {}},
      {"pipe steps report at the step line", "def f []\n  pipe 1\n    upper\n",
       {"main.tvn:3:5 S0003 argument 1 to upper must be String, got Int"}},
      {"unknown pipeline step", "def f []\n  pipe \"a\"\n    uper\n",
       {"main.tvn:3:5 S0001 unknown pipeline step uper; did you mean upper?"}},
  };
  // The whole list of diagnostics is compared, so an extra one fails a case just as a missing one
  // does, and an empty list demands that nothing is reported.
  expectChecks(cases);
}

// A type parameter's readings are compared by structure: the empty `[]`
// fits any Vector it is bound to, in either order.
TEST(Calls, GenericBindingsByStructure) {
  const std::string pick = "def pick [T] [d: Dict[T] k: String fallback: T] -> T\n  if (= (get d k) nil) fallback (get d k)\n";
  // An empty Vector binds T without fixing an element type, and a later argument may fill that in.
  // After [] and ["x"], T reads Vector[String], so [1] is refused as argument 3 and the message
  // names the filled-in type.
  const CheckCase cases[] = {
      {"an empty Vector after a Vector of Strings",
       pick + "def needs [g: Dict[Vector[String]]] -> Vector[String]\n  pick g \"a\" []\n", {}},
      {"an empty Vector before a Vector of Strings",
       "def both [T] [a: T b: T] -> Vector[T]\n  [a b]\ndef f [] -> Vector[Vector[String]]\n  both [] [\"x\"]\n", {}},
      {"a Vector after an empty Vector", "def both [T] [a: T b: T] -> T\n  a\ndef f [] -> Vector[String]\n  both [] [\"x\"]\n", {}},
      {"the empty Vector does not hide a conflict",
       "def both [T] [a: T b: T c: T] -> T\n  a\ndef f []\n  both [] [\"x\"] [1]\n",
       {"main.tvn:4:17 S0003 argument 3 to both must be Vector[String], got Vector[Int]"}},
      {"a Vector bound against an Int", pick + "def needs [g: Dict[Vector[String]]]\n  pick g \"a\" 7\n",
       {"main.tvn:4:14 S0003 argument 3 to pick must be Vector[String], got Int"}},
      {"through a standard module", "use \"std/dicts.tvn\"\ndef f [g: Dict[Vector[String]]] -> Vector[String]\n  dicts.get-or g \"a\" []\n", {}},
  };
  expectChecks(cases);
}

TEST(Calls, ProtocolConstraints) {
  const std::string decls =
      "protocol Show\n  show [x] -> String\nrecord P\n  x: Int\nrecord Q\n  x: Int\n"
      "implement Show Q\n  show [q]\n    \"q\"\n"
      "def display [v: Show] -> String\n  \"s\"\n";
  const CheckCase cases[] = {
      {"a record without an implementation", decls + "def f []\n  let p\n    P\n      :x 1\n  display p\n",
       {"main.tvn:16:3 S0003 no Show implementation for P"}},
      {"one with", decls + "def f []\n  let q\n    Q\n      :x 1\n  display q\n", {}},
      {"a direct method call without an implementation", decls + "def f []\n  let p\n    P\n      :x 1\n  show p\n",
       {"main.tvn:16:3 S0003 no Show implementation for P"}},
  };
  expectChecks(cases);
}

TEST(Calls, ProtocolsOfAnotherModuleAreFoundByTheirQualifiedName) {
  // The call is written `shapes.show`, which renames the callable for
  // messages; its implementations are still looked up by the method's
  // qualified call name.
  const std::string records =
      "use \"shapes\"\nrecord P\n  x: Int\nrecord Q\n  x: Int\nimplement shapes.Show Q\n  show [q]\n    \"q\"\n"
      "def h [v: shapes.Show] -> String\n  \"s\"\n";
  // CheckCase holds the text of main.tvn alone, and these programs need shapes.tvn beside it, so
  // the table has its own type and the loop builds both files.
  const struct {
    const char* what;
    std::string body;
    std::vector<std::string> expected;
  } cases[] = {
      {"a method call without an implementation", "def f []\n  let p\n    P\n      :x 1\n  shapes.show p\n",
       {"main.tvn:15:3 S0003 no Show implementation for P"}},
      {"a method call with one", "def f []\n  let q\n    Q\n      :x 1\n  shapes.show q\n", {}},
      {"a constrained parameter", "def f []\n  let p\n    P\n      :x 1\n  h p\n",
       {"main.tvn:15:3 S0003 no Show implementation for P"}},
  };
  for (const auto& c : cases) {
    Files files = {{"shapes.tvn", "protocol Show\n  show [x] -> String\n"}, {"main.tvn", records + c.body}};
    EXPECT_EQ(checkLines(files), c.expected) << c.what;
  }
}

// The parameter f of twice has no type, so nothing is known against its body until a call supplies
// one. The call in main.tvn passes inc, the body is walked again with it, and "x" then fails
// against Int. The diagnostic belongs to lib.tvn, where the bad argument is written, and none is
// added at the call site.
TEST(Calls, ARecheckReportsInsideTheCallee) {
  Files files = {
      {"lib.tvn", "def twice [f]\n  f \"x\"\n"},
      {"main.tvn", "use \"lib\"\ndef inc [n: Int] -> Int\n  n\ndef main-run []\n  lib.twice inc\n"},
  };
  EXPECT_EQ(checkLines(files), std::vector<std::string>{"lib.tvn:2:5 S0003 argument 1 to inc must be Int, got String"});
}

TEST(Calls, ModuleMembers) {
  // alpah2 is also close to the misspelled name but isn't exported, so the suggestion has to pass
  // over it and name alpha.
  Files files = {
      {"lib.tvn", "export\n  alpha\ndef alpha [] -> Int\n  1\ndef alpah2 [] -> Int\n  2\n"},
      {"main.tvn", "use \"lib\"\ndef f []\n  lib.alpah\n"},
  };
  EXPECT_EQ(checkLines(files),
            std::vector<std::string>{"main.tvn:3:3 S0001 lib.tvn does not export alpah; did you mean alpha?"});
  // The rendered lines carry no fixes, so the same files are checked again for the diagnostics
  // themselves.
  auto diagnostics = checkTexts(files);
  ASSERT_EQ(diagnostics.size(), 1u);
  ASSERT_EQ(diagnostics[0].fixes.size(), 1u);
  // The diagnostic starts at column 3, at lib, but the fix starts after the four characters of
  // "lib.", so applying it keeps the alias.
  EXPECT_EQ(diagnostics[0].fixes[0].span.start.column, 7) << "the fix replaces the member only";
  EXPECT_EQ(checkLines({{"main.tvn", "def f []\n  fs.read \"x\"\n"}}), std::vector<std::string>{})
      << "a two-part name that is no alias is a builtin";
}

}  // namespace
}  // namespace tavrine::check::testing
