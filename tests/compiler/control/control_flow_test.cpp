// if, pipe, call, await and ?.
#include "control_fixture.h"

#include "value/plain.h"

namespace tavrine::compiler::testing {
namespace {

using value::Value;

Value B(bool b) { return Value::boolean(b); }
Value S(std::string s) { return value::makeString(std::move(s)); }

// Parameters fill r0 to r2, so the result goes to r3, and both branches must write it because one
// RETURN serves both. A condition of type Any is first unboxed into r3, which pushes the result to
// r4 and the jump targets from 0003 and 0004 to 0004 and 0005.
TEST(If, BothBranchesWriteOneResultRegister) {
  expectCodes({
      {"if c a b", {"c:Bool", "a:Int", "b:Int"}, "JUMP_FALSE r0, 0003\nMOVE r3, r1\nJUMP 0004\nMOVE r3, r2\nRETURN r3\n"},
      {"if c a b", {"c:Any", "a", "b"},
       "UNBOX_DYNAMIC r3, r0, Bool\nJUMP_FALSE r3, 0004\nMOVE r4, r1\nJUMP 0005\nMOVE r4, r2\nRETURN r4\n"},
      // A raw value meeting a boxed one is boxed on its way into the result.
      {"if c a b", {"c:Bool", "a:Int", "b:Any"},
       "JUMP_FALSE r0, 0003\nBOX_DYNAMIC r3, r1, Int\nJUMP 0004\nMOVE r3, r2\nRETURN r3\n"},
      {"if c a b", {"c:Bool", "a", "b:String"},
       "JUMP_FALSE r0, 0003\nMOVE r3, r1\nJUMP 0004\nBOX_DYNAMIC r3, r2, String\nRETURN r3\n"},
  });
}

TEST(If, ConditionAndBranchErrors) {
  // The expected messages rely on type names and type merging, so the whole test is skipped
  // without the type services.
  SKIP_WITHOUT_TYPES();
  // Columns count the two blanks of indentation: `if` stands at 3 and its condition at 6. The last
  // case binds the merged value to `v` first, so that the failing annotation on `w` reveals which
  // type the merge chose.
  expectCodes({
      {"if c a", {"c:Bool", "a"}, "error: main.tvn:2:3: if expects a condition and two branches, each one form (put lets before the if, or in a function)"},
      {"if c a b d", {"c:Bool", "a", "b", "d"}, "error: main.tvn:2:3: if expects a condition and two branches, each one form (put lets before the if, or in a function)"},
      {"if n 1 2", {"n:Int"}, "error: main.tvn:2:6: if condition must be Bool, got Int"},
      {"if c 1 2.5", {"c:Bool"}, "error: main.tvn:2:3: if branches must return the same type, got Int and Float"},
      {"if c 1 nil", {"c:Bool"}, "error: main.tvn:2:3: if branches must return the same type, got Int and Nil"},
      {"if c a b", {"c:Bool", "a:Vector<Int>", "b:Vector<String>"},
       "error: main.tvn:2:3: if branches must return the same type, got Vector[Int] and Vector[String]"},
      // Vector<Any> and Vector<Int> merge to Vector<Int>.
      {"let v (if c a b)\nlet w:Vector<String> v\nw", {"c:Bool", "a:Vector<Any>", "b:Vector<Int>"},
       "error: main.tvn:3:24: let w must be Vector[String], got Vector[Int]"},
  });
}

TEST(If, Runs) {
  // With x = -3 the first branch computes 0 - (-3) = 3. In the fourth case the Any branch gives 4,
  // and adding 1 to the boxed value makes 5. The last one compiles, because Any may hold a Bool,
  // and fails only when the Int 1 is unboxed.
  expectRuns({
      {"if c 1 2", {"c"}, {B(true)}, "= 1"},
      {"if c 1 2", {"c"}, {B(false)}, "= 2"},
      {"if (< x 0)\n  - 0 x\n  x", {"x:Int"}, {Int(-3)}, "= 3"},
      {"let y (if c a b)\n+ y 1", {"c:Bool", "a:Int", "b:Any"}, {B(false), Int(3), Int(4)}, "= 5"},
      {"if c 1 2", {"c:Any"}, {Int(1)}, "! main.tvn:2:6: dynamic value is not Bool"},
  });
}

// The order fixes the indexes in the expected code: add is fn[1], zero fn[2], tick fn[3] and wait
// fn[4], so a closure in the entry becomes fn[5]. Insert a function anywhere and those texts must
// change.
std::vector<declaredFunction> steps() {
  return {
      {"add", {"a:Int", "b:Int"}, "+ a b", "Int"},
      {"zero", {}, "0", "Int"},
      {"tick", {}, "Ok 7", "Result<Int,String>", true},
      {"wait", {}, "await (call tick)", "Result<Int,String>", true},
  };
}

TEST(Pipe, EachStepTakesThePreviousValueFirst) {
  // The arguments of a call sit in adjacent registers. The constant 1 is loaded into r1 beside x
  // in r0; the result lands in r2, and the next constant goes to r3 beside it. The last step is in
  // tail position and so becomes a tail call. Both spellings, with the initial value on the `pipe`
  // line or as its first child, give the same code.
  expectProgramCodes({.functions = steps()}, {
      {"pipe x\n  add 1\n  add 2", {"x:Int"},
       "LOAD_CONST r1, const[0]\nCALL_DIRECT r2, fn[1], r0, 2\nLOAD_CONST r3, const[1]\n"
       "TAIL_CALL_DIRECT fn[1], r2, 2\nRETURN r4\n"},
      {"pipe\n  add x 1\n  add\n    2", {"x:Int"},
       "LOAD_CONST r1, const[0]\nCALL_DIRECT r2, fn[1], r0, 2\nLOAD_CONST r3, const[1]\n"
       "TAIL_CALL_DIRECT fn[1], r2, 2\nRETURN r4\n"},
      {"pipe\n  1", {}, "error: main.tvn:2:3: pipe requires one initial value and at least one step"},
      {"pipe 1 2\n  add 1", {}, "error: main.tvn:2:3: pipe requires one initial value and at least one step"},
      {"pipe 1", {}, "error: main.tvn:2:3: pipe requires at least one step"},
      {"pipe 1\n  add 2\n  3", {}, "error: main.tvn:4:5: pipe steps must be function calls"},
  });
  // Subtraction shows the argument order: 10 - 1 = 9, then 9 - 2 = 7. With the piped value second
  // it would be 1 - 10 = -9 and then 2 - (-9) = 11.
  expectRuns({
      {"pipe 5\n  + 1\n  str", {}, {}, "= \"6\""},
      {"pipe 10\n  - 1\n  - 2", {}, {}, "= 7"},
  });
}

TEST(Call, ZeroArgumentCallsOfEveryKindOfCallee) {
  // The callee decides the instruction: a declared function is called by index, a closure or
  // untyped parameter through its register, and an async function or host task only creates a
  // task. Binding the result with `let` takes the call out of tail position, so CALL_DIRECT
  // replaces the tail call.
  expectProgramCodes({.functions = steps()}, {
      {"call zero", {}, "TAIL_CALL_DIRECT fn[2], r0, 0\nRETURN r0\n"},
      {"let z (call zero)\nz", {}, "CALL_DIRECT r0, fn[2], r0, 0\nRETURN r0\n"},
      {"call k", {"k"}, "CALL r1, r0, r0, 0\nRETURN r1\n"},
      {"let k\n  fn []\n    1\ncall k", {}, "MAKE_CLOSURE r0, fn[5], r0, 0\nTAIL_CALL r0, r0, 0\nRETURN r1\n"},
      {"call tick", {}, "LOAD_FUNCTION r0, fn[3]\nMAKE_TASK r1, r0, r0, 0\nRETURN r1\n"},
      {"call\n  fn []\n    1", {}, "MAKE_CLOSURE r0, fn[5], r0, 0\nTAIL_CALL r0, r0, 0\nRETURN r1\n"},
      {"call argv.read", {}, "MAKE_HOST_TASK r0, const[0], r0, 0\nRETURN r0\n"},
      {"call zero zero", {}, "error: main.tvn:2:3: call expects exactly one function and supplies it no arguments"},
      {"call x", {"x:Int"}, "error: main.tvn:2:3: cannot call Int"},
      {"call x", {"x:Any"}, "error: main.tvn:2:3: cannot call Any"},
  });
  // The argument count check needs the type services, so it stands apart and the cases above still
  // run without them.
  if (typeServicesReady())
    expectProgramCodes({.functions = steps()}, {{"call add", {}, "error: main.tvn:2:3: add expects 2 arguments, got 0"}});
  expectProgramRuns({.functions = steps()}, {
      {"+ (call zero) 1", {}, {}, "= 1"},
      {"let k\n  fn []\n    5\ncall k", {}, {}, "= 5"},
  });
}

// A group of one name calls it when it is a declared function, as `call`
// does; any other name in parentheses is its value.
TEST(Call, AGroupOfOneFunctionNameCallsIt) {
  // `(x)` on an Int parameter just returns r0, whereas `call x` on the same parameter is an error.
  expectProgramCodes({.functions = steps()}, {
      {"(zero)", {}, "TAIL_CALL_DIRECT fn[2], r0, 0\nRETURN r0\n"},
      {"(tick)", {}, "LOAD_FUNCTION r0, fn[3]\nMAKE_TASK r1, r0, r0, 0\nRETURN r1\n"},
      {"(x)", {"x:Int"}, "RETURN r0\n"},
      {"(x)", {"x"}, "RETURN r0\n"},
  });
  if (typeServicesReady())
    expectProgramCodes({.functions = steps()}, {{"(add)", {}, "error: main.tvn:2:3: add expects 2 arguments, got 0"}});
  expectProgramRuns({.functions = steps()}, {
      {"+ (zero) 1", {}, {}, "= 1"},
      {"let d (dict)\nlength d", {}, {}, "= 0"},
  });
}

TEST(Await, OnlyInsideAnAsyncFunctionAndOnlyOfATask) {
  // The entry is not async here. A bare `await` gets the same message, which shows that the async
  // check comes before the operand count.
  expectProgramCodes({.functions = steps()}, {
      {"await (call tick)", {}, "error: main.tvn:2:3: await may only be used inside an async function"},
      {"await", {}, "error: main.tvn:2:3: await may only be used inside an async function"},
  });
  // Now that the entry is async, the operand is checked: first that there is exactly one, then
  // that it is a task. The `let s:String r` cases fail on purpose, to bring the type given to the
  // awaited outcome into the message: tick's declared Result[Int, String], but a plain Result for
  // a host task.
  expectProgramCodes({.functions = steps(), .entryAsync = true}, {
      {"await x", {"x:Int"}, "error: main.tvn:2:3: await expects a Task value, got Int"},
      {"await", {}, "error: main.tvn:2:3: await expects exactly one expression"},
      {"await (call tick)", {}, "LOAD_FUNCTION r0, fn[3]\nMAKE_TASK r1, r0, r0, 0\nAWAIT r2, r1\nRETURN r2\n"},
      {"await\n  call tick", {}, "LOAD_FUNCTION r0, fn[3]\nMAKE_TASK r1, r0, r0, 0\nAWAIT r2, r1\nRETURN r2\n"},
      // The outcome of a task of a declared function is typed by its result.
      {"let r (await (call tick))\nlet s:String r\ns", {},
       "error: main.tvn:3:16: let s must be String, got Result[Int, String]"},
      {"let r (await (fs.read p))\nlet s:String r\ns", {"p"}, "error: main.tvn:3:16: let s must be String, got Result"},
      {"? await fs.read p", {"p"}, "MOVE r1, r0\nMAKE_HOST_TASK r2, const[0], r1, 1\nAWAIT r3, r2\nRESULT_UNWRAP r4, r3\nRETURN r4\n"},
  });
  // tick gives Ok(7), and wait passes on the same outcome, so `?` unwraps it to 7. The host task
  // unwraps to the echo host's reply, the task name and one argument.
  expectProgramRuns({.functions = steps(), .entryAsync = true}, {
      {"await (call tick)", {}, {}, "= Ok(7)"},
      {"? (await (call wait))", {}, {}, "= 7"},
      {"? await fs.read p", {"p"}, {S("a.txt")}, "= \"fs.read/1\""},
  });
}

// Tests pick these functions by position, so keep the order. All take the same Result<Int,String>
// and differ mainly in their declared result, which is what `?` is checked against.
std::vector<declaredFunction> results() {
  return {
      {"keep", {"r:Result<Int,String>"}, "let n (? r)\nOk (+ n 1)", "Result<Int,String>"},
      {"wrongError", {"r:Result<Int,String>"}, "? r", "Result<Bool,Int>"},
      {"notResult", {"r:Result<Int,String>"}, "? r", "Int"},
      {"generic", {"r:Result<Int,String>"}, "? r", "T", false, {"T"}},
      {"payload", {"r:Result<Int,String>"}, "let s:String (? r)\nOk s", "Result<String,String>"},
  };
}

TEST(Propagate, UnwrapsAnOkAndReturnsAnError) {
  SKIP_WITHOUT_TYPES();
  expectCodes({
      {"? r", {"r"}, "RESULT_UNWRAP r1, r0\nRETURN r1\n"},
      {"?\n  r", {"r"}, "RESULT_UNWRAP r1, r0\nRETURN r1\n"},
      {"?", {}, "error: main.tvn:2:3: ? expects exactly one expression"},
      {"? x", {"x:Int"}, "error: main.tvn:2:3: ? expects a Result value"},
  });
  // Lowering stops at the first failing function: the entry and `keep` pass, then `wrongError`
  // fails because its error type is Int while `r` carries a String. The functions after it are not
  // reached, so the cases below give each its own program.
  loweredProgram p = lowerProgram({"keep r", {"r"}, results(), {}});
  EXPECT_EQ(p.error, "main.tvn:2:3: ? error payload must be Int, got String");
  loweredProgram concrete = lowerProgram({"1", {}, {results()[2]}, {}});
  EXPECT_EQ(concrete.error, "main.tvn:2:3: ? needs the function to return Result, got Int");
  // A result type that is a type parameter is accepted, since T may stand for a Result.
  loweredProgram generic = lowerProgram({"1", {}, {results()[3]}, {}});
  EXPECT_EQ(generic.error, "");
  // The Ok payload of `r` is an Int, and the unwrapped value keeps that type, so binding it to a
  // String fails at column 16, where the parenthesis opens.
  loweredProgram typed = lowerProgram({"1", {}, {results()[4]}, {}});
  EXPECT_EQ(typed.error, "main.tvn:2:16: let s must be String, got Int");
  // For Ok 1, `n` is 1 and the function returns Ok(2). For the Error, `?` leaves `keep` at once
  // with that same error, so the addition is not run.
  expectProgramRuns({.functions = {results()[0]}, .setup = {}}, {
      {"keep (Ok 1)", {}, {}, "= Ok(2)"},
      {"keep (Error \"no\")", {}, {}, "= Error(\"no\")"},
  });
}

}  // namespace
}  // namespace tavrine::compiler::testing
