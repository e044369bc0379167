// Programs at the edges of the loop, the calls, closures, globals, tasks,
// protocol calls, intrinsics and JSON instructions. Every program runs
// unprepared, prepared and with the fast paths off, and all three must agree
// on the value or "path:line:column: message" and the instruction count.
#include <gtest/gtest.h>

#include <thread>

#include "bytecode/vm/assembler.h"
#include "bytecode/vm/run.h"
#include "value/display.h"
#include "value/functions.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;
using value::Value;

Instruction load(uint8_t r, int32_t k) { return I(LOAD_CONST, r, 0, 0, k); }

Constant descriptor(std::string_view parts) { return KS(std::string(parts)); }

// Cancels the run's own signal when it is asked for a task, so that the
// loop sees a signal raised in the middle of a run at a known count.
class LoopCancellingHost : public Host {
 public:
  explicit LoopCancellingHost(Cancellation signal) : signal_(std::move(signal)) {}
  Result<Value> RunTask(std::string_view, std::vector<Value>) override {
    signal_.cancel();
    return Value::integer(0);
  }

 private:
  Cancellation signal_;
};

struct Program {
  const char* name;
  std::vector<Constant> constants;
  std::vector<Fn> functions;
  Limits limits;
  const char* expected;  // "= value" or "! path:line:column: message"
  uint64_t count;
  bool cancelledByHost = false;  // the run's signal is raised by its first host task
};

Outcome runOnce(const Program& p, bool prepared, bool fastPaths = true) {
  Module m = assemble(p.constants, p.functions);
  Limits limits = p.limits;
  limits.FastPaths = fastPaths;
  std::optional<LoopCancellingHost> host;
  if (p.cancelledByHost) {
    limits.Cancelled = Cancellation();
    host.emplace(*limits.Cancelled);
  }
  return run(m, limits, prepared, host ? &*host : nullptr);
}

void runPrograms(const std::vector<Program>& programs) {
  for (const Program& p : programs) {
    Outcome plain = runOnce(p, false);
    EXPECT_EQ(plain.text, p.expected) << p.name;
    EXPECT_EQ(plain.count, p.count) << p.name;
    Outcome prepared = runOnce(p, true);
    EXPECT_EQ(prepared.text, plain.text) << p.name << " (prepared)";
    EXPECT_EQ(prepared.count, plain.count) << p.name << " (prepared)";
    Outcome slow = runOnce(p, true, false);
    EXPECT_EQ(slow.text, plain.text) << p.name << " (fast paths off)";
    EXPECT_EQ(slow.count, plain.count) << p.name << " (fast paths off)";
  }
}

// A host task whose await raises the signal, `padding` loads, then `tail`.
// The task and its await are instructions 1 and 2.
std::vector<Instruction> cancelledAfter(int padding, std::vector<Instruction> tail) {
  std::vector<Instruction> code = {I(MAKE_HOST_TASK, 1, 0, 0, 0), I(AWAIT, 2, 1)};
  for (int i = 0; i < padding; ++i) code.push_back(load(3, 1));
  code.insert(code.end(), tail.begin(), tail.end());
  return code;
}

