// The instructions each expression lowers to, with the optimiser off:
// typed instructions chosen by the operands' static kinds, the constant
// shortcuts, boxing where concrete and dynamic kinds meet, and the literal
// chunking at its register-budget edges.
#include <map>

#include "expression_fixture.h"

namespace tavrine::compiler::testing {
namespace {

// The expected code is matched as exact text, so register numbers, constant indexes and jump
// targets are part of it. Parameters take the first registers in order: with a and b, a is r0, b
// is r1 and the first new register is r2.
struct shapeCase {
  std::string body;
  std::vector<std::string> parameters;
  std::string code;  // without the final RETURN
};

// The snippet's code less its final RETURN line.
std::string bodyCode(const loweredSnippet& s) {
  std::string code = s.code();
  if (!s.error.empty()) return code;
  // Searching from the end cuts only the last RETURN. The newline before it stays, which is why
  // the expected texts end in one.
  size_t last = code.rfind("RETURN");
  return last == std::string::npos ? code : code.substr(0, last);
}

void expectShapes(const std::vector<shapeCase>& cases) {
  for (const shapeCase& c : cases) {
    loweredSnippet s = lowerSnippet(c.body, c.parameters);
    EXPECT_EQ(bodyCode(s), c.code) << c.body;
  }
}

// Counts the first word of each line. Callers look up with [], so an opcode that does not occur
// reads as 0.
std::map<std::string, int> opcodeCounts(const std::string& code) {
  std::map<std::string, int> counts;
  size_t at = 0;
  while (at < code.size()) {
    size_t end = code.find('\n', at);
    std::string line = code.substr(at, end - at);
    counts[line.substr(0, line.find(' '))]++;
    // npos + 1 would wrap to 0 and start over from the first line, so a last line without a
    // newline ends the loop through size().
    at = end == std::string::npos ? code.size() : end + 1;
  }
  return counts;
}

// The names carry no type and each takes one register: names("p", 199) fills r0 to r198, which is
// how the window tests use up the register budget.
std::vector<std::string> names(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// shapeIntLiterals(0, 3) is "[0 1 2]", the form in which a run prints a vector, so it serves both
// as source and as expected value.
std::string shapeIntLiterals(int from, int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::to_string(from + i);
  return text + "]";
}

std::string dictLiteral(int fields) {
  std::string text = "dict\n";
  for (int i = 0; i < fields; ++i) text += "  :f" + std::to_string(i) + " " + std::to_string(i) + "\n";
  return text;
}

TEST(InstructionShapes, LiteralsAndNames) {
  // Must stand in the test body itself: GTEST_SKIP returns from the function it is used in, so
  // inside a helper it would leave only the helper.
  SKIP_WITHOUT_TYPE_SERVICES();
  expectShapes({
      {"42", {}, "LOAD_CONST r0, const[0]\n"},
      {"-7", {}, "LOAD_CONST r0, const[0]\n"},
      {"nil", {}, "LOAD_CONST r0, const[0]\n"},
      {"x", {"x:Int"}, ""},
  });
  // Equal literals are not shared: each 7 takes its own constant. The size is asserted first
  // because the next line indexes both entries.
  loweredSnippet twice = lowerSnippet("[7 7]", {});
  ASSERT_EQ(twice.module.Constants.size(), 2u);
  EXPECT_EQ(twice.module.Constants[0], twice.module.Constants[1]);
}

TEST(InstructionShapes, ArithmeticByStaticKind) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // A constant on the left can use the INT_BINARY_CONST form only where the operands may swap: + 1
  // x does, - 1 x loads the 1 first. Greater-than is lowered as less-than with the operands
  // exchanged, so > x 3 tests 3 < x. An Int parameter is boxed beside a Number, but an Int literal
  // is not. Division by a literal 0 still lowers; the error belongs to the run.
  expectShapes({
      {"+ x 1", {"x:Int"}, "INT_BINARY_CONST r1, add, r0, const[0]\n"},
      {"+ 1 x", {"x:Int"}, "INT_BINARY_CONST r1, add, r0, const[0]\n"},
      {"* 2 x", {"x:Int"}, "INT_BINARY_CONST r1, multiply, r0, const[0]\n"},
      {"- 1 x", {"x:Int"}, "LOAD_CONST r1, const[0]\nSUBTRACT_INT r2, r1, r0\n"},
      {"* 2 y", {"y:Float"}, "LOAD_CONST r1, const[0]\nINT_TO_FLOAT r2, r1\nMULTIPLY_FLOAT r3, r2, r0\n"},
      {"+ 1 n", {"n:Number"}, "LOAD_CONST r1, const[0]\nADD_NUMBER r2, r1, r0\n"},
      {"+ 1 a", {"a"}, "LOAD_CONST r1, const[0]\nADD_NUMBER r2, r1, r0\n"},
      {"> x 3", {"x:Int"}, "LOAD_CONST r1, const[0]\nLESS_INT r2, r1, r0\n"},
      {"< i f", {"i:Int", "f:Float"}, "COMPARE_INT_FLOAT r2, r0, r1, less\n"},
      {">= i f", {"i:Int", "f:Float"}, "COMPARE_FLOAT_INT r2, r1, r0, less-equal\n"},
      {"+ a b", {"a:Int", "b:Float"}, "INT_TO_FLOAT r2, r0\nADD_FLOAT r3, r2, r1\n"},
      {"- a b", {"a:Float", "b:Int"}, "INT_TO_FLOAT r2, r1\nSUBTRACT_FLOAT r3, r0, r2\n"},
      {"+ a b", {"a:Int", "b:Number"}, "BOX_DYNAMIC r3, r0, Int\nADD_NUMBER r2, r3, r1\n"},
      {"/ a b", {"a:Float", "b:Float"}, "DIVIDE_FLOAT r2, r0, r1\n"},
      {"/ x 0", {"x:Int"}, "INT_BINARY_CONST r1, divide, r0, const[0]\n"},
      {"% u 2", {"u"}, "LOAD_CONST r1, const[0]\nREMAINDER_INT r2, r0, r1\n"},
      {"% x 2", {"x:Int"}, "INT_BINARY_CONST r1, remainder, r0, const[0]\n"},
  });
}

TEST(InstructionShapes, EqualityAndLogic) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // Comparing a remainder with 0 fuses into one instruction whose only constant is the divisor;
  // comparing it with 1 keeps two instructions. The jump targets count instructions from 0. For
  // and, a false p jumps to 0003, the RETURN, with r2 still holding p. For or, a false p jumps to
  // 0003 to copy q, while a true p falls into JUMP 0004 and skips that copy.
  expectShapes({
      {"= (% n 2) 0", {"n:Int"}, "INT_REMAINDER_PREDICATE_CONST r1, zero, r0, const[0]\n"},
      {"!= 0 (% n 2)", {"n:Int"}, "INT_REMAINDER_PREDICATE_CONST r1, nonzero, r0, const[0]\n"},
      {"= (% n 2) 1", {"n:Int"},
       "INT_BINARY_CONST r1, remainder, r0, const[0]\nINT_BINARY_CONST r2, equal, r1, const[1]\n"},
      {"= x 0", {"x:Int"}, "INT_BINARY_CONST r1, equal, r0, const[0]\n"},
      {"!= x 3", {"x:Int"}, "INT_BINARY_CONST r1, not-equal, r0, const[0]\n"},
      {"= i f", {"i:Int", "f:Float"}, "COMPARE_INT_FLOAT r2, r0, r1, equal\n"},
      {"= i n", {"i:Int", "n:Number"}, "BOX_DYNAMIC r2, r0, Int\nEQUAL_NUMBER r3, r2, r1\n"},
      {"= s \"a\"", {"s:String"}, "LOAD_CONST r1, const[0]\nEQUAL_STRING r2, r0, r1\n"},
      {"= b true", {"b:Bool"},
       "LOAD_CONST r1, const[0]\nBOX_DYNAMIC r2, r0, Bool\nBOX_DYNAMIC r3, r1, Bool\nDYNAMIC_EQUAL r4, r2, r3\n"},
      {"= a b", {"a", "b:Int"}, "BOX_DYNAMIC r2, r1, Int\nDYNAMIC_EQUAL r3, r0, r2\n"},
      {"!= a b", {"a", "b"}, "DYNAMIC_EQUAL r2, r0, r1\nNOT_BOOL r3, r2\n"},
      {"not p", {"p:Bool"}, "NOT_BOOL r1, r0\n"},
      {"and p q", {"p:Bool", "q:Bool"}, "MOVE r2, r0\nJUMP_FALSE r0, 0003\nMOVE r2, r1\n"},
      {"or p q", {"p:Bool", "q:Bool"}, "MOVE r2, r0\nJUMP_FALSE r0, 0003\nJUMP 0004\nMOVE r2, r1\n"},
  });
}

TEST(InstructionShapes, StringsFoldWithTheMachinesMapping) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // Case mapping folds over a literal, and through a trim inside it, but an outermost trim, a
  // concat, an interpolation and str stay as instructions. CONCAT_STRING names a first register
  // and a count, so its parts are moved side by side first: CONCAT_STRING r6, r3, 3 reads r3 to
  // r5.
  expectShapes({
      {"upper \"abc\"", {}, "LOAD_CONST r0, const[0]\n"},
      {"lower (upper (trim (lower \" X \")))", {}, "LOAD_CONST r0, const[0]\n"},
      {"trim \"  a  \"", {}, "LOAD_CONST r0, const[0]\nSTRING_TRIM r1, r0\n"},
      {"upper (concat \"a\" \"b\")", {},
       "LOAD_CONST r0, const[0]\nLOAD_CONST r1, const[1]\nMOVE r2, r0\nMOVE r3, r1\nCONCAT_STRING r4, r2, 2\n"
       "STRING_UPPER r5, r4\n"},
      {"upper \"a{x}\"", {"x:String"},
       "LOAD_CONST r1, const[0]\nBOX_DYNAMIC r2, r0, String\nDYNAMIC_STRINGIFY r2, r2\nMOVE r3, r1\nMOVE r4, r2\n"
       "CONCAT_STRING r5, r3, 2\nSTRING_UPPER r6, r5\n"},
      {"str 42", {}, "LOAD_CONST r0, const[0]\nBOX_DYNAMIC r1, r0, Int\nDYNAMIC_STRINGIFY r2, r1\n"},
      {"str a", {"a"}, "DYNAMIC_STRINGIFY r1, r0\n"},
      {"concat \"a\" b \"c\"", {"b:String"},
       "LOAD_CONST r1, const[0]\nLOAD_CONST r2, const[1]\nMOVE r3, r1\nMOVE r4, r0\nMOVE r5, r2\n"
       "CONCAT_STRING r6, r3, 3\n"},
      {"\"a{x}b\"", {"x:Int"},
       "LOAD_CONST r1, const[0]\nBOX_DYNAMIC r2, r0, Int\nDYNAMIC_STRINGIFY r2, r2\nLOAD_CONST r3, const[1]\n"
       "MOVE r4, r1\nMOVE r5, r2\nMOVE r6, r3\nCONCAT_STRING r7, r4, 3\n"},
      {"\"{x}\"", {"x"}, "DYNAMIC_STRINGIFY r1, r0\nMOVE r2, r1\nCONCAT_STRING r3, r2, 1\n"},
      {"split s \",\"", {"s"}, "LOAD_CONST r1, const[0]\nSTRING_SPLIT r2, r0, r1\n"},
      {"replace s \"a\" \"b\"", {"s:String"},
       "LOAD_CONST r1, const[0]\nLOAD_CONST r2, const[1]\nSTRING_REPLACE r3, r0, r1, r2\n"},
  });
  // The listings above show only const[0], so the folded text is checked here. The mapping goes
  // character by character: ß stays ß instead of growing to SS, and trim also drops U+00A0 and
  // U+0085.
  for (const auto& [body, folded] : std::vector<std::pair<std::string, std::string>>{
           {"upper \"àbç ǆ straße\"", "ÀBÇ Ǆ STRAßE"},
           {"lower \"ÀB\"", "àb"},
           {"upper (trim \"\u00a0 ab\u0085\")", "AB"},
           {"lower (upper (trim (lower \" X \")))", "x"},
       }) {
    loweredSnippet s = lowerSnippet(body, {});
    ASSERT_EQ(s.error, "") << body;
    // One constant means that the unfolded literal is not left in the module beside the folded
    // one.
    ASSERT_EQ(s.module.Constants.size(), 1u) << body;
    EXPECT_EQ(s.module.Constants[0].String, folded) << body;
  }
}

