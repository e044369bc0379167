// What the expression lowering refuses, with the message and the place:
// the body's first line is line 2 of the wrapped snippet, its first
// character column 3.
#include "expression_fixture.h"

namespace tavrine::compiler::testing {
namespace {

// The error is the whole text, place included, as in "main.tvn:2:7: ...". A wrong column therefore
// fails a case just as a wrong message does.
struct errorCase {
  std::string body;
  std::vector<std::string> parameters;
  std::string error;
};

// Only lowers and never runs, so a refusal that moved to run time would leave the error empty and
// fail its case.
void expectErrors(const std::vector<errorCase>& cases) {
  for (const errorCase& c : cases) {
    loweredSnippet s = lowerSnippet(c.body, c.parameters);
    EXPECT_EQ(s.error, c.error) << c.body;
  }
}

// Untyped parameters p0, p1 and so on, one register each; used to fill the register file.
std::vector<std::string> names(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("p" + std::to_string(i));
  return out;
}

TEST(LoweringErrors, TermsAndLiterals) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // The two integers lie one past the ends of the 64-bit range, and the minus sign is read as part
  // of the literal. A dotted name on its own is looked up by its first part, so vector.concat
  // complains about vector. In the last case 256 parameters take r0 to r255, which leaves no
  // register for the sum.
  expectErrors({
      {"9223372036854775808", {}, "main.tvn:2:3: parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", {}, "main.tvn:2:3: parsing \"-9223372036854775809\": value out of range"},
      {"1e400", {}, "main.tvn:2:3: parsing \"1e400\": value out of range"},
      {":a", {}, "main.tvn:2:3: term is not a literal"},
      {"nothing", {}, "main.tvn:2:3: nothing is not defined"},
      {"vector.concat", {}, "main.tvn:2:3: vector is not defined"},
      {"p.x", {"p:Int"}, "main.tvn:2:3: field access requires a Record or Dict"},
      {"q.x", {}, "main.tvn:2:3: q is not defined"},
      {"+ p0 p1", names(256), "main.tvn:2:3: function requires more than 256 registers"},
  });
}

TEST(LoweringErrors, ArithmeticEqualityAndLogic) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // A wrong argument count is placed at the call, a wrong kind at the operand: in + 1 "a" the
  // operator is column 3 and the string column 7. The remainder cases inside = check that the
  // fused zero test refuses the same things as a plain %, at the inner call's own place: its
  // bracket is column 5 and f column 8. A literal that is out of range is still refused when it
  // would become the constant of an Int instruction.
  expectErrors({
      {"+ 1 2 3", {}, "main.tvn:2:3: + expects 2 arguments, got 3"},
      {"- x", {"x"}, "main.tvn:2:3: - expects 2 arguments, got 1"},
      {"% 7", {}, "main.tvn:2:3: % expects exactly two arguments"},
      {"+ \"a\" 1", {}, "main.tvn:2:5: argument 1 to + must be Number, got String"},
      {"< 1 nil", {}, "main.tvn:2:7: argument 2 to < must be Number, got Nil"},
      {"+ 1 \"a\"", {}, "main.tvn:2:7: argument 2 to + must be Number, got String"},
      {"% x 2.5", {"x:Int"}, "main.tvn:2:7: argument 2 to % must be Int, got Float"},
      {"+ x 9223372036854775808", {"x:Int"}, "main.tvn:2:7: parsing \"9223372036854775808\": value out of range"},
      {"= (% f 2) 0", {"f:Float"}, "main.tvn:2:8: argument 1 to % must be Int, got Float"},
      {"= (% n 2 3) 0", {"n:Int"}, "main.tvn:2:5: % expects exactly two arguments"},
      {"= a b c", {"a", "b", "c"}, "main.tvn:2:3: = expects exactly two arguments"},
      {"!= a", {"a"}, "main.tvn:2:3: != expects exactly two arguments"},
      {"not a b", {"a", "b"}, "main.tvn:2:3: not expects exactly one argument"},
      {"not 1", {}, "main.tvn:2:7: argument 1 to not must be Bool, got Int"},
      {"and 1 q", {"q"}, "main.tvn:2:7: argument 1 to and must be Bool, got Int"},
      {"or p 2", {"p:Bool"}, "main.tvn:2:8: argument 2 to or must be Bool, got Int"},
  });
}