TEST(LoopEdges, CancellationRaisedDuringTheRun) {
  const Limits none{};
  runPrograms({
      // Seen at the step that starts at count 256: instruction 256 (line 257).
      {"plain instructions", {KS("clock.now"), K(1)}, {{cancelledAfter(300, {I(RETURN, 3)}), 4}}, none,
       "! t.tvn:257:1: execution cancelled", 256, true},
      // A run that ends before the next multiple never sees it.
      {"ends first", {KS("clock.now"), K(1)}, {{cancelledAfter(200, {I(RETURN, 3)}), 4}}, none, "= 1", 203, true},
      // The direct closure call must not step over the poll before its CALL.
      {"closure call on the poll point", {KS("clock.now"), K(1)},
       {{cancelledAfter(253, {I(MAKE_CLOSURE, 0, 0, 0, 1), I(CALL, 0, 0, 0, 0), I(RETURN, 0)}), 4},
        {{load(0, 1), I(RETURN, 0)}, 1}},
       none, "! t.tvn:257:1: execution cancelled", 256, true},
      {"closure call past the poll point", {KS("clock.now"), K(1)},
       {{cancelledAfter(252, {I(MAKE_CLOSURE, 0, 0, 0, 1), I(CALL, 0, 0, 0, 0), I(RETURN, 0)}), 4},
        {{load(0, 1), I(MOVE, 0, 0), I(RETURN, 0)}, 1}},
       none, "! t.tvn:1:2: execution cancelled", 256, true},
      // A run of MOVEs across the poll point stops there like single steps.
      {"moves across the poll point", {KS("clock.now"), K(1)},
       {{cancelledAfter(250, {I(MOVE, 4, 3), I(MOVE, 5, 4), I(MOVE, 4, 5), I(MOVE, 5, 4), I(MOVE, 4, 5), I(MOVE, 5, 4),
                              I(MOVE, 4, 5), I(MOVE, 5, 4), I(MOVE, 4, 5), I(MOVE, 5, 4), I(RETURN, 5)}),
         6}},
       none, "! t.tvn:257:1: execution cancelled", 256, true},
      // A callee that only returns a constant: its LOAD_CONST or its RETURN
      // may start on the poll point.
      {"constant callee's first instruction on the poll point", {KS("clock.now"), K(1)},
       {{cancelledAfter(253, {I(CALL_DIRECT, 0, 0, 0, 1), I(RETURN, 0)}), 4}, {{load(0, 1), I(RETURN, 0)}, 1}},
       none, "! t.tvn:1:2: execution cancelled", 256, true},
      {"constant callee's return on the poll point", {KS("clock.now"), K(1)},
       {{cancelledAfter(251, {I(LOAD_FUNCTION, 5, 0, 0, 1), I(CALL, 0, 5, 0, 0), I(RETURN, 0)}), 6},
        {{load(0, 1), I(RETURN, 0)}, 1}},
       none, "! t.tvn:2:2: execution cancelled", 256, true},
  });
}

TEST(LoopEdges, CallDepthOne) {
  const Limits depthOne{0, 1, std::nullopt};
  runPrograms({
      {"tail calls work", {K(4)},
       {{{load(0, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 1)}, 1}, {{I(LOAD_FUNCTION, 1, 0, 0, 2), I(TAIL_CALL, 1, 0, 0, 1)}, 2, 1},
        {{I(INT_BINARY_CONST, 0, 0, 0, 0), I(RETURN, 0)}, 1, 1}},
       depthOne, "= 8", 6},
      {"closure call", {K(4)}, {{{I(MAKE_CLOSURE, 0, 0, 0, 1), I(CALL, 0, 0, 0, 0), I(RETURN, 0)}, 1},
                                {{load(0, 0), I(RETURN, 0)}, 1}},
       depthOne, "! t.tvn:2:1: call-depth limit exceeded", 2},
      {"global initializer", {K(4)}, {{{I(LOAD_GLOBAL, 0, 0, 0, 1), I(RETURN, 0)}, 1}, {{load(0, 0), I(RETURN, 0)}, 1}},
       depthOne, "! t.tvn:1:1: call-depth limit exceeded", 1},
      {"await of a function task", {},
       {{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(MAKE_TASK, 2, 1, 0, 0), I(AWAIT, 0, 2), I(RETURN, 0)}, 3},
        {{I(RETURN, 0)}, 1}},
       depthOne, "! t.tvn:3:1: call-depth limit exceeded", 3},
      {"async call yields its task", {},
       {{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(CALL, 0, 1, 0, 0), I(RETURN, 0)}, 2}, {{I(RETURN, 0)}, 1, 0, true}},
       depthOne, "= <task>", 3},
  });
}