TEST(InstructionShapes, ConversionsRangesAndNilTests) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // Converting a value to the kind it already has adds no code. A String literal folds to a Float
  // only if it is in range: "2.5" becomes a constant, while "1e400" keeps its CONVERT_FLOAT so
  // that the machine reports the failure. nil? on a literal still loads the operand and then a
  // constant answer.
  expectShapes({
      {"int x", {"x:Int"}, ""},
      {"int f", {"f:Float"}, "FLOAT_TO_INT r1, r0\n"},
      {"int s", {"s:String"}, "STRING_TO_INT r1, r0\n"},
      {"int a", {"a:Any"}, "CONVERT_INT r1, r0\n"},
      {"int \"42\"", {}, "LOAD_CONST r0, const[0]\nSTRING_TO_INT r1, r0\n"},
      {"float \"2.5\"", {}, "LOAD_CONST r0, const[0]\n"},
      {"float \"1e400\"", {}, "LOAD_CONST r0, const[0]\nCONVERT_FLOAT r1, r0\n"},
      {"float 3", {}, "LOAD_CONST r0, const[0]\nINT_TO_FLOAT r1, r0\n"},
      {"float x", {"x:Float"}, ""},
      {"int.try s", {"s"}, "TRY_CONVERT_INT r1, r0\n"},
      {"float.try s", {"s:Bool"}, "TRY_CONVERT_FLOAT r1, r0\n"},
      {"range 0 5", {}, "LOAD_CONST r0, const[0]\nLOAD_CONST r1, const[1]\nRANGE r2, r0, r1\n"},
      {"slice \"hello\" 1 3", {},
       "LOAD_CONST r0, const[0]\nLOAD_CONST r1, const[1]\nLOAD_CONST r2, const[2]\nSTRING_SLICE r3, r0, r1, r2\n"},
      {"slice xs a b", {"xs", "a", "b"}, "SLICE r3, r0, r1, r2\n"},
      {"slice xs a b", {"xs:Vector[Int]", "a:Int", "b:Int"}, "SLICE r3, r0, r1, r2\n"},
      {"nil? nil", {}, "LOAD_CONST r0, const[0]\nLOAD_CONST r1, const[1]\n"},
      {"nil? 3", {}, "LOAD_CONST r0, const[0]\nLOAD_CONST r1, const[1]\n"},
      {"nil? a", {"a"}, "IS_NIL r1, r0\n"},
      {"nil? (get d \"k\")", {"d:Dict"}, "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\nDYNAMIC_IS_NIL r3, r2\n"},
      {"json.stringify x", {"x:Int"}, "JSON_STRINGIFY r1, r0\n"},
      {"json.parse s", {"s"}, "JSON_PARSE r1, r0\n"},
  });
  loweredSnippet folded = lowerSnippet("float \"2.5\"", {});
  ASSERT_EQ(folded.error, "");
  ASSERT_EQ(folded.module.Constants.size(), 1u);
  EXPECT_EQ(folded.module.Constants[0], bytecode::Constant::floating(2.5));
}

