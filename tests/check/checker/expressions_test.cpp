// The dispatcher and the core expression forms.
#include <gtest/gtest.h>

#include "checker_cases.h"

namespace tavrine::phase0::testing {
namespace {

// Most of these functions declare Int and return something else on purpose, so that the message
// names the type the checker gave the expression. If a form's inferred type changes, the text
// after "its body returns" changes with it. A case that reports an unknown name or a malformed
// form leaves the result type undeclared, which keeps the list to that one diagnostic.
TEST(Expressions, HeadsAndTerms) {
  // A Vector's element type has three outcomes that must stay apart: known items that disagree
  // give Vector[Any], an unknown item in either position gives plain Vector, and two Vectors of
  // unequal detail keep what they share, Vector[Vector]. A group calls a function but merely
  // passes a value through, so (g) is a String by its result and (x) by its type. A declared p
  // wins over the tag p in a group. The operand of syntax is not looked up, so nowhere passes
  // there, but inside a string's braces it is reported at its own column, 7.
  const CheckCase cases[] = {
      {"a string alone is its value", "def f [] -> Int\n  \"a\"\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns String"}},
      {"split without children is a call", "def f [] -> Int\n  split \"a,b\" \",\"\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector[String]"}},
      {"syntax is not walked", "def f [] -> Int\n  syntax (nowhere)\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Syntax"}},
      {"async without fn", "def f []\n  async 1\n", {"main.tvn:2:3 S0007 async expression must be followed by fn [parameters]"}},
      {"async fn is a Function", "def f [] -> Int\n  async fn [x]\n    x\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Function"}},
      {"vector of Ints", "def f [] -> Int\n  [1 2]\n", {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector[Int]"}},
      {"vector of mixed", "def f [] -> Int\n  [1 \"a\"]\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector[Any]"}},
      {"empty vector", "def f [] -> Int\n  []\n", {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector"}},
      // The compilers box an untyped item beside a String: the element is
      // known of no item.
      {"an unknown item makes the element unknown", "def f [u] -> Int\n  [u \"a\"]\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector"}},
      {"an unknown item after known ones", "def f [u] -> Int\n  [\"a\" u]\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector"}},
      {"Vectors of unequal detail", "def f [v: Vector] -> Int\n  [[\"a\"] v]\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Vector[Vector]"}},
      {"a group of a function calls it", "def g [] -> String\n  \"s\"\ndef f [] -> Int\n  (g)\n",
       {"main.tvn:4:3 S0003 f must return Int, but its body returns String"}},
      {"a group of a value is the value", "def f [x: String] -> Int\n  (x)\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns String"}},
      // The empty Dict, bare or in parentheses, as the compiler reads it;
      // std/dicts in scope is no better spelling of it.
      {"a bare dict", "use \"std/dicts.tvn\"\ndef f [] -> Int\n  assoc dict \"k\" 1\n",
       {"main.tvn:3:3 S0003 f must return Int, but its body returns Dict"}},
      {"dict in parentheses", "use \"std/dicts.tvn\"\ndef f [] -> Int\n  assoc (dict) \"k\" 1\n",
       {"main.tvn:3:3 S0003 f must return Int, but its body returns Dict"}},
      {"dict in parentheses alone", "def f [] -> Int\n  (dict)\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Dict"}},
      {"unknown name with a suggestion", "def f []\n  lenght\n", {"main.tvn:2:3 S0001 unknown name lenght; did you mean length?"}},
      {"a lone view tag in a group is the element", "def f [] -> Int\n  (br)\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns View"}},
      {"a group headed by a view tag is the element", "def f [t: String] -> Int\n  (span t)\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns View"}},
      {"a group headed by a function named like a tag calls it", "def p [x: Int] -> String\n  \"s\"\ndef f [] -> Int\n  (p 1)\n",
       {"main.tvn:4:3 S0003 f must return Int, but its body returns String"}},
      {"interpolations are checked", "def f []\n  \"a {nowhere} b\"\n", {"main.tvn:2:7 S0001 unknown name nowhere"}},
  };
  // The expected lists hold one diagnostic apiece, so an unknown name that also set off a result
  // type error would fail its case.
  expectChecks(cases);
}