TEST(LoopEdges, CallsAndTailCalls) {
  const Limits none{};
  runPrograms({
      {"tail call argument count", {},
       {{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(TAIL_CALL, 1, 2, 0, 1)}, 3}, {{I(RETURN, 0)}, 2, 2, false, "pair"}},
       none, "! t.tvn:2:1: pair expects 2 arguments, got 1", 2},
      // In place: f1 leaves 5 in r3; f2 (4 registers) must find r1 to r3 empty.
      {"in-place tail call clears the callee's registers", {K(5)},
       {{{I(CALL_DIRECT, 0, 0, 0, 1), I(RETURN, 0)}, 1},
        {{load(3, 0), load(1, 0), load(0, 0), I(TAIL_CALL_DIRECT, 0, 1, 0, 2)}, 6},
        {{I(IS_NIL, 0, 3), I(RETURN, 0)}, 4, 1}},
       none, "= true", 8},
      // The callee's captures replace the caller's: f1 reads its own.
      {"tail call takes the callee's captures", {K(1), K(2)},
       {{{load(1, 0), I(MAKE_CLOSURE, 2, 1, 1, 1), I(CALL, 0, 2, 0, 0), I(RETURN, 0)}, 3},
        {{load(1, 1), I(MAKE_CLOSURE, 2, 1, 1, 2), I(TAIL_CALL, 2, 0, 0, 0)}, 3},
        {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1}},
       none, "= 2", 9},
      {"direct tail call drops the captures", {K(1)},
       {{{load(1, 0), I(MAKE_CLOSURE, 2, 1, 1, 1), I(CALL, 0, 2, 0, 0), I(RETURN, 0)}, 3},
        {{I(TAIL_CALL_DIRECT, 0, 0, 0, 2)}, 3},
        {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1}},
       none, "! t.tvn:1:3: capture index 0 is out of range", 5},
      // A direct tail call of an async function returns its task, as the
      // call followed by RETURN would; the body (which fails) never runs.
      {"direct tail call of an async function", {K(1)},
       {{{load(0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
        {{I(TAIL_CALL_DIRECT, 0, 1, 0, 2)}, 1, 1},
        {{I(JUMP_FALSE, 0, 0, 0, 0)}, 1, 1, true}},
       none, "= <task>", 4},
      {"three-argument direct tail call of an async function", {K(1)},
       {{{load(0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
        {{I(TAIL_CALL_DIRECT_3, 0, 0, 0, 2)}, 1, 1},
        {{I(JUMP_FALSE, 0, 0, 0, 0)}, 3, 3, true}},
       none, "= <task>", 4},
      {"not Bool", {K(1)}, {{{load(2, 0), I(JUMP_FALSE, 2, 0, 0, 0)}, 3}}, none, "! t.tvn:2:1: r2 is not Bool", 2},
  });
}

TEST(LoopEdges, Globals) {
  const Limits none{};
  const char* kErrorCase = "Result\0Error";
  runPrograms({
      // The tail call keeps the initializer's mark: f2's value is the global.
      {"tail call inside an initializer", {K(6)},
       {{{I(LOAD_GLOBAL, 0, 0, 0, 1), I(LOAD_GLOBAL, 1, 0, 0, 1), I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2},
        {{I(TAIL_CALL_DIRECT, 0, 0, 0, 2)}, 1},
        {{load(0, 0), I(RETURN, 0)}, 1}},
       none, "= 12", 7},
      // `?` ends the initializer with the Error: that is the global's value.
      {"early return of an initializer", {KS("no"), descriptor(std::string_view(kErrorCase, 12))},
       {{{I(LOAD_GLOBAL, 0, 0, 0, 1), I(LOAD_GLOBAL, 1, 0, 0, 1), I(MAKE_VECTOR, 0, 0, 0, 2), I(RETURN, 0)}, 2},
        {{load(1, 0), I(MAKE_VARIANT, 2, 1, 1, 1), I(RESULT_UNWRAP, 0, 2), I(RETURN, 0)}, 3}},
       none, "= [Error(\"no\") Error(\"no\")]", 7},
  });
}

TEST(LoopEdges, TasksAndResults) {
  const Limits none{};
  const char* kErrorCase = "Result\0Error";
  runPrograms({
      {"make task of a non-function", {K(1)}, {{{load(1, 0), I(MAKE_TASK, 0, 1, 2, 0), I(RETURN, 0)}, 3}}, none,
       "! t.tvn:2:1: r1 is not a function", 2},
      {"make task argument count", {},
       {{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(MAKE_TASK, 0, 1, 2, 0), I(RETURN, 0)}, 3}, {{I(RETURN, 0)}, 1, 1, false, "one"}},
       none, "! t.tvn:2:1: one expects 1 arguments, got 0", 2},
      // A function task that returns a task: AWAIT leaves the inner task.
      {"await keeps a returned task", {},
       {{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(MAKE_TASK, 2, 1, 0, 0), I(AWAIT, 0, 2), I(RETURN, 0)}, 3},
        {{I(LOAD_FUNCTION, 1, 0, 0, 2), I(MAKE_TASK, 0, 1, 0, 0), I(RETURN, 0)}, 2},
        {{I(RETURN, 0)}, 1}},
       none, "= <task>", 7},
      {"? on Error in the outermost frame", {KS("bad"), descriptor(std::string_view(kErrorCase, 12))},
       {{{load(1, 0), I(MAKE_VARIANT, 2, 1, 1, 1), I(RESULT_UNWRAP, 0, 2), load(0, 0), I(RETURN, 0)}, 3}}, none,
       "= Error(\"bad\")", 3},
  });
}

TEST(LoopEdges, ProtocolCalls) {
  const Limits none{};
  static const char kShow[] = "show\0main::Point\0002\0Vector\0001";
  Constant show = descriptor(std::string_view(kShow, sizeof kShow - 1));
  std::vector<Fn> implementations = {{{I(LOAD_CONST, 0, 0, 0, 1), I(RETURN, 0)}, 1, 1, false, "showVector"},
                                     {{I(LOAD_CONST, 0, 0, 0, 2), I(RETURN, 0)}, 1, 1, false, "showPoint"}};
  auto entry = [&](std::vector<Instruction> code) {
    std::vector<Fn> fns = {{std::move(code), 6}};
    fns.insert(fns.end(), implementations.begin(), implementations.end());
    return fns;
  };
  std::vector<Constant> k = {show, KS("vector"), KS("point"), KS("main::Point"), KS("x"), K(1), KS("[1,2]"),
                             KS("main::Point<Int>")};
  runPrograms({
      {"record by its type name", k,
       {entry({load(1, 4), load(2, 5), I(MAKE_RECORD, 3, 1, 1, 3), I(PROTOCOL_CALL, 0, 3, 1, 0), I(RETURN, 0)})},
       none, "= \"point\"", 7},
      {"generic record by its base name", k,
       {entry({load(1, 4), load(2, 5), I(MAKE_RECORD, 3, 1, 1, 7), I(PROTOCOL_CALL, 0, 3, 1, 0), I(RETURN, 0)})},
       none, "= \"point\"", 7},
      {"lazy JSON array as Vector", k,
       {entry({load(1, 6), I(JSON_PARSE, 2, 1), I(RESULT_UNWRAP, 3, 2), I(PROTOCOL_CALL, 0, 3, 1, 0), I(RETURN, 0)})},
       none, "= \"vector\"", 7},
      {"no implementation", k, {entry({load(1, 5), I(PROTOCOL_CALL, 0, 1, 1, 0), I(RETURN, 0)})}, none,
       "! t.tvn:2:1: no show implementation for Int", 2},
      {"argument count before depth", k,
       {entry({load(1, 6), I(JSON_PARSE, 2, 1), I(RESULT_UNWRAP, 3, 2), I(PROTOCOL_CALL, 0, 3, 2, 0), I(RETURN, 0)})},
       Limits{0, 1, std::nullopt}, "! t.tvn:4:1: showVector expects 1 arguments, got 2", 4},
      {"depth after the implementation is found", k,
       {entry({load(1, 6), I(JSON_PARSE, 2, 1), I(RESULT_UNWRAP, 3, 2), I(PROTOCOL_CALL, 0, 3, 1, 0), I(RETURN, 0)})},
       Limits{0, 1, std::nullopt}, "! t.tvn:4:1: call-depth limit exceeded", 4},
  });
}

TEST(LoopEdges, IntrinsicFailuresArePlaced) {
  const Limits none{};
  std::vector<Constant> k = {KS("testing.fail"), KS("oops")};
  runPrograms({
      {"testing failure in the outermost frame", k, {{{load(1, 1), I(INTRINSIC, 0, 1, 1, 0), I(RETURN, 0)}, 2}}, none,
       "! t.tvn:2:1: expectation failed: oops", 2},
      // Inside a called function it points at the program's call (f0's
      // instruction 1, line 2, column 1), not at f1's INTRINSIC.
      {"testing failure at the call site", k,
       {{{load(1, 1), I(CALL_DIRECT, 0, 1, 1, 1), I(RETURN, 0)}, 2},
        {{I(MOVE, 1, 0), I(INTRINSIC, 0, 1, 1, 0), I(RETURN, 0)}, 2, 1}},
       none, "! t.tvn:2:1: expectation failed: oops", 4},
  });
}

TEST(LoopEdges, JsonInstructions) {
  const Limits none{};
  std::vector<Constant> k = {KS("[1,"), K(3), KS("b"), KS("a"), KS("<&>\xe2\x80\xa8"), KF(2.0), KF(1e21), KF(1e-7),
                             KF(1.5e-10), KS("[null, 2]"), K(0)};
  runPrograms({
      {"unclosed array is an Error value", k, {{{load(1, 0), I(JSON_PARSE, 0, 1), I(RETURN, 0)}, 2}}, none,
       "= Error(\"invalid JSON at byte 4: expected a value\")", 3},
      {"parse of an Int", k, {{{load(1, 1), I(JSON_PARSE, 0, 1), I(RETURN, 0)}, 2}}, none,
       "! t.tvn:2:1: json.parse expects one String", 2},
      {"stringify sorts keys", k,
       {{{load(1, 2), load(2, 1), load(3, 3), load(4, 1), I(MAKE_DICT, 5, 1, 0, 2), I(JSON_STRINGIFY, 0, 5),
          I(RETURN, 0)},
         6}},
       none, "= Ok(\"{\\\"a\\\":3,\\\"b\\\":3}\")", 7},
      {"stringify escapes and floats", k,
       {{{load(1, 4), load(2, 5), load(3, 6), load(4, 7), load(5, 8), I(MAKE_VECTOR, 6, 1, 0, 5),
          I(JSON_STRINGIFY, 0, 6), I(RETURN, 0)},
         7}},
       none, "= Ok(\"[\\\"\\\\u003c\\\\u0026\\\\u003e\\\\u2028\\\",2,1e+21,1e-7,1.5e-10]\")", 8},
      {"stringify of a variant and a function", {K(4), descriptor(std::string_view("main::S\0Sq", 10))},
       {{{load(1, 0), I(MAKE_VARIANT, 2, 1, 1, 1), I(LOAD_FUNCTION, 3, 0, 0, 0), I(MAKE_VECTOR, 4, 2, 0, 2),
          I(JSON_STRINGIFY, 0, 4), I(RETURN, 0)},
         5}},
       none, "= Ok(\"[{\\\"case\\\":\\\"Sq\\\",\\\"value\\\":4},{}]\")", 6},
      // A JSON null read out of a lazily parsed array is nil.
      {"null element is nil", k,
       {{{load(1, 9), I(JSON_PARSE, 2, 1), I(RESULT_UNWRAP, 3, 2), load(4, 10), I(COLLECTION_GET, 5, 3, 4),
          I(IS_NIL, 0, 5), I(RETURN, 0)},
         6}},
       none, "= true", 7},
  });
}

TEST(LoopEdges, StructuralEquality) {
  const Limits none{};
  std::vector<Constant> k = {K(1), KF(1.0), KS("a"), KS("b"), K(2), KS("main::P"), KS("main::Q"),
                             descriptor(std::string_view("main::V\0C", 9))};
  auto equal = [](std::vector<Instruction> left, std::vector<Instruction> right) {
    std::vector<Instruction> code = std::move(left);
    code.insert(code.end(), right.begin(), right.end());
    code.push_back(I(EQUAL_VALUE, 0, 5, 6));
    code.push_back(I(RETURN, 0));
    return std::vector<Fn>{{code, 8}};
  };
  // Each side builds r5 and r6 from r1 to r4.
  runPrograms({
      {"Int and Float inside lists differ", k,
       equal({load(1, 0), I(MAKE_VECTOR, 5, 1, 0, 1)}, {load(2, 1), I(MAKE_VECTOR, 6, 2, 0, 1)}), none, "= false", 6},
      {"dictionaries in either order", k,
       equal({load(1, 2), load(2, 0), load(3, 3), load(4, 4), I(MAKE_DICT, 5, 1, 0, 2)},
             {load(1, 3), load(2, 4), load(3, 2), load(4, 0), I(MAKE_DICT, 6, 1, 0, 2)}),
       none, "= true", 12},
      {"records of other types differ", k,
       equal({load(1, 2), load(2, 0), I(MAKE_RECORD, 5, 1, 1, 5)}, {I(MAKE_RECORD, 6, 1, 1, 6)}), none, "= false", 6},
      {"records with fields put in another order", k,
       equal({load(1, 2), load(2, 0), load(3, 3), load(4, 4), I(MAKE_RECORD, 5, 1, 2, 5)},
             {load(1, 3), load(2, 4), load(3, 2), load(4, 0), I(MAKE_RECORD, 6, 1, 2, 5)}),
       none, "= true", 12},
      {"variants compare their payloads", k,
       equal({load(1, 0), I(MAKE_VARIANT, 5, 1, 1, 7)}, {load(2, 1), I(MAKE_VARIANT, 6, 2, 1, 7)}), none, "= false", 6},
      {"records with equal fields", k,
       equal({load(1, 2), load(2, 0), I(MAKE_RECORD, 5, 1, 1, 5)}, {I(MAKE_RECORD, 6, 1, 1, 5)}), none, "= true", 6},
  });
}

// Outside text nested deeply: the deepest text the parser takes is walked by
// every instruction, a deeper one is an Error value, and neither crashes.
TEST(LoopEdges, DeeplyNestedJsonText) {
  auto program = [](size_t depth) {
    std::string text = std::string(depth, '[') + std::string(depth, ']');
    return assemble({KS(text)}, {{{load(1, 0), I(JSON_PARSE, 2, 1), I(RESULT_UNWRAP, 3, 2), I(JSON_STRINGIFY, 4, 3),
                                   I(RESULT_UNWRAP, 5, 4), I(EQUAL_VALUE, 6, 3, 3), I(MAKE_VECTOR, 0, 5, 0, 2),
                                   I(RETURN, 0)},
                                  7}});
  };
  const size_t deepest = 10'000;
  Outcome walked = run(program(deepest));
  EXPECT_EQ(walked.text, "= [\"" + std::string(deepest, '[') + std::string(deepest, ']') + "\" true]");
  EXPECT_EQ(run(program(200'000)).text, "= Error(\"invalid JSON at byte 10001: value is nested too deeply\")");
}

// Executor-level operations: plain errors before any instruction, tasks of
// async functions, and callables in each of their forms.
TEST(ExecutorEdges, CallablesAndAsyncFunctions) {
  // f1(x) adds its capture (or fails without one); f2 is async and returns its argument.
  Module m = assemble({K(10)}, {{{I(RETURN, 0)}, 1},
                                {{I(LOAD_CAPTURE, 1, 0, 0, 0), I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2, 1, false, "add"},
                                {{I(RETURN, 0)}, 1, 1, true, "later"}});
  auto ex = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(ex);
  Executor& e = **ex;
  EXPECT_EQ(resultText(e.executeCallable(value::makeFunctionValue(1, {Value::integer(5)}), {Value::integer(1)})),
            "= 6");
  EXPECT_EQ(resultText(e.executeCallable(Value::directFunction(1), {Value::integer(1)})),
            "! t.tvn:1:2: capture index 0 is out of range");
  EXPECT_EQ(resultText(e.executeCallable(Value::directFunction(3), {})), "! function 3 is out of range");
  EXPECT_EQ(resultText(e.executeCallable(Value::directFunction(1), {})),
            "! function add expects 1 arguments, received 0");
  EXPECT_EQ(resultText(e.executeCallable(Value::integer(1), {})), "! value is not a callable function");

  // Async: a task of the function and a copy of the arguments; nothing runs.
  auto task = e.executeFunction(2, {Value::integer(7)});
  ASSERT_TRUE(task);
  EXPECT_EQ(value::Display(*task), "<task>");
  EXPECT_EQ(resultText(e.ResolveTask(*task)), "= 7");
  // An async closure's task carries its captures.
  Module closure = assemble({}, {{{I(RETURN, 0)}, 1}, {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1, 0, true}});
  auto cex = validatedExecutor({}, nullptr, closure);
  ASSERT_TRUE(cex);
  auto captured = (*cex)->executeCallable(value::makeFunctionValue(1, {value::makeString("kept")}), {});
  ASSERT_TRUE(captured);
  EXPECT_EQ(resultText((*cex)->ResolveTask(*captured)), "= \"kept\"");
}

TEST(ExecutorEdges, OneShotEntryPointsReportPlainErrors) {
  Module m = assemble({K(3)}, {{{load(0, 0), I(RETURN, 0)}, 1}, {{I(RETURN, 0)}, 1, 1}});
  EXPECT_EQ(resultText(ExecuteWithHost({}, nullptr, m)), "= 3");
  EXPECT_EQ(resultText(ExecuteWithHost(Limits{0, -5, std::nullopt}, nullptr, m)), "! VM limits must be positive");
  EXPECT_EQ(resultText(ExecuteFunctionWithHost({}, nullptr, 1, {Value::integer(4)}, m)), "= 4");
  EXPECT_EQ(resultText(ExecuteFunctionWithHost({}, nullptr, 2, {}, m)), "! function 2 is out of range");
  Module invalid = m;
  invalid.Functions[0].Code[0] = load(9, 0);  // no register 9
  auto refused = ExecuteWithHost({}, nullptr, invalid);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().runtime.has_value());
}

TEST(ExecutorEdges, ConcurrentRunsPublishEveryGlobal) {
  // f1 to f4 initialise globals; f5 reads f1 and f2, f6 reads f3 and f4, and
  // f0 reads all four. Runs of f5 and f6 on two threads publish at once; no
  // publication may lose the other's globals.
  std::vector<Fn> fns = {{{I(LOAD_GLOBAL, 0, 0, 0, 1), I(LOAD_GLOBAL, 0, 0, 0, 2), I(LOAD_GLOBAL, 0, 0, 0, 3),
                           I(LOAD_GLOBAL, 0, 0, 0, 4), I(RETURN, 0)},
                          1}};
  for (int g = 1; g <= 4; ++g) fns.push_back({{load(0, g - 1), I(RETURN, 0)}, 1});
  fns.push_back({{I(LOAD_GLOBAL, 0, 0, 0, 1), I(LOAD_GLOBAL, 0, 0, 0, 2), I(RETURN, 0)}, 1});
  fns.push_back({{I(LOAD_GLOBAL, 0, 0, 0, 3), I(LOAD_GLOBAL, 0, 0, 0, 4), I(RETURN, 0)}, 1});
  Module m = assemble({K(1), K(2), K(3), K(4)}, fns);
  for (int round = 0; round < 50; ++round) {
    auto ex = validatedExecutor({}, nullptr, m);
    ASSERT_TRUE(ex);
    Executor& e = **ex;
    std::thread first([&e] { EXPECT_TRUE(e.executeFunction(5, {})); });
    std::thread second([&e] { EXPECT_TRUE(e.executeFunction(6, {})); });
    first.join();
    second.join();
    Outcome all = runOn(e);
    EXPECT_EQ(all.text, "= 4");
    EXPECT_EQ(all.count, 5u) << "an initializer ran again in round " << round;
  }
}

class RecordingHost : public Host {
 public:
  Result<Value> RunTask(std::string_view name, std::vector<Value> args) override {
    std::string call(name);
    for (const Value& a : args) call += " " + value::Display(a);
    calls.push_back(call);
    if (name == "fs.write") return fail("disk full");
    return Value::integer(static_cast<int64_t>(calls.size()));
  }
  std::vector<std::string> calls;
};

TEST(ExecutorEdges, ResolveTaskAsksTheHost) {
  Module m = assemble({}, {{{I(RETURN, 0)}, 1}});
  RecordingHost host;
  auto ex = validatedExecutor({}, &host, m);
  ASSERT_TRUE(ex);
  auto task = [](std::string name, std::vector<Value> args) {
    return Value::object(value::make<value::Task>(std::move(name), std::move(args)));
  };
  EXPECT_EQ(resultText((*ex)->ResolveTask(task("fs.write", {value::makeString("a"), value::makeString("b")}))),
            "= Error(\"disk full\")");
  EXPECT_EQ(resultText((*ex)->ResolveTask(task("clock.now", {}))), "= Ok(2)");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"fs.write \"a\" \"b\"", "clock.now"}));
  auto hostless = validatedExecutor({}, nullptr, m);
  ASSERT_TRUE(hostless);
  EXPECT_EQ(resultText((*hostless)->ResolveTask(task("clock.now", {}))),
            "= Error(\"capability host is unavailable\")");
}

}  // namespace
}  // namespace tavrine::bytecode::testing
