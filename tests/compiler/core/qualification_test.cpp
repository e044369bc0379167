// Qualification: every module-level name becomes path "::" name; locals,
// builtins, hygienic bindings and unexported names stay as written.
#include <gtest/gtest.h>

#include "core_harness.h"

namespace tavrine::compiler::testing {
namespace {

// Compares the printed forms of small in-memory programs with exact expected text, to pin down
// which names gain a module path and which stay as written. The table test sends each case's
// sources through qualifiedForms, where declarations of a used module print before those of
// main.tvn and the entry's own forms print last. Two further tests reach what the table does not:
// one runs a program to see which value a shadowed name yields, and one uses an entry hook to mark
// a term before names are qualified.
struct qualifyCase {
  const char* what;
  // Pairs of path and source. main.tvn is the entry, and further files are reached through its
  // `use` lines: `use "lib/shapes"` finds lib/shapes.tvn, and the qualified names keep that
  // extension.
  fileList files;
  // The whole printed program, a newline after each form. It is compared as one string, so order
  // and indentation count as much as names.
  std::string forms;
};

// Scope decides each name. In `let total (total 1)` the value is resolved before the binder takes
// effect, so it prints as main.tvn::total, while the `total` on the next line is already the
// local. In a match, the case `Circle r` is qualified even under a parameter called Circle, but
// `Circle` as an expression there stays the parameter.
TEST(Qualification, Table) {
  const qualifyCase cases[] = {
      {"declaration and call", {{"main.tvn", "def area [shape]\n  shape\narea 2"}},
       "def main.tvn::area [shape]\n  shape\nmain.tvn::area 2\n"},
      {"a parameter shadows", {{"main.tvn", "def area [x]\n  x\ndef f [area]\n  area 1\nf 1"}},
       "def main.tvn::area [x]\n  x\ndef main.tvn::f [area]\n  area 1\nmain.tvn::f 1\n"},
      {"a let binder shadows what follows, not its own value",
       {{"main.tvn", "def total [x]\n  x\ndef f [y]\n  let total (total 1)\n  total\nf 1"}},
       "def main.tvn::total [x]\n  x\ndef main.tvn::f [y]\n  let total (main.tvn::total 1)\n  total\nmain.tvn::f 1\n"},
      {"destructured let names are locals",
       {{"main.tvn", "def a [x]\n  x\ndef f [v]\n  let [a b] v\n  a\nf 1"}},
       "def main.tvn::a [x]\n  x\ndef main.tvn::f [v]\n  let [a b] v\n  a\nmain.tvn::f 1\n"},
      {"alias reference to an exported case",
       {{"main.tvn", "use \"lib/shapes\"\nshapes.Circle 1.5"},
        {"lib/shapes.tvn", "export [Shape]\nvariant Shape\n  Circle r: Float"}},
       "variant lib/shapes.tvn::Shape\n  lib/shapes.tvn::Circle r: Float\nlib/shapes.tvn::Circle 1.5\n"},
      {"alias reference to an unexported name",
       {{"main.tvn", "use \"lib/shapes\"\nshapes.hidden 1"},
        {"lib/shapes.tvn", "export [shown]\ndef shown [x]\n  x\ndef hidden [x]\n  x"}},
       "def lib/shapes.tvn::shown [x]\n  x\ndef lib/shapes.tvn::hidden [x]\n  x\nshapes.hidden 1\n"},
      {"selected names", {{"main.tvn", "use \"lib\"\n  clamp\nclamp 1"}, {"lib.tvn", "def clamp [x]\n  x"}},
       "def lib.tvn::clamp [x]\n  x\nlib.tvn::clamp 1\n"},
      {"field access on a constant keeps its root",
       {{"main.tvn", "const origin 1\norigin.x"}}, "const main.tvn::origin 1\norigin.x\n"},
      {"match cases qualify even under a local of that name",
       {{"main.tvn", "variant Shape\n  Circle r: Float\n  Dot\ndef f [Circle s]\n  match s\n    Circle r\n      r\n    Dot\n      Circle\nf 1 2"}},
       "variant main.tvn::Shape\n  main.tvn::Circle r: Float\n  main.tvn::Dot\ndef main.tvn::f [Circle s]\n  match s\n"
       "    main.tvn::Circle r\n      r\n    main.tvn::Dot\n      Circle\nmain.tvn::f 1 2\n"},
      {"annotations and type arguments",
       {{"main.tvn", "record Shape\n  w: Int\ndef f [x: Vector[Shape] y: Int] -> Shape\n  x\nf 1 2"}},
       "record main.tvn::Shape\n  w: Int\ndef main.tvn::f [x: Vector[main.tvn::Shape] y: Int] -> main.tvn::Shape\n  x\n"
       "main.tvn::f 1 2\n"},
      {"implementations take the protocol's module",
       {{"main.tvn", "protocol Describe\n  describe [x] -> String\nrecord Person\n  name: String\n"
                     "implement Describe Person\n  describe [p]\n    p\n1"}},
       "protocol main.tvn::Describe\n  main.tvn::describe [x] -> String\nrecord main.tvn::Person\n  name: String\n"
       "implement main.tvn::Describe main.tvn::Person\n  main.tvn::describe [p]\n    p\n1\n"},
      {"implementing a built-in protocol name keeps method names",
       {{"main.tvn", "implement Show Int\n  show [x]\n    x\n1"}}, "implement Show Int\n  show [x]\n    x\n1\n"},
      {"anonymous function parameters are locals",
       {{"main.tvn", "def g [x]\n  x\ndef f [y]\n  fn [g]\n    g y\nf 1"}},
       "def main.tvn::g [x]\n  x\ndef main.tvn::f [y]\n  fn [g]\n    g y\nmain.tvn::f 1\n"},
      {"a let with a body binds its name in that body",
       {{"main.tvn", "def total [x]\n  x\ndef f [y]\n  let total 1\n    total\nf 1"}},
       "def main.tvn::total [x]\n  x\ndef main.tvn::f [y]\n  let total 1\n    total\nmain.tvn::f 1\n"},
      {"a loop's item is a local of its body",
       {{"main.tvn", "def item [x]\n  x\ndef f [xs]\n  for item in xs\n    item\nf 1"}},
       "def main.tvn::item [x]\n  x\ndef main.tvn::f [xs]\n  for item in xs\n    item\nmain.tvn::f 1\n"},
      {"interpolated strings and groups",
       {{"main.tvn", "def name [x]\n  x\n\"hi {name 1}\"\n(name 2)"}},
       "def main.tvn::name [x]\n  x\n\"hi {main.tvn::name 1}\"\n(main.tvn::name 2)\n"},
      {"entry block follows every declaration",
       {{"main.tvn", "use \"lib\"\nf 1\ndef f [x]\n  x\ng 2"}, {"lib.tvn", "def g [x]\n  x"}},
       "def lib.tvn::g [x]\n  x\ndef main.tvn::f [x]\n  x\nmain.tvn::f 1\ng 2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(qualifiedForms(c.files), c.forms) << c.what;
}

// A let's body reads its local, not the module's function of that name.
TEST(Qualification, LocalsThatShareADeclaredNameRunAsLocals) {
  // With y = 1 the condition holds, the local total is 41 and `+ total y` gives 42. Were the name
  // taken for the module's function, the addition would not get a number.
  EXPECT_EQ(runProgram({{"main.tvn", "def total [x]\n  x\ndef f [y]\n  if (= y 1)\n    let total\n      41\n"
                                     "      + total y\n    0\nf 1"}}),
            "= 42");
}

TEST(Qualification, HygienicBindingsStayAsWritten) {
  // The expander marks its own variables; a bound term is never a module
  // name, even with a module name's text.
  EntryHook bind = [](const std::string&, linkedUnit& unit, phase0::Module&, const unitTable&) -> Expected<void> {
    // The last form is the entry's `print x`, so terms[1] is its `x`. Unmarked, it would become
    // main.tvn::x, because the module declares x. Adding forms after the print would make this
    // line mark another term.
    unit.forms.back()->terms[1].details().binding = 7;
    return {};
  };
  // The declaration of x is still qualified; just the marked use keeps its text.
  EXPECT_EQ(qualifiedForms({{"main.tvn", "def x [a]\n  a\nprint x"}}, "main.tvn", bind),
            "def main.tvn::x [a]\n  a\nprint x\n");
}

}  // namespace
}  // namespace tavrine::compiler::testing