// The suggestion is the one closest name among the locals, the module's
// values, its imports and the builtins together: the module's names come
// from an index and the locals from the body, and a name in both counts once.
TEST(Expressions, SuggestionsWeighEverySourceTogether) {
  // A suggestion needs a single nearest name. zorbo and zorba are both one letter from zorbx, so
  // with both in scope none is given. When the distances differ the nearer one wins from whichever
  // source it comes: zorbxy needs one added letter against two for zorbxqq, and zorbx1 one against
  // two changes for zzrbxy. lenghs and the builtin length count as equally near to lenght, the
  // second by a swap of two neighbouring letters, so that pair also ties. After an import's alias
  // the search is among that module's members.
  const CheckCase cases[] = {
      {"a local", "def f [zorba]\n  zorbx\n", {"main.tvn:2:3 S0001 unknown name zorbx; did you mean zorba?"}},
      {"a function", "def zorbo []\n  1\ndef f []\n  zorbx\n",
       {"main.tvn:4:3 S0001 unknown name zorbx; did you mean zorbo?"}},
      {"a local named as a function counts once", "def zorbo []\n  1\ndef f [zorbo]\n  zorbx\n",
       {"main.tvn:4:3 S0001 unknown name zorbx; did you mean zorbo?"}},
      {"a local and a function tie", "def zorbo []\n  1\ndef f [zorba]\n  zorbx\n",
       {"main.tvn:4:3 S0001 unknown name zorbx"}},
      {"a local nearer than a function", "def zorbxqq []\n  1\ndef f [zorbxy]\n  zorbx\n",
       {"main.tvn:4:3 S0001 unknown name zorbx; did you mean zorbxy?"}},
      {"a function nearer than a local", "def zorbx1 []\n  1\ndef f [zzrbxy]\n  zorbx\n",
       {"main.tvn:4:3 S0001 unknown name zorbx; did you mean zorbx1?"}},
      {"a local and a builtin tie", "def f [lenghs]\n  lenght\n", {"main.tvn:2:3 S0001 unknown name lenght"}},
      {"an import's member", "use \"std/dicts.tvn\"\ndef f []\n  dicts.mrege\n",
       {"main.tvn:3:3 S0001 std/dicts.tvn does not export mrege; did you mean merge?"}},
      {"an import's member as a value", "use \"std/dicts.tvn\"\ndef f []\n  [dicts.mrege]\n",
       {"main.tvn:3:4 S0001 std/dicts.tvn does not export mrege; did you mean merge?"}},
  };
  // The position is that of the whole dotted name, which is why the value inside the brackets is
  // reported one column further on.
  expectChecks(cases);
}

// A local or a parameter is read by scope before any fixed word: a view
// tag, a builtin or a standard module's alias of its name is not seen.
TEST(Expressions, BindingsShadowFixedWords) {
  // Most cases expect nothing, and the declared Int is what gives them force: if the tag were read
  // instead, the body would be a View and the result type would be refused. A binding also wins
  // when it can't be used as written, so p 2 with an Int p is an error and does not fall back to
  // the tag. Two cases mark the limits. The word views alone on a line remains the form even with
  // a parameter of that name, and in the last program a is bound in f but not in g, where it is
  // the tag again.
  const CheckCase cases[] = {
      {"a parameter named like a tag", "def keep [a: Int] -> Int\n  a\n", {}},
      {"a local named like a tag", "def f [w: Int] -> Int\n  let form (* w w)\n  form\n", {}},
      {"a local named like a tag in a group", "def f [w: Int] -> Int\n  let div (* w w)\n  (div)\n", {}},
      {"br bound to an Int", "def f [br: Int] -> Int\n  br\n", {}},
      {"a tag-named local called", "def f [] -> Int\n  let span\n    fn [x]\n      + x 1\n  span 2\n", {}},
      {"a tag-named local that is no function", "def f [p: Int] -> Int\n  p 2\n",
       {"main.tvn:2:3 S0003 cannot call Int"}},
      {"a tag-named local keeps its type", "def f [li: String] -> Int\n  li\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns String"}},
      {"a builtin-named local", "def f [text: String] -> String\n  text\n", {}},
      {"a builtin-named local function", "def f [map: Int] -> Int\n  + map 1\n", {}},
      {"a standard alias named local", "use \"std/strings.tvn\"\ndef f [strings: Int] -> Int\n  + strings 1\n", {}},
      {"a local named pane", "def f [] -> Int\n  let pane\n    fn [x]\n      + x 1\n  pane 2\n", {}},
      {"a local named split", "def f [] -> Int\n  let split\n    fn [x]\n      + x 1\n  split 2\n", {}},
      // Alone on a line a view form's word is the name, as the compiler reads it.
      {"a parameter named when alone", "def f [when: Int] -> Int\n  when\n", {}},
      {"a local named for alone", "def f [n: Int] -> Int\n  let for (+ n 1)\n  for\n", {}},
      {"parameters named command, terminal and workspace alone",
       "def f [command: Int] -> Int\n  command\ndef g [terminal: Int] -> Int\n  terminal\n"
       "def h [workspace: Int] -> Int\n  workspace\n", {}},
      {"views alone stays the form", "def f [views: Int] -> Int\n  views\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Views"}},
      {"the tag outside the binding's scope", "def f [a: Int] -> Int\n  a\ndef g [] -> Int\n  a\n",
       {"main.tvn:4:3 S0003 g must return Int, but its body returns View"}},
  };
  // Function-valued locals are called with an Int and add 1 to it, so a case passes when the call
  // reaches the local's own body or leaves the type unknown, but not when it yields a View.
  expectChecks(cases);
}