TEST(InstructionShapes, ElementAccess) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // The static kinds of both operands pick the instruction. On an untyped collection an Int key
  // gives VECTOR_GET and a String key COLLECTION_GET. On a looked-up, still boxed value, a String
  // key sets key-mode=1 and an Int key key-mode=0. Values going into a Dict or a Vector[Any] are
  // boxed first, while vector.replace on a Vector[Int] takes the raw Int.
  expectShapes({
      {"get xs 0", {"xs:Vector[Int]"}, "LOAD_CONST r1, const[0]\nVECTOR_GET r2, r0, r1\n"},
      {"get xs i", {"xs", "i:Int"}, "VECTOR_GET r2, r0, r1\n"},
      {"get xs k", {"xs", "k:String"}, "COLLECTION_GET r2, r0, r1\n"},
      // A missing key gives nil: the lookup stays boxed until a use needs
      // its kind.
      {"get d \"k\"", {"d:Dict[Int]"}, "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\n"},
      {"+ (get d \"k\") 1", {"d:Dict[Int]"},
       "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\nUNBOX_DYNAMIC r3, r2, Int\nINT_BINARY_CONST r4, add, r3, const[1]\n"},
      {"nil? (get d \"k\")", {"d:Dict[Int]"}, "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\nDYNAMIC_IS_NIL r3, r2\n"},
      {"get d \"k\"", {"d:Dict[Any]"}, "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\n"},
      {"get (get d \"a\") \"b\"", {"d:Dict"},
       "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\nLOAD_CONST r3, const[1]\nDYNAMIC_GET r4, r2, r3, key-mode=1\n"},
      {"get (get d \"a\") 0", {"d:Dict"},
       "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\nLOAD_CONST r3, const[1]\nDYNAMIC_GET r4, r2, r3, key-mode=0\n"},
      {"length (get d \"a\")", {"d:Dict"}, "LOAD_CONST r1, const[0]\nDICT_GET r2, r0, r1\nDYNAMIC_LENGTH r3, r2\n"},
      {"empty? u", {"u"}, "EMPTY r1, r0\n"},
      {"assoc d \"k\" 1", {"d:Dict[Int]"},
       "LOAD_CONST r1, const[0]\nLOAD_CONST r2, const[1]\nBOX_DYNAMIC r3, r2, Int\nDICT_ASSOC r4, r0, r1, r3\n"},
      {"dict.merge a b", {"a:Dict[Int]", "b:Dict[Int]"}, "DICT_MERGE r2, r0, r1\n"},
      {"append xs x", {"xs:Vector[Any]", "x:Int"}, "BOX_DYNAMIC r2, r1, Int\nVECTOR_APPEND r3, r0, r2\n"},
      {"vector.replace xs 0 x", {"xs:Vector[Int]", "x:Int"}, "LOAD_CONST r2, const[0]\nVECTOR_REPLACE r3, r0, r2, r1\n"},
  });
}

