// Host tasks through a recording host, function tasks, `?`, protocol calls
// and MAP, FILTER and REDUCE with their callback frames.
#include <gtest/gtest.h>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/run_all_ways.h"
#include "bytecode/vm/value_ops.h"
#include "value/display.h"
#include "value/functions.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using value::Value;

class RecordingHost : public Host {
 public:
  // The call is logged before the outcome is chosen, so a failing request shows up in calls too.
  // Arguments go through Display, which puts quotes round strings: fs.read with a.txt becomes
  // `fs.read "a.txt"`, and a task without arguments leaves just its name.
  Result<Value> RunTask(std::string_view name, std::vector<Value> args) override {
    std::string call(name);
    for (const Value& a : args) {
      call += ' ';
      call += value::Display(a);
    }
    calls.push_back(call);
    if (name == "fs.read") return fail("no such file");
    return answer;
  }
  std::vector<std::string> calls;
  // Reply for every task but fs.read. Tests overwrite it between runs to feed the machine other
  // types or malformed text.
  Value answer = value::makeString("done");
};

// Loads constant k into register r. The constant index travels in the last operand, the only one
// here wide enough for an int32_t.
Instruction loadTask(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

// MAKE_HOST_TASK name(constant 0) with r1 = constant 1, then AWAIT.
Module hostTask(const char* name, int args) {
  // Both possible arguments are loaded whatever args says, so r1 and r2 are filled and args just
  // sets how many registers, counted from r1, the task takes. With args = 0 the two loads have no
  // effect on the result.
  return assemble({KS(name), KS("a.txt"), KS("x")},
                  {{{loadTask(1, 1), loadTask(2, 2), I(MAKE_HOST_TASK, 3, 1, static_cast<uint8_t>(args), 0),
                     I(AWAIT, 0, 3), I(RETURN, 0)},
                    4}});
}

TEST(Tasks, HostTasksBecomeResults) {
  // Outcome text starts with "= " for a returned value and "! " for a run that stopped with an
  // error. A missing host gives the first kind: the failure arrives as an Error value that the
  // program can handle.
  EXPECT_EQ(run(hostTask("fs.read", 1)).text, "= Error(\"capability host is unavailable\")");
  RecordingHost host;
  EXPECT_EQ(run(hostTask("fs.read", 1), {}, false, &host).text, "= Error(\"no such file\")");
  EXPECT_EQ(run(hostTask("clock.now", 0), {}, false, &host).text, "= Ok(\"done\")");
  // Two entries for three runs: the first run was given no host, and each of the others reached
  // this one exactly once.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"fs.read \"a.txt\"", "clock.now"}));
}

// A host whose task runs another module to its end on the same thread, as
// an embedder's callback may: the awaiting run (its loop state held in
// registers across the call) carries on where it was, plain and prepared.
class NestedRunHost : public Host {
 public:
  // Builds a fresh executor on every call, so the nested run shares no registers or counters with
  // the run that awaits it. Both a refused module and a failed run are turned into a failed
  // Result, which the awaiting code would see as an Error value.
  Result<Value> RunTask(std::string_view, std::vector<Value>) override {
    auto ex = validatedExecutor({}, nullptr, inner);
    if (!ex) return fail("inner module refused");
    auto v = (*ex)->Execute();
    if (!v) return fail(v.error().text());
    return *v;
  }
  // Counts 40 down to 0 through a self tail call, then returns 42.
  Module inner = assemble({K(40), K(1), K(0), K(42)},
                          {{{loadTask(0, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 1},
                           {{loadTask(1, 2), I(INT_COMPARE_JUMP_FALSE, 1, 0, 5, 4), loadTask(0, 3), I(RETURN, 0),
                             I(INT_BINARY_CONST, 0, 0, 1, 1), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)},
                            2,
                            1}});
};

TEST(Tasks, AHostTaskMayRunAnotherModule) {
  // Awaits the host task, then keeps going: [result 7].
  Module outer = assemble({KS("clock.now"), K(7)},
                          {{{I(MAKE_HOST_TASK, 3, 1, 0, 0), I(AWAIT, 4, 3), loadTask(5, 1), I(MAKE_VECTOR, 0, 4, 0, 2),
                             I(RETURN, 0)},
                            6}});
  NestedRunHost host;
  // The result and the count must agree in both modes. The host is reused, since RunTask leaves
  // its own state unchanged.
  for (bool prepared : {false, true}) {
    Outcome o = run(outer, {}, prepared, &host);
    EXPECT_EQ(o.text, "= [Ok(42) 7]");
    // Five is the outer module's own instructions, from MAKE_HOST_TASK to RETURN. The 40 rounds of
    // the inner loop are not charged to the awaiting run.
    EXPECT_EQ(o.count, 5u);
  }
}

TEST(Tasks, AgentCompleteAnswersAreChecked) {
  RecordingHost host;
  // Validation refuses two arguments in code; a task made by an embedder
  // can still carry them.
  auto ex = validatedExecutor({}, &host, hostTask("agent.complete", 1));
  ASSERT_TRUE(ex);
  Value twoArgs = Value::object(value::make<value::Task>(
      "agent.complete", std::vector<Value>{value::makeString("a"), value::makeString("b")}));
  // host.answer is still the default string here, so this error comes from the number of arguments
  // and not from the reply.
  EXPECT_EQ(resultText((*ex)->ResolveTask(twoArgs)), "= Error(\"agent.complete host task has invalid arguments\")");
  // One String argument but an Int reply: this reaches the type check on input and output.
  host.answer = Value::integer(3);
  EXPECT_EQ(run(hostTask("agent.complete", 1), {}, false, &host).text,
            "= Error(\"agent.complete host task requires encoded String input and output\")");
  // Strings that are no request and completion are refused by their check.
  host.answer = value::makeString("not a completion");
  // rfind with position 0 tests for a prefix. Only the fact of an Error value is fixed, not the
  // wording of its message.
  EXPECT_EQ(run(hostTask("agent.complete", 1), {}, false, &host).text.rfind("= Error(", 0), 0u);
}

TEST(Tasks, FunctionTasksRunEachTimeTheyAreAwaited) {
  // f1(x) = x + 1; await the same task twice and add the results.
  Module m = assemble({K(1)}, {{{I(LOAD_FUNCTION, 1, 0, 0, 1), loadTask(2, 0), I(MAKE_TASK, 3, 1, 2, 1),
                                 I(AWAIT, 4, 3), I(AWAIT, 5, 3), I(ADD_INT, 0, 4, 5), I(RETURN, 0)},
                                6},
                               {{I(INT_BINARY_CONST, 0, 0, 0, 0), I(RETURN, 0)}, 1, 1}});
  Outcome o = run(m);
  EXPECT_EQ(o.text, "= 4");
  // f0 runs seven instructions and f1 two per await. Each await gives 1 + 1 = 2, and the sum is 4;
  // had the second await reused a stored result, the count would be 9 instead of 11.
  EXPECT_EQ(o.count, 7u + 4u);
  Module deep = m;
  // Limits holds the instruction budget first and the call depth second, with 0 leaving either
  // unlimited. Depth 1 is used up by f0, so the first await cannot enter f1. In these modules a
  // position reads instruction:function, both from 1, so 4:1 is the fourth instruction of f0.
  EXPECT_EQ(run(deep, Limits{0, 1, std::nullopt}).text, "! t.tvn:4:1: call-depth limit exceeded");
  Module notTask = assemble({}, {{{I(AWAIT, 0, 1), I(RETURN, 0)}, 2}});
  EXPECT_EQ(run(notTask).text, "! t.tvn:1:1: await expects a Task value");
}

TEST(Tasks, ResolveTaskFollowsReturnedTasks) {
  // f0 is async and returns a task of f1, which returns 5.
  Module m = assemble({K(5)}, {{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(MAKE_TASK, 0, 1, 2, 0), I(RETURN, 0)}, 3, 0, true},
                               {{loadTask(0, 0), I(RETURN, 0)}, 1}});
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  auto task = (*ex)->Execute();
  ASSERT_TRUE(task);
  EXPECT_EQ(resultText((*ex)->ResolveTask(*task)), "= 5");
  // A value that is not a task comes back unchanged, so a caller may pass whatever Execute
  // returned.
  EXPECT_EQ(resultText((*ex)->ResolveTask(Value::integer(2))), "= 2");
}

TEST(Tasks, ResultUnwrap) {
  std::vector<Constant> k = {K(1), KS("Result\0Ok"), KS("Result\0Error"), KS("boom"), KS("Other\0Ok"),
                             KS("Result\0Maybe")};
  // A variant descriptor is the type name, a NUL and the case name. Conversion from a plain
  // literal stops at the NUL, so the strings are set again with explicit lengths, such as 6 + 1 +
  // 2 = 9 for the first. A wrong length would cut the case name or take in the terminator.
  k[1].String = std::string("Result\0Ok", 9);
  k[2].String = std::string("Result\0Error", 12);
  k[4].String = std::string("Other\0Ok", 8);
  k[5].String = std::string("Result\0Maybe", 12);
  // The descriptor is an index into k. Index 1 wraps the Int 1, and the others wrap "boom". f0
  // puts the call's result in a vector, which shows whether control came back to it after f1 ended
  // early.
  auto unwrap = [&](int32_t descriptor) {
    // f1 unwraps its argument and adds 1; f0 calls it and returns [result].
    return assemble(k, {{{loadTask(1, 0), loadTask(2, 3), I(MAKE_VARIANT, 3, descriptor == 1 ? 1 : 2, 1, descriptor),
                          I(CALL_DIRECT, 4, 3, 1, 1), I(MAKE_VECTOR, 0, 4, 0, 1), I(RETURN, 0)},
                         5},
                        {{I(RESULT_UNWRAP, 1, 0), I(INT_BINARY_CONST, 1, 1, 0, 0), I(RETURN, 1)}, 2, 1}});
  };
  EXPECT_EQ(run(unwrap(1)).text, "= [2]");
  Outcome early = run(unwrap(2));
  EXPECT_EQ(early.text, "= [Error(\"boom\")]");
  // Six instructions in f0 plus the unwrap itself: `?` on an Error returns from f1 at once,
  // skipping the addition and the RETURN. The Ok path would take nine.
  EXPECT_EQ(early.count, 7u);
  // The type name is checked as well as the case: Ok of another type is refused.
  EXPECT_EQ(run(unwrap(4)).text, "! t.tvn:1:2: ? expects a Result value");
  EXPECT_EQ(run(unwrap(5)).text, "! t.tvn:1:2: invalid Result case Maybe");
}

TEST(Protocols, DispatchOnTheFirstArgument) {
  // NUL-separated fields: the protocol name, then pairs of type name and function index. An octal
  // escape takes at most three digits, so \0001 is a NUL followed by the character 1. The fields
  // are show, Int, x, Int, 1, String, 2.
  static const char kDescriptor[] = "show\0Int\0x\0Int\0001\0String\0002";
  // The array size keeps the embedded NULs, and the minus one drops the terminator the compiler
  // adds.
  std::string descriptor(kDescriptor, sizeof kDescriptor - 1);
  Module m = assemble({KS(descriptor), K(4), KS("s"), KF(1)},
                      {{{loadTask(1, 1), I(PROTOCOL_CALL, 0, 1, 1, 0), I(RETURN, 0)}, 3},
                       {{I(RETURN, 0)}, 1, 1},
                       {{I(STRING_UPPER, 0, 0), I(RETURN, 0)}, 1, 1}});
  // The first "Int" pair has no number: no later pair is looked at.
  EXPECT_EQ(run(m).text, "! t.tvn:2:1: no show implementation for Int");
  // Swapping the first load changes the argument's type and nothing else. A String selects
  // function 2, which upper-cases it.
  m.Functions[0].Code[0] = loadTask(1, 2);
  EXPECT_EQ(run(m).text, "= \"S\"");
  m.Functions[0].Code[0] = loadTask(1, 3);
  EXPECT_EQ(run(m).text, "! t.tvn:2:1: no show implementation for Float");
  // The type name given for a function value is left open, so the next check compares just the
  // start of the message.
  m.Functions[0].Code[0] = I(LOAD_FUNCTION, 1, 0, 0, 1);
  EXPECT_EQ(run(m).text.find("! t.tvn:2:1: no show implementation for "), 0u);
}

// f1 is the callback; the input is [1 2 3 4] built in f0.
Module collection(Opcode op, std::vector<Instruction> callback, uint16_t parameters, uint16_t registers = 3) {
  // Tests patch this code by index: 4 builds the vector in r5, 5 loads the callback into r6, and 7
  // is the collection instruction, reported as 8:1. Inserting or moving an instruction breaks
  // those patches, the positions and the counts.
  std::vector<Instruction> code = {loadTask(1, 0), loadTask(2, 1), loadTask(3, 2), loadTask(4, 3), I(MAKE_VECTOR, 5, 1, 0, 4),
                                   I(LOAD_FUNCTION, 6, 0, 0, 1), loadTask(7, 4)};
  // REDUCE also takes the initial value, 100 in r7. The load of r7 stays in for MAP and FILTER, so
  // f0 has nine instructions in all three cases.
  if (op == REDUCE) code.push_back(I(REDUCE, 0, 6, 7, 5));
  else code.push_back(I(op, 0, 6, 5));
  code.push_back(I(RETURN, 0));
  return assemble({K(1), K(2), K(3), K(4), K(100), K(2), KB(true)},
                  {{code, 8}, {std::move(callback), registers, parameters}});
}

TEST(Callbacks, MapFilterReduce) {
  // map x -> x * 2 (three instructions per element): 8 + 1 + 4 * 3.
  Outcome map = run(collection(MAP, {loadTask(1, 5), I(MULTIPLY_INT, 0, 0, 1), I(RETURN, 0)}, 1));
  EXPECT_EQ(map.text, "= [2 4 6 8]");
  EXPECT_EQ(map.count, 9u + 12u);
  // The whole callback is one INT_RETURN that multiplies by constant 5, which is 2. The answer
  // matches the longer callback, but each element costs one instruction instead of three.
  Outcome viaIntReturn = run(collection(MAP, {I(INT_RETURN, 0, 0, 2, 5)}, 1));
  EXPECT_EQ(viaIntReturn.text, "= [2 4 6 8]");
  EXPECT_EQ(viaIntReturn.count, 9u + 4u);
  // The callback's Bool only decides what is kept: the result holds the original elements 2 and 4.
  Outcome filter = run(collection(FILTER, {I(INT_RETURN, 0, 0, 9, 5)}, 1));
  EXPECT_EQ(filter.text, "= [2 4]");
  Outcome reduce = run(collection(REDUCE, {I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2));
  // 100 + 1 + 2 + 3 + 4, with two callback instructions per element.
  EXPECT_EQ(reduce.text, "= 110");
  EXPECT_EQ(reduce.count, 9u + 8u);
}

TEST(Callbacks, Errors) {
  EXPECT_EQ(run(collection(FILTER, {I(RETURN, 0)}, 1)).text, "! t.tvn:8:1: filter function must return Bool");
  EXPECT_EQ(run(collection(MAP, {I(RETURN, 0)}, 2)).text, "! t.tvn:8:1: map function must accept one argument");
  EXPECT_EQ(run(collection(REDUCE, {I(RETURN, 0)}, 1)).text, "! t.tvn:8:1: reduce function must accept two arguments");
  // An error inside the callback is reported at the callback's own instruction, 1:2, while a
  // callback that is unfit or returns the wrong type is reported at the collection instruction,
  // 8:1.
  EXPECT_EQ(run(collection(MAP, {I(JUMP_FALSE, 0, 0, 0, 0)}, 1)).text, "! t.tvn:1:2: r0 is not Bool");
  EXPECT_EQ(run(collection(MAP, {I(RETURN, 0)}, 1), Limits{0, 1, std::nullopt}).text,
            "! t.tvn:8:1: call-depth limit exceeded");
  Module notFunction = collection(MAP, {I(RETURN, 0)}, 1);
  notFunction.Functions[0].Code[5] = loadTask(6, 0);
  EXPECT_EQ(run(notFunction).text, "! t.tvn:8:1: r6 is not a function");
  Module async = collection(MAP, {I(RETURN, 0)}, 1);
  async.Functions[1].Async = true;
  EXPECT_EQ(run(async).text, "! t.tvn:8:1: map function must be synchronous");
}

// Each case runs plain, prepared and with the fast paths off alike.
TEST(Callbacks, EdgeCases) {
  // Takes the module by value, so each case patches its own copy and calls can be nested to change
  // two instructions.
  auto changed = [](Module m, size_t at, Instruction in) {
    m.Functions[0].Code[at] = in;
    return m;
  };
  // A count of 0 makes the vector empty, so no element ever calls the async function; the check
  // has to come before the loop.
  Module asyncEmpty = changed(collection(MAP, {I(RETURN, 0)}, 1), 4, I(MAKE_VECTOR, 5, 1, 0, 0));
  asyncEmpty.Functions[1].Async = true;
  // x -> 4 / (x - 4): fails at the fourth element.
  std::vector<Instruction> failsAtFour = {loadTask(1, 3), I(SUBTRACT_INT, 1, 0, 1), loadTask(2, 3), I(DIVIDE_INT, 0, 2, 1),
                                          I(RETURN, 0)};
  struct Case {
    const char* name;
    Module module;
    Limits limits;
    const char* expected;
    uint64_t count;
  };
  // The counts show where each run stops. 8 means the collection instruction was charged but no
  // callback instruction was, and 9 means one callback instruction ran first. An instruction
  // refused by the budget is not counted: with 14, eight go to f0 and six to two whole elements,
  // and the third fails on its first instruction.
  std::vector<Case> cases = {
      {"map of an Int", changed(collection(MAP, {I(RETURN, 0)}, 1), 4, loadTask(5, 0)), {},
       "! t.tvn:8:1: map expects a Vector", 8},
      {"filter of an Int", changed(collection(FILTER, {I(RETURN, 0)}, 1), 4, loadTask(5, 0)), {},
       "! t.tvn:8:1: filter expects a Vector", 8},
      {"reduce of an Int", changed(collection(REDUCE, {I(RETURN, 0)}, 2), 4, loadTask(5, 0)), {},
       "! t.tvn:8:1: reduce expects a Vector", 8},
      {"no function, even over an empty vector",
       changed(changed(collection(MAP, {I(RETURN, 0)}, 1), 4, I(MAKE_VECTOR, 5, 1, 0, 0)), 5, loadTask(6, 0)), {},
       "! t.tvn:8:1: r6 is not a function", 8},
      {"asynchronous, even over an empty vector", asyncEmpty, {}, "! t.tvn:8:1: map function must be synchronous", 8},
      {"a callback error leaves no partial result", collection(MAP, failsAtFour, 1), {},
       "! t.tvn:4:2: cannot divide by zero", 8 + 3 * 5 + 4},
      {"frameless filter of Int results", collection(FILTER, {I(INT_RETURN, 0, 0, 0, 5)}, 1), {},
       "! t.tvn:8:1: filter function must return Bool", 9},
      {"frameless map at the depth limit", collection(MAP, {I(INT_RETURN, 0, 0, 2, 5)}, 1), Limits{0, 1, std::nullopt},
       "! t.tvn:8:1: call-depth limit exceeded", 8},
      {"reduce at the depth limit", collection(REDUCE, {I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2),
       Limits{0, 1, std::nullopt}, "! t.tvn:8:1: call-depth limit exceeded", 8},
      {"reduce just below the depth limit", collection(REDUCE, {I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2),
       Limits{0, 2, std::nullopt}, "= 110", 9 + 8},
      {"frameless map stops at the budget", collection(MAP, {I(INT_RETURN, 0, 0, 2, 5)}, 1),
       Limits{10, 0, std::nullopt}, "! t.tvn:1:2: instruction limit exceeded", 10},
      {"framed map stops at the budget", collection(MAP, {loadTask(1, 5), I(MULTIPLY_INT, 0, 0, 1), I(RETURN, 0)}, 1),
       Limits{14, 0, std::nullopt}, "! t.tvn:1:2: instruction limit exceeded", 14},
  };
  for (const Case& c : cases) {
    Outcome o = runAllWays(c.module, c.limits, c.name);
    EXPECT_EQ(o.text, c.expected) << c.name;
    EXPECT_EQ(o.count, c.count) << c.name;
  }
  // Every budget through a whole map, filter and reduce.
  sweepBudgets(collection(MAP, {I(INT_RETURN, 0, 0, 2, 5)}, 1), "frameless map");
  sweepBudgets(collection(FILTER, {I(INT_RETURN, 0, 0, 9, 5)}, 1), "frameless filter");
  sweepBudgets(collection(REDUCE, {I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2), "reduce");
}

TEST(Callbacks, EmptyInputSkipsTheCallbackChecks) {
  Module m = assemble({K(0)}, {{{I(MAKE_VECTOR, 1, 0, 0, 0), I(LOAD_FUNCTION, 2, 0, 0, 1), loadTask(3, 0),
                                 I(REDUCE, 4, 2, 3, 1), I(MAP, 5, 2, 1), I(MAKE_VECTOR, 0, 4, 0, 2), I(RETURN, 0)},
                                6},
                               {{I(RETURN, 0)}, 3, 3}});
  // f1 takes three parameters, which suits neither REDUCE nor MAP, yet nothing fails: with no
  // elements the parameter count goes unchecked. REDUCE gives back its initial value and MAP an
  // empty vector. Whether r6 holds a synchronous function is still checked on empty input, as the
  // edge cases above show.
  EXPECT_EQ(run(m).text, "= [0 []]");
  // An empty range is Int storage, which the frameless kernels look at
  // first: they too leave an empty input alone.
  for (std::vector<Instruction> callback : {std::vector{I(RETURN, 0)}, std::vector{I(INT_RETURN, 0, 0, 0, 0)}}) {
    Module overRange = assemble({K(0)}, {{{loadTask(3, 0), I(RANGE, 1, 3, 3), I(LOAD_FUNCTION, 2, 0, 0, 1),
                                           I(REDUCE, 4, 2, 3, 1), I(MAP, 5, 2, 1), I(FILTER, 6, 2, 1),
                                           I(MAKE_VECTOR, 0, 4, 0, 3), I(RETURN, 0)},
                                          8},
                                         {callback, 3, 3}});
    EXPECT_EQ(runAllWays(overRange, {}, "empty range").text, "= [0 [] []]");
  }
}

TEST(Callbacks, EarlyReturnOfACallbackIsItsResult) {
  // The callback returns Error through `?` for every element.
  std::vector<Constant> k = {K(1), K(2), K(3), K(4), K(100), KS("e"), KS("Result\0Error")};
  // Set with its length, 6 + 1 + 5 = 12, to keep the NUL between type and case.
  k[6].String = std::string("Result\0Error", 12);
  Module m = collection(MAP, {loadTask(1, 5), I(MAKE_VARIANT, 2, 1, 1, 6), I(RESULT_UNWRAP, 0, 2), I(RETURN, 0)}, 1);
  // Replaces the whole constant table. Entries 0 to 4 must stay as collection laid them out,
  // because f0 loads them by index; 5 and 6 now hold the callback's payload and descriptor.
  m.Constants = k;
  Outcome o = run(m);
  EXPECT_EQ(o.text, "= [Error(\"e\") Error(\"e\") Error(\"e\") Error(\"e\")]");
  // Three instructions per element: `?` leaves the callback before its RETURN. It ends that one
  // call and not the map, so all four elements are visited.
  EXPECT_EQ(o.count, 9u + 12u);
}

}  // namespace
}  // namespace tavrine::bytecode::testing