TEST(LoweringErrors, StringsConversionsRangesAndJson) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // An untyped operand is let through, since its kind is known only at run time: in replace s 1
  // "b" the complaint is about argument 2, not s. The kind named in a message is the full static
  // type, so a vector shows its element type, as in Vector[Int]. slice accepts two kinds of
  // collection and so has its own wording in place of the usual "must be".
  expectErrors({
      {"str a b", {"a", "b"}, "main.tvn:2:3: str expects exactly one argument"},
      {"upper 1", {}, "main.tvn:2:9: argument 1 to upper must be String, got Int"},
      {"trim x", {"x:Vector[Int]"}, "main.tvn:2:8: argument 1 to trim must be String, got Vector[Int]"},
      {"concat \"a\" 1", {}, "main.tvn:2:14: argument 2 to concat must be String, got Int"},
      {"join \"abc\" \",\"", {}, "main.tvn:2:8: argument 1 to join must be Vector, got String"},
      {"contains? \"abc\" 1", {}, "main.tvn:2:19: argument 2 to contains? must be String, got Int"},
      {"contains? \"abc\"", {}, "main.tvn:2:3: contains? expects exactly two arguments"},
      {"replace s \"a\"", {"s"}, "main.tvn:2:3: replace expects exactly three arguments"},
      {"replace s 1 \"b\"", {"s"}, "main.tvn:2:13: argument 2 to replace must be String, got Int"},
      {"int a b", {"a", "b"}, "main.tvn:2:3: int expects exactly one argument"},
      {"float.try a b", {"a", "b"}, "main.tvn:2:3: float.try expects exactly one argument"},
      {"range 1", {}, "main.tvn:2:3: range expects exactly two arguments"},
      {"range 0 \"5\"", {}, "main.tvn:2:11: argument 2 to range must be Int, got String"},
      {"slice 42 0 1", {}, "main.tvn:2:9: slice collection must be String or Vector, got Int"},
      {"slice d 0 1", {"d:Dict[Int]"}, "main.tvn:2:9: slice collection must be String or Vector, got Dict[Int]"},
      {"slice \"abc\" 0 \"1\"", {}, "main.tvn:2:17: argument 3 to slice must be Int, got String"},
      {"slice s 0", {"s"}, "main.tvn:2:3: slice expects exactly three arguments"},
      {"nil? a b", {"a", "b"}, "main.tvn:2:3: nil? expects exactly one argument"},
      {"json.parse 42", {}, "main.tvn:2:14: argument 1 to json.parse must be String, got Int"},
      {"json.stringify a b", {"a", "b"}, "main.tvn:2:3: json.stringify expects exactly one argument"},
  });
}