// The ? cases separate the rules it is held to. In a function declared Int, the missing Result
// type is reported and not the operand. With Result[Int, Int] declared, the operand's String error
// payload is refused. With no declared result, just the operand is judged. Inside fn the current
// function is the anonymous one, so the Int declared on f does not apply.
TEST(Expressions, LetIfAndPropagation) {
  // An if counts the operands on its line and those below it together, and the sum must be three:
  // if c 1 has two, if true 1 2 3 has four, and both are refused. Branches may differ when one is
  // unknown, or when both are Results, whose differing payloads Bool and String become Any. A
  // Result beside an Int is still a conflict. A let with a body has the body's type, and a second
  // value on its line is refused with or without a body. A let without a body, used as a branch,
  // gives no value to compare, so no disagreement is reported.
  const CheckCase cases[] = {
      {"let annotation", "def f []\n  let x: Int \"a\"\n  x\n", {"main.tvn:2:14 S0003 let x must be Int, got String"}},
      {"let with a body", "def f [] -> Int\n  let x \"a\"\n    x\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns String"}},
      {"let of two values", "def f [] -> Int\n  let x 1 2\n  x\n", {"main.tvn:2:3 S0007 let requires a value and body"}},
      {"let of two values with a body", "def f [] -> Int\n  let x 1 2\n    x\n",
       {"main.tvn:2:3 S0007 let requires a value and body"}},
      // An `if` the compiler and the evaluator refuse is refused before any
      // of its operands is walked.
      {"if with one branch", "def f [] -> Int\n  if true\n    (nowhere)\n",
       {"main.tvn:2:3 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"}},
      {"if with a condition alone", "def f [] -> Int\n  if true\n", {"main.tvn:2:3 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"}},
      {"if of two operands on the line", "def f [c: Bool] -> Int\n  if c 1\n",
       {"main.tvn:2:3 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"}},
      {"if with four operands", "def f [] -> Int\n  if true 1 2 3\n",
       {"main.tvn:2:3 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"}},
      {"if with the condition below and one branch", "def f [] -> Int\n  if\n    true\n    1\n",
       {"main.tvn:2:3 S0002 if expects a condition and two branches, each one form (put lets before the if, or in a function)"}},
      {"if branches disagree", "def f [c: Bool]\n  if c\n    1\n    \"a\"\n",
       {"main.tvn:2:3 S0003 if branches must return the same type, got Int and String"}},
      {"an unknown branch agrees", "def f [c: Bool x]\n  if c\n    1\n    x\n", {}},
      // Result's payloads are of any type.
      {"Results of different payloads agree", "def f [c: Bool] -> Int\n  if c (Ok true) (Ok \"a\")\n",
       {"main.tvn:2:3 S0003 f must return Int, but its body returns Result[Any, Any]"}},
      {"a Result and an Int disagree", "def f [c: Bool]\n  if c (Ok true) 1\n",
       {"main.tvn:2:3 S0003 if branches must return the same type, got Result[Bool, Any] and Int"}},
      {"if condition", "def f []\n  if 1\n    1\n    2\n", {"main.tvn:2:6 S0003 if condition must be Bool, got Int"}},
      // On one line the operands are typed as the compiler types them.
      {"if on one line has its branches' type", "def f [c: Bool xs: Vector[Int]] -> Vector[Vector[Int]]\n  [xs (if c xs xs)]\n",
       {}},
      {"if on one line, branches disagree", "def f [c: Bool]\n  if c 1 \"a\"\n",
       {"main.tvn:2:3 S0003 if branches must return the same type, got Int and String"}},
      {"if on one line, condition", "def f []\n  if 1 2 3\n", {"main.tvn:2:6 S0003 if condition must be Bool, got Int"}},
      {"a tag name as a branch is the local", "def f [c: Bool a: Int] -> Int\n  if c a 2\n", {}},
      {"a flat let as a branch has no value", "def f [c: Bool] -> Int\n  if c\n    let x 1\n    2\n", {}},
      {"? needs a Result function", "def f [] -> Int\n  ? 1\n", {"main.tvn:2:3 S0003 ? requires the current function to return Result"}},
      {"? inside fn passes", "def f [] -> Int\n  let g\n    fn []\n      ? (int.try \"1\")\n  1\n", {}},
      {"? error payload", "def f [] -> Result[Int, Int]\n  ? (int.try \"1\")\n",
       {"main.tvn:2:3 S0003 ? error payload must be Int, got String"}},
      {"? of a non-Result", "def f []\n  ? 1\n", {"main.tvn:2:3 S0003 ? expects a Result value, got Int"}},
      {"? alone", "def f []\n  ?\n", {}},
      {"? takes its child", "def f []\n  ?\n    1\n", {"main.tvn:2:3 S0003 ? expects a Result value, got Int"}},
      {"fn body ending in a binding", "def f []\n  fn []\n    let x 1\n",
       {"main.tvn:3:5 S0011 function body must end with a result expression after its bindings"}},
  };
  // A refused let or if yields its own diagnostic and no second one about the declared Int, so the
  // refusal must not leave behind a type that clashes with it.
  expectChecks(cases);
}

}  // namespace
}  // namespace tavrine::phase0::testing