TEST(InstructionShapes, VectorLiterals) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // MAKE_VECTOR reads a run of neighbouring registers. Parameters already in order are used in
  // place, as in [a b]; [b a] needs moves into a fresh run. Elements of differing concrete kinds
  // are boxed one by one.
  expectShapes({
      {"[]", {}, "MAKE_VECTOR r0, r0, 0\n"},
      {"[1 2 3]", {}, "LOAD_CONST r0, const[0]\nLOAD_CONST r1, const[1]\nLOAD_CONST r2, const[2]\nMAKE_VECTOR r3, r0, 3\n"},
      {"[a b]", {"a", "b"}, "MAKE_VECTOR r2, r0, 2\n"},
      {"[b a]", {"a", "b"}, "MOVE r2, r1\nMOVE r3, r0\nMAKE_VECTOR r4, r2, 2\n"},
      {"[1 2.5]", {},
       "LOAD_CONST r0, const[0]\nLOAD_CONST r1, const[1]\nBOX_DYNAMIC r2, r0, Int\nBOX_DYNAMIC r3, r1, Float\n"
       "MAKE_VECTOR r4, r2, 2\n"},
      {"[u 1]", {"u"}, "LOAD_CONST r1, const[0]\nMAKE_VECTOR r2, r0, 2\n"},
  });
}

