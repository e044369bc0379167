// Calls of declared functions, function values, constants, protocol methods
// and host tasks: call shapes, argument windows, conversions and errors.
#include "control_fixture.h"

#include "compiler/lowering/call_typing.h"
#include "compiler/types/type_text.h"
#include "value/plain.h"

namespace tavrine::compiler::testing {
namespace {

using value::Value;
using namespace std::string_literals;

// Lowers and runs calls of every callable kind and checks the call instruction chosen, the
// registers holding the arguments and the errors. Tables of declared functions are lowered
// together with a small entry body. The entry is fn[0] and the declared functions follow in list
// order, so add is fn[1], h is fn[4] and the first closure after these six is fn[7]. Reordering a
// table therefore changes the expected listings.
std::vector<declaredFunction> calc() {
  // The true marks h as asynchronous. loop calls itself as its last step, whereas count still has
  // to add 1 after its call returns, so only loop can reuse its frame.
  return {
      {"add", {"a:Int", "b:Int"}, "+ a b", "Int"},
      {"f", {"a:Int", "b:String"}, "a", "Int"},
      {"g", {"n:Number"}, "n", "Number"},
      {"h", {"a"}, "a", "", true},
      {"loop", {"n:Int", "acc:Int"}, "if (= n 0)\n  acc\n  loop (- n 1) (+ acc 1)", "Int"},
      {"count", {"n:Int"}, "if (= n 0)\n  0\n  + 1 (count (- n 1))", "Int"},
  };
}

// Arguments already in consecutive registers are passed where they are: "add x y" calls with r0 as
// window. "add y x" needs the reverse order, so both are first moved to r2 and r3. A conversion
// yields a fresh register and can form the window itself.
TEST(Calls, DirectCallsUseTheirArgumentsInPlaceWhenConsecutive) {
  expectProgramCodes({.functions = calc()}, {
      {"add x y", {"x:Int", "y:Int"}, "TAIL_CALL_DIRECT fn[1], r0, 2\nRETURN r2\n"},
      {"let z (add x y)\nz", {"x:Int", "y:Int"}, "CALL_DIRECT r2, fn[1], r0, 2\nRETURN r2\n"},
      {"add y x", {"x:Int", "y:Int"}, "MOVE r2, r1\nMOVE r3, r0\nTAIL_CALL_DIRECT fn[1], r2, 2\nRETURN r4\n"},
      // A Number parameter takes a boxed Int.
      {"g 3", {}, "LOAD_CONST r0, const[0]\nBOX_DYNAMIC r1, r0, Int\nTAIL_CALL_DIRECT fn[3], r1, 1\nRETURN r2\n"},
      // An Int parameter takes a boxed value unboxed.
      {"add x x", {"x:Any"}, "UNBOX_DYNAMIC r1, r0, Int\nUNBOX_DYNAMIC r2, r0, Int\nTAIL_CALL_DIRECT fn[1], r1, 2\nRETURN r3\n"},
      // An asynchronous function is loaded as a value and made a task, in tail position too.
      {"h 1", {}, "LOAD_FUNCTION r0, fn[4]\nLOAD_CONST r1, const[0]\nBOX_DYNAMIC r2, r1, Int\nMOVE r3, r2\nMAKE_TASK r4, r0, r3, 1\nRETURN r4\n"},
  });
}

// Arguments are copied even when they already sit in order. An untyped k has no known signature,
// so the call in last position stays a plain CALL; a k bound to a closure has one and becomes a
// TAIL_CALL.
TEST(Calls, FunctionValuesCopyEveryArgumentAndTailCallOnlyWithASignature) {
  expectProgramCodes({.functions = calc()}, {
      {"k x", {"k", "x"}, "MOVE r2, r1\nCALL r3, r0, r2, 1\nRETURN r3\n"},
      {"let k\n  fn [a]\n    a\nk x", {"x"},
       "MAKE_CLOSURE r1, fn[7], r0, 0\nMOVE r2, r0\nTAIL_CALL r1, r2, 1\nRETURN r3\n"},
      {"let k\n  fn [a]\n    a\nlet r (k x)\nr", {"x"},
       "MAKE_CLOSURE r1, fn[7], r0, 0\nMOVE r2, r0\nCALL r3, r1, r2, 1\nRETURN r3\n"},
  });
}

TEST(Calls, ArityKindAndNameErrorsComeBeforeOrAtTheArgument) {
  SKIP_WITHOUT_TYPES();
  // The argument count is checked before the arguments are lowered, so "add (nope) 1 2" complains
  // about three arguments and not about the unknown name. In "f x x" the first use requires x to
  // be Int, and the second then fails because String is wanted.
  expectProgramCodes({.functions = calc()}, {
      {"add x", {"x:Int"}, "error: main.tvn:2:3: add expects 2 arguments, got 1"},
      {"add (nope) 1 2", {}, "error: main.tvn:2:3: add expects 2 arguments, got 3"},
      {"nope 1", {}, "error: main.tvn:2:3: unknown name nope"},
      {"x 1", {"x:Int"}, "error: main.tvn:2:3: x is not a function"},
      {"f x x", {"x"}, "error: main.tvn:2:7: argument 2 to f must be String, got Int"},
      {"f 1.5 \"a\"", {}, "error: main.tvn:2:5: argument 1 to f must be Int, got Float"},
      {"fs.read 1 2", {}, "error: main.tvn:2:3: fs.read expects 1 arguments, got 2"},
      {"let k\n  fn [a]\n    a\nk 1 2", {}, "error: main.tvn:5:3: k expects 1 arguments, got 2"},
  });
}

// The depth limit lies above 100 and below 5000 nested calls, as count shows, while loop passes
// 100000 rounds because its tail call adds no frame. The error is placed at the inner call, 4:9,
// not at the entry.
TEST(Calls, ProgramsRun) {
  expectProgramRuns({.functions = calc()}, {
      {"add 40 2", {}, {}, "= 42"},
      {"let z (add x 1)\n+ z 1", {"x:Int"}, {Int(1)}, "= 3"},
      {"g 1.5", {}, {}, "= 1.5"},
      // A tail-recursive loop runs in one frame.
      {"loop 100000 0", {}, {}, "= 100000"},
      {"count 100", {}, {}, "= 100"},
      {"count 5000", {}, {}, "! main.tvn:4:9: call-depth limit exceeded"},
      {"add x 1", {"x:Any"}, {value::makeString("s")}, "! main.tvn:2:7: dynamic value is not Int"},
  });
}

TEST(Calls, HostTasksMakeTaskValues) {
  // The argument is copied into its own window even if it already sits alone in r0. With no
  // arguments the window is empty, and its register may be the same as the result.
  expectProgramCodes({.functions = calc()}, {
      {"fs.read p", {"p:String"}, "MOVE r1, r0\nMAKE_HOST_TASK r2, const[0], r1, 1\nRETURN r2\n"},
      {"call clock.now", {}, "MAKE_HOST_TASK r0, const[0], r0, 0\nRETURN r0\n"},
  });
  loweredProgram p = lowerProgram({"let a (fs.read p)\nfs.read p", {"p:String"}, calc(), {}});
  // Each host task adds its own name constant, so two uses of fs.read leave two equal entries.
  EXPECT_EQ(p.constants, (std::vector<std::string>{"fs.read", "fs.read"}));
}

// The callee name becomes part of a format string, so its percent signs have to be escaped.
// Otherwise "%s" in the name would swallow "Int". The index 1 appears as argument 2.
TEST(Calls, DeferredConstraintsEscapeTheCalleeName) {
  SKIP_WITHOUT_TYPES();
  const std::string format = deferredArgumentFormat(1, "odd%sname%");
  EXPECT_EQ(fillMessage(format, {"Int", "String"}), "argument 2 to odd%sname% must be Int, got String");
}

// T can be inferred from the arguments of first and pair. In make the result type U occurs in no
// parameter, so a call gives nothing to infer it from.
std::vector<declaredFunction> generics() {
  return {
      {"first", {"xs:Vector<T>"}, "get xs 0", "T", false, {"T"}, valueKind::Any},
      {"pair", {"a:T", "b:T"}, "a", "T", false, {"T"}, valueKind::Any},
      {"make", {"a:T"}, "a", "U", false, {"T", "U"}, valueKind::Any},
  };
}

TEST(Calls, GenericCallsInferTheirTypeArguments) {
  SKIP_WITHOUT_TYPES();
  // Vector<Int> fixes T as Int, so the boxed result of first is unboxed to Int right after the
  // call. In pair the first argument settles T, and the second is then checked against Int.
  expectProgramCodes({.functions = generics()}, {
      {"let r (first v)\nr", {"v:Vector<Int>"}, "CALL_DIRECT r1, fn[1], r0, 1\nUNBOX_DYNAMIC r2, r1, Int\nRETURN r2\n"},
      {"pair 1 \"s\"", {}, "error: main.tvn:2:10: argument 2 to pair must be Int, got String"},
      {"make 1", {}, "error: main.tvn:2:3: make cannot infer all generic type arguments"},
  });
  expectProgramRuns({.functions = generics()}, {{"+ (first v) 1", {"v:Vector<Int>"}, {value::makeList({Int(41)})}, "= 42"}});
}

// The implementations are given by name only, so this setup must be used together with
// protocolFunctions, which declares them.
void protocols(programCompiler& p) {
  declareRecord(p, "main.tvn::Point", {{"x", "Int"}});
  declareProtocolMethod(p, "describe", 1,
                        {{"Int", "describeInt"}, {"String", "describeString"}, {"main.tvn::Point", "describePoint"}});
}

std::vector<declaredFunction> protocolFunctions() {
  return {
      {"describeInt", {"x:Int"}, "\"int\"", "String"},
      {"describeString", {"x:String"}, "\"string\"", "String"},
      {"describePoint", {"p:Point"}, "\"point\"", "String"},
  };
}

// A first argument of a known type with an implementation gives a direct call. An untyped one is
// dispatched at run time, and so is a Float: it has no implementation, but that is reported only
// when the call runs. There 1.5 takes const[0], which pushes the dispatch constant to const[1].
TEST(Calls, ProtocolMethodsDispatchStaticallyByAKnownFirstArgument) {
  expectProgramCodes({.functions = protocolFunctions(), .setup = protocols}, {
      {"describe 5", {}, "LOAD_CONST r0, const[0]\nMOVE r1, r0\nTAIL_CALL_DIRECT fn[1], r1, 1\nRETURN r2\n"},
      {"let d (describe s)\nd", {"s:String"}, "MOVE r1, r0\nCALL_DIRECT r2, fn[2], r1, 1\nRETURN r2\n"},
      {"describe x", {"x"}, "MOVE r1, r0\nPROTOCOL_CALL r2, const[0], r1, 1\nRETURN r2\n"},
      {"describe 1.5", {}, "LOAD_CONST r0, const[0]\nMOVE r1, r0\nPROTOCOL_CALL r2, const[1], r1, 1\nRETURN r2\n"},
      {"describe 1 2", {}, "error: main.tvn:2:3: describe expects 1 arguments, got 2"},
  });
  // The program's own record resolves statically under its qualified name.
  expectProgramCodes({.functions = protocolFunctions(), .setup = protocols}, {
      {"describe p", {"p:Point"}, "MOVE r1, r0\nTAIL_CALL_DIRECT fn[3], r1, 1\nRETURN r2\n"},
  });
  loweredProgram p = lowerProgram({"describe x", {"x"}, protocolFunctions(), protocols});
  ASSERT_FALSE(p.constants.empty());
  // The dispatch constant lists the qualified method name, then pairs of type name and function
  // index, separated by zero bytes. The literal is split before each digit because "\01" would be
  // read as one octal escape, and the s suffix keeps the text from ending at the first zero byte.
  EXPECT_EQ(p.constants[0], "main.tvn::describe\0Int\0" "1\0String\0" "2\0main.tvn::Point\0" "3"s);
  expectProgramRuns({.functions = protocolFunctions(), .setup = protocols}, {
      {"describe x", {"x"}, {Int(1)}, "= \"int\""},
      {"describe x", {"x"}, {value::makeString("a")}, "= \"string\""},
      {"describe 5", {}, {}, "= \"int\""},
      {"describe x", {"x"}, {Value::floating(1.5)}, "! main.tvn:2:3: no main.tvn::describe implementation for Float"},
  });
}

}  // namespace
}  // namespace tavrine::compiler::testing

namespace tavrine::compiler::testing {
namespace {

TEST(Calls, LimitsAndMissingImplementations) {
  std::string body;
  for (int i = 0; i < 250; ++i) body += "let x" + std::to_string(i) + " " + std::to_string(i) + "\n";
  expectCodes({{body + "f f f f f f", {"f"}, "error: main.tvn:252:3: function requires more than 256 registers"}});
  // No function called "nowhere" is declared. The lookup fails while lowering, even for an untyped
  // argument, because the dispatch constant needs the index of each implementation.
  testProgram broken{.setup = [](programCompiler& p) { declareProtocolMethod(p, "show", 1, {{"Int", "nowhere"}}); }};
  expectProgramCodes(broken, {
      {"show 1", {}, "error: main.tvn:2:3: missing compiled implementation for show and Int"},
      {"show x", {"x"}, "error: main.tvn:2:3: missing compiled implementation for show and Int"},
  });
}

}  // namespace
}  // namespace tavrine::compiler::testing