TEST(LoweringErrors, Collections) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // Messages that speak of a bytecode operand are placed at the call, column 3, and the other kind
  // errors at the operand. Two collections that do not match are reported at the second one, as
  // neither is wrong alone. A lookup in a value of unknown kind needs a key known to be Int or
  // String, because the instruction's key mode is fixed when lowering; an untyped k cannot settle
  // it. An element or field value is checked against the declared type, so Vector[Int] refuses
  // both a String and a Float.
  expectErrors({
      {"get xs", {"xs"}, "main.tvn:2:3: get expects exactly two arguments"},
      {"get xs \"a\"", {"xs:Vector[Int]"}, "main.tvn:2:10: Vector get index must be Int, got String"},
      {"get d 1", {"d:Dict"}, "main.tvn:2:9: get key must be String, got Int"},
      {"get 42 0", {}, "main.tvn:2:3: get first bytecode operand must be a Vector, Dict, or Record"},
      {"get (get d \"a\") k", {"d:Dict", "k"}, "main.tvn:2:19: dynamic get key must be Int or String, got Any"},
      {"assoc d \"k\"", {"d"}, "main.tvn:2:3: assoc expects exactly three arguments"},
      {"assoc d 1 2", {"d:Dict"}, "main.tvn:2:11: argument 2 to assoc must be String, got Int"},
      {"assoc 1 \"k\" 2", {}, "main.tvn:2:9: argument 1 to assoc must be Dict, got Int"},
      {"assoc d \"k\" \"x\"", {"d:Dict[Int]"}, "main.tvn:2:15: assoc value must be Int, got String"},
      {"dict.merge a 5", {"a:Dict"}, "main.tvn:2:16: dict.merge argument 2 must be Dict, got Int"},
      {"dict.merge a b", {"a:Dict[Int]", "b:Dict[String]"},
       "main.tvn:2:16: dict.merge operands must have compatible value types, got Dict[Int] and Dict[String]"},
      {"length 5", {}, "main.tvn:2:10: length value must be String, Vector, or Dict, got Int"},
      {"empty? b", {"b:Bool"}, "main.tvn:2:10: empty? value must be String, Vector, or Dict, got Bool"},
      {"length a b", {"a", "b"}, "main.tvn:2:3: length expects exactly one argument"},
      {"first 1", {}, "main.tvn:2:3: first bytecode operand must be a Vector"},
      {"append 1 2", {}, "main.tvn:2:3: append first bytecode operand must be a Vector"},
      {"append xs \"a\"", {"xs:Vector[Int]"}, "main.tvn:2:13: append value must be Int, got String"},
      {"append xs", {"xs"}, "main.tvn:2:3: append expects exactly two arguments"},
      {"vector.concat a b", {"a:Vector[Int]", "b:Vector[String]"},
       "main.tvn:2:19: vector.concat operands must have compatible element types, got Vector[Int] and Vector[String]"},
      {"vector.concat a 1", {"a"}, "main.tvn:2:19: vector.concat argument 2 must be Vector, got Int"},
      {"vector.replace xs \"a\" 1", {"xs:Vector[Int]"}, "main.tvn:2:21: vector.replace argument 2 must be Int, got String"},
      {"vector.replace xs 0 1.5", {"xs:Vector[Int]"}, "main.tvn:2:23: vector.replace argument 3 must be Int, got Float"},
      {"vector.replace xs 0", {"xs"}, "main.tvn:2:3: vector.replace expects exactly three arguments"},
      {"map f", {"f"}, "main.tvn:2:3: map expects exactly two arguments"},
      {"map 1 xs", {"xs"}, "main.tvn:2:3: map first bytecode operand must be a function"},
      {"filter f \"s\"", {"f"}, "main.tvn:2:3: filter second bytecode operand must be a Vector"},
      {"reduce f xs", {"f", "xs"}, "main.tvn:2:3: reduce expects exactly three arguments"},
      {"reduce f 0 1", {"f"}, "main.tvn:2:3: reduce third bytecode operand must be a Vector"},
      {"reduce 1 0 xs", {"xs"}, "main.tvn:2:3: reduce first bytecode operand must be a function"},
  });
}

TEST(LoweringErrors, DictLiterals) {
  SKIP_WITHOUT_TYPE_SERVICES();
  std::string bounded = "dict\n";
  // 33 fields are one more than a single MAKE_DICT takes, which forces the build in chunks of 16.
  // Field 19 falls in the second chunk and repeats f2 from the first, so duplicates must be
  // tracked across the whole literal and not chunk by chunk.
  for (int i = 0; i < 33; ++i) bounded += "  :f" + std::to_string(i == 19 ? 2 : i) + " 1\n";
  expectErrors({
      {"dict :a 1", {}, "main.tvn:2:3: dict accepts fields as an indented block"},
      {"dict\n  a 1", {}, "main.tvn:3:5: dict fields begin with :name"},
      {"dict\n  :a 1\n  :a 2", {}, "main.tvn:4:5: duplicate dict field a"},
      {"dict\n  :a", {}, "main.tvn:3:5: dict field requires exactly one value"},
      {"dict\n  :a 1 2", {}, "main.tvn:3:5: dict field requires exactly one value"},
      {"dict\n  :a\n    1\n    2", {}, "main.tvn:3:5: dict field requires exactly one value"},
      // The 20th field repeats the 3rd, in another chunk of the bounded build.
      {bounded, {}, "main.tvn:22:5: duplicate dict field f2"},
  });
}

}  // namespace
}  // namespace tavrine::compiler::testing