// 64 elements are one MAKE_VECTOR; 65 are built in chunks of 32 through a
// fixed window: the accumulator r0, the window r1..r32, each element
// lowered at r33 and boxed at r34.
TEST(InstructionShapes, VectorLiteralChunking) {
  SKIP_WITHOUT_TYPE_SERVICES();
  loweredSnippet direct = lowerSnippet(shapeIntLiterals(0, 64), {});
  std::string expected;
  for (int i = 0; i < 64; ++i) expected += "LOAD_CONST r" + std::to_string(i) + ", const[" + std::to_string(i) + "]\n";
  expected += "MAKE_VECTOR r64, r0, 64\n";
  EXPECT_EQ(bodyCode(direct), expected);

  loweredSnippet chunked = lowerSnippet(shapeIntLiterals(0, 65), {});
  expected = "MAKE_VECTOR r0, r0, 0\n";
  for (int i = 0; i < 65; ++i) {
    // The window is reused for each chunk: element 0 goes to r1, element 31 to r32, and element 32
    // to r1 again.
    int slot = 1 + i % 32;
    expected += "LOAD_CONST r33, const[" + std::to_string(i) + "]\nBOX_DYNAMIC r34, r33, Int\nMOVE r" +
                std::to_string(slot) + ", r34\n";
    // Chunks close after elements 31, 63 and 64, so the last one holds a single element.
    if (i % 32 == 31 || i == 64) {
      expected += "MAKE_VECTOR r33, r1, " + std::to_string(i == 64 ? 1 : 32) + "\n";
      // The first chunk simply replaces the empty accumulator; only the later two are
      // concatenated.
      expected += i == 31 ? "MOVE r0, r33\n" : "VECTOR_CONCAT r0, r0, r33\n";
    }
  }
  EXPECT_EQ(bodyCode(chunked), expected);

  // The chunked literal is typed Vector[Int] with boxed elements: an
  // element read from it is unboxed before a raw Int instruction.
  loweredSnippet element = lowerSnippet("+ (first " + shapeIntLiterals(0, 65) + ") 1", {});
  std::string code = bodyCode(element);
  EXPECT_NE(code.find("VECTOR_FIRST r35, r0\nUNBOX_DYNAMIC r36, r35, Int\nINT_BINARY_CONST r37, add, r36, const[65]\n"),
            std::string::npos)
      << code;
  EXPECT_EQ(element.run(), "= 1");
  loweredSnippet wrongElement = lowerSnippet("append " + shapeIntLiterals(0, 65) + " \"a\"", {});
  EXPECT_NE(wrongElement.error.find("append value must be Int, got String"), std::string::npos) << wrongElement.error;
}

TEST(InstructionShapes, VectorWindowFollowsTheRegisterBudget) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // After 199 parameters the accumulator is r199: the window is (255-200)/2
  // = 27 registers, r200..r226, and elements are lowered from r227.
  loweredSnippet s = lowerSnippet(shapeIntLiterals(0, 65), names("p", 199));
  std::string code = bodyCode(s);
  // 65 elements split into 27, 27 and 11. The first chunk is moved into the accumulator, which
  // leaves two concatenations.
  EXPECT_EQ(opcodeCounts(code)["VECTOR_CONCAT"], 2);
  EXPECT_NE(code.find("MAKE_VECTOR r227, r200, 27\n"), std::string::npos);
  EXPECT_NE(code.find("MAKE_VECTOR r227, r200, 11\n"), std::string::npos);
  // The body uses none of its 199 parameters, but the run still passes a nil for each. substr(1)
  // drops the literal's own bracket, as "= [" already has one.
  EXPECT_EQ(s.run(std::vector<value::Value>(199, value::Value())), "= [" + shapeIntLiterals(0, 65).substr(1));

  // With 253 parameters the accumulator is r253 and the same formula gives (255-254)/2 = 0, so no
  // element fits.
  loweredSnippet full = lowerSnippet(shapeIntLiterals(0, 65), names("p", 253));
  EXPECT_EQ(full.error, "main.tvn:2:3: Vector elements exceed the available register window");
}

TEST(InstructionShapes, DictLiteralChunking) {
  SKIP_WITHOUT_TYPE_SERVICES();
  // 32 fields are the most that are built by a single MAKE_DICT.
  loweredSnippet direct = lowerSnippet(dictLiteral(32), {});
  auto counts = opcodeCounts(bodyCode(direct));
  EXPECT_EQ(counts["MAKE_DICT"], 1);
  EXPECT_EQ(counts["DICT_MERGE"], 0);

  // 33 fields: the empty accumulator, then chunks of 16, 16 and 1.
  loweredSnippet chunked = lowerSnippet(dictLiteral(33), {});
  counts = opcodeCounts(bodyCode(chunked));
  EXPECT_EQ(counts["MAKE_DICT"], 4);
  // Three chunks need two merges, since the first one takes the place of the empty accumulator.
  EXPECT_EQ(counts["DICT_MERGE"], 2);
  std::string shown = chunked.run();
  // The first and the last field come from different chunks, so finding both shows that the merges
  // kept the early fields.
  EXPECT_NE(shown.find(":f0 0"), std::string::npos) << shown;
  EXPECT_NE(shown.find(":f32 32"), std::string::npos) << shown;

  // After 250 parameters the next free register after the accumulator is
  // 251: chunks of one field. One more parameter leaves no room.
  loweredSnippet narrow = lowerSnippet(dictLiteral(33), names("p", 250));
  // 33 chunks of one field need 32 merges.
  EXPECT_EQ(opcodeCounts(bodyCode(narrow))["DICT_MERGE"], 32);
  loweredSnippet full = lowerSnippet(dictLiteral(33), names("p", 251));
  EXPECT_EQ(full.error, "main.tvn:2:3: Dict fields exceed the available register window");
}

// A value assoc'ed into a dictionary of Numbers is boxed into a fresh
// register; the Int binding keeps its kind for the rest of the body.
TEST(InstructionShapes, AssocLeavesTheValuesBindingAsItWas) {
  SKIP_WITHOUT_TYPE_SERVICES();
  loweredSnippet s = lowerSnippet("let e (assoc d \"k\" n)\n+ n 1", {"d:Dict[Number]", "n:Int"});
  std::string code = bodyCode(s);
  // Here d is r0, n is r1 and the key r2. Boxing n in place would leave a dynamic value in r1,
  // which the raw Int addition checked next could not read.
  EXPECT_NE(code.find("BOX_DYNAMIC r3, r1, Int\nDICT_ASSOC r4, r0, r2, r3\n"), std::string::npos) << code;
  EXPECT_NE(code.find("INT_BINARY_CONST r5, add, r1, const[1]\n"), std::string::npos) << code;
}

}  // namespace
}  // namespace tavrine::compiler::testing
