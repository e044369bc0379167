// Interpreter throughput on modules built in memory, with raised limits.
// Each case reports instructions per second ("instr/s").
#include <benchmark/benchmark.h>

#include "bench_modules.h"

#include <string>
#include <vector>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"

namespace {

using namespace tavrine::bytecode;
using namespace tavrine::bytecode::bench;
using enum Opcode;


// fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), through CALL_DIRECT.
void BM_FibonacciDirectCalls(benchmark::State& state) {
  Module m = assemble({Constant::integer(25), Constant::integer(2), Constant::integer(1)},
                      {{{I(LOAD_CONST, 0, 0, 0, 0), I(CALL_DIRECT, 1, 0, 1, 1), I(RETURN, 1)}, 2},
                       {{I(LOAD_CONST, 1, 0, 0, 1), I(LESS_INT, 2, 0, 1), I(JUMP_FALSE, 2, 0, 0, 4), I(RETURN, 0),
                         I(INT_BINARY_CONST, 3, 0, 1, 2), I(CALL_DIRECT, 3, 3, 1, 1), I(INT_BINARY_CONST, 4, 0, 1, 1),
                         I(CALL_DIRECT, 4, 4, 1, 1), I(ADD_INT, 3, 3, 4), I(RETURN, 3)},
                        5, 1}});
  runModule(state, m);
}
BENCHMARK(BM_FibonacciDirectCalls);

// sum of i for i below 1,000,000 with a compare-and-jump loop.
void BM_IntegerLoop(benchmark::State& state) {
  Module m = assemble({Constant::integer(0), Constant::integer(1), Constant::integer(1'000'000)},
                      {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 2),
                         I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 7), I(ADD_INT, 0, 0, 1), I(INT_BINARY_CONST, 1, 1, 0, 1),
                         I(JUMP, 0, 0, 0, 3), I(RETURN, 0)},
                        3}});
  runModule(state, m);
}
BENCHMARK(BM_IntegerLoop);

// f(i, n, acc) = n < i ? acc : f(i + 1, n, (acc + i*i mod P) mod T) for
// i up to 1,000,000, as a self tail call; `folded` keeps the prepared plan.
// P = 7 reduces each square through its magic; P = 2,000,003 lets the
// squares advance by increments.
void rangeFold(benchmark::State& state, bool folded, int64_t p, int64_t t) {
  Module m = assemble({Constant::integer(1), Constant::integer(p), Constant::integer(t), Constant::integer(1'000'000),
                       Constant::integer(0)},
                      {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 3), I(LOAD_CONST, 3, 0, 0, 4),
                         I(CALL_DIRECT, 0, 1, 3, 1), I(RETURN, 0)},
                        4},
                       {{I(INT_COMPARE_JUMP_FALSE, 1, 0, 6, 3), I(MOVE, 0, 2), I(JUMP, 0, 0, 0, 6),
                         I(INT_BINARY_CONST, 3, 0, 0, 0), I(INT_MULTIPLY_REMAINDER_CONST, 0, 0, 0, 1),
                         I(INT_ADD_REMAINDER_TAIL_SELF_3, 2, 0, 3, PackIntAddRemainderTailSelf3(2, 1)), I(RETURN, 0)},
                        4, 3}});
  if (!folded) m.plans.intRangeFolds.clear();
  runModule(state, m);
}
void BM_RangeFoldPlainInstructions(benchmark::State& state) { rangeFold(state, false, 7, 97); }
BENCHMARK(BM_RangeFoldPlainInstructions);
void BM_RangeFoldFolded(benchmark::State& state) { rangeFold(state, true, 7, 97); }
BENCHMARK(BM_RangeFoldFolded);
void BM_RangeFoldFoldedIncrementalSquares(benchmark::State& state) {
  rangeFold(state, true, 2'000'003, int64_t{1} << 40);
}
BENCHMARK(BM_RangeFoldFoldedIncrementalSquares);

// f(i, acc) = i == N ? acc : f(i + 1, (acc + g(i)) mod T) with
// g(x) = (x*3 + 7) mod 101 called once per iteration, N = 1,000,000.
void affineCallFold(benchmark::State& state, bool folded) {
  Module m = assemble({Constant::integer(1'000'000), Constant::integer(1), Constant::integer(1'000'003),
                       Constant::integer(3), Constant::integer(7), Constant::integer(101), Constant::integer(0)},
                      {{{I(LOAD_CONST, 1, 0, 0, 6), I(LOAD_CONST, 2, 0, 0, 6), I(CALL_DIRECT, 0, 1, 2, 1),
                         I(RETURN, 0)},
                        3},
                       {{I(INT_BINARY_CONST, 2, 0, 5, 0), I(JUMP_FALSE, 2, 0, 0, 4), I(MOVE, 0, 1), I(JUMP, 0, 0, 0, 9),
                         I(INT_BINARY_CONST, 2, 0, 0, 1), I(CALL_DIRECT, 0, 0, 1, 2),
                         I(INT_ADD_REMAINDER_CONST, 1, 1, 0, 2), I(MOVE, 0, 2), I(TAIL_CALL_DIRECT, 0, 2, 0, 1),
                         I(RETURN, 0)},
                        3, 2},
                       {{I(INT_BINARY_CONST, 0, 0, 2, 3), I(INT_BINARY_CONST, 0, 0, 0, 4), I(INT_RETURN, 0, 0, 4, 5)},
                        1, 1}});
  if (!folded) m.plans.intRangeFolds.clear();
  runModule(state, m);
}
void BM_AffineCallFoldPlainInstructions(benchmark::State& state) { affineCallFold(state, false); }
BENCHMARK(BM_AffineCallFoldPlainInstructions);
void BM_AffineCallFoldFolded(benchmark::State& state) { affineCallFold(state, true); }
BENCHMARK(BM_AffineCallFoldFolded);

// s = s + stringify(i) for 10,000 values of i.
void BM_StringBuilding(benchmark::State& state) {
  Module m = assemble({Constant::string(""), Constant::integer(0), Constant::integer(1), Constant::integer(10'000)},
                      {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 3),
                         I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 9), I(MOVE, 3, 0), I(STRINGIFY, 4, 1),
                         I(CONCAT_STRING, 0, 3, 0, 2), I(INT_BINARY_CONST, 1, 1, 0, 2), I(JUMP, 0, 0, 0, 3),
                         I(RETURN, 0)},
                        5}});
  runModule(state, m);
}
BENCHMARK(BM_StringBuilding);

// range(0, 100,000) |> map(x * k) |> filter(even) |> reduce(+), the
// factor k captured by a closure.
void BM_VectorMapFilterReduce(benchmark::State& state) {
  Module m = assemble(
      {Constant::integer(0), Constant::integer(100'000), Constant::integer(3), Constant::integer(2)},
      {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(RANGE, 3, 1, 2), I(LOAD_CONST, 4, 0, 0, 2),
         I(MAKE_CLOSURE, 5, 4, 1, 1), I(MAP, 3, 5, 3), I(LOAD_FUNCTION, 6, 0, 0, 2), I(FILTER, 3, 6, 3),
         I(LOAD_FUNCTION, 7, 0, 0, 3), I(REDUCE, 0, 7, 1, 3), I(RETURN, 0)},
        8},
       {{I(LOAD_CAPTURE, 1, 0, 0, 0), I(MULTIPLY_INT, 0, 0, 1), I(RETURN, 0)}, 2, 1},
       {{I(INT_REMAINDER_PREDICATE_CONST, 0, 0, 0, 3), I(RETURN, 0)}, 1, 1},
       {{I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2, 2}});
  runModule(state, m);
}
BENCHMARK(BM_VectorMapFilterReduce);

// 10,000 updates of one dictionary under 100 keys.
void BM_DictionaryUpdates(benchmark::State& state) {
  Module m = assemble({Constant::integer(0), Constant::integer(1), Constant::integer(10'000), Constant::integer(100)},
                      {{{I(MAKE_DICT, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 2),
                         I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 9), I(INT_BINARY_CONST, 3, 1, 4, 3), I(STRINGIFY, 4, 3),
                         I(DICT_ASSOC, 0, 0, 4, 1), I(INT_BINARY_CONST, 1, 1, 0, 1), I(JUMP, 0, 0, 0, 3),
                         I(RETURN, 0)},
                        5}});
  runModule(state, m);
}
BENCHMARK(BM_DictionaryUpdates);

// 100,000 reads of a record field, summed.
void BM_RecordFieldAccess(benchmark::State& state) {
  Module m = assemble({Constant::string("Point"), Constant::string("x"), Constant::integer(3), Constant::string("y"),
                       Constant::integer(0), Constant::integer(1), Constant::integer(100'000)},
                      {{{I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 2), I(LOAD_CONST, 3, 0, 0, 3),
                         I(LOAD_CONST, 4, 0, 0, 2), I(MAKE_RECORD, 5, 1, 2, 0), I(LOAD_CONST, 0, 0, 0, 4),
                         I(LOAD_CONST, 6, 0, 0, 4), I(LOAD_CONST, 7, 0, 0, 6),
                         I(INT_COMPARE_JUMP_FALSE, 6, 7, 6, 13), I(RECORD_GET, 8, 5, 3), I(ADD_INT, 0, 0, 8),
                         I(INT_BINARY_CONST, 6, 6, 0, 5), I(JUMP, 0, 0, 0, 8), I(RETURN, 0)},
                        9}});
  runModule(state, m);
}
BENCHMARK(BM_RecordFieldAccess);

// 1,000,000 rounds of a Float ADD_NUMBER and an EQUAL_VALUE of two equal
// two-element vectors.
void BM_NumberAndValueEquality(benchmark::State& state) {
  Module m = assemble({Constant::floating(0), Constant::integer(0), Constant::integer(1'000'000),
                       Constant::floating(0.5), Constant::integer(1)},
                      {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 1), I(LOAD_CONST, 2, 0, 0, 2),
                         I(LOAD_CONST, 5, 0, 0, 3), I(MAKE_VECTOR, 6, 1, 0, 2), I(MAKE_VECTOR, 7, 1, 0, 2),
                         I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 11), I(ADD_NUMBER, 0, 0, 5), I(EQUAL_VALUE, 3, 6, 7),
                         I(INT_BINARY_CONST, 1, 1, 0, 4), I(JUMP, 0, 0, 0, 6), I(RETURN, 0)},
                        8}});
  runModule(state, m);
}
BENCHMARK(BM_NumberAndValueEquality);

// range(0, 100,000) |> map(x + 1) |> map(x * 2) |> reduce(+): Int callbacks
// keep Int storage, and the second map builds in the first one's storage.
void BM_VectorMapChainTypedStorage(benchmark::State& state) {
  Module m = assemble(
      {Constant::integer(0), Constant::integer(100'000), Constant::integer(1), Constant::integer(2)},
      {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(LOAD_FUNCTION, 4, 0, 0, 1),
         I(LOAD_FUNCTION, 5, 0, 0, 2), I(LOAD_FUNCTION, 6, 0, 0, 3), I(RANGE, 3, 1, 2), I(MAP, 3, 4, 3),
         I(MAP, 3, 5, 3), I(REDUCE, 0, 6, 1, 3), I(RETURN, 0)},
        8},
       {{I(INT_RETURN, 0, 0, 0, 2)}, 1, 1},
       {{I(INT_RETURN, 0, 0, 2, 3)}, 1, 1},
       {{I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2, 2}});
  runModule(state, m);
}
BENCHMARK(BM_VectorMapChainTypedStorage);

// 10,000 rounds of a model update: assoc one key of a 4-key dictionary and
// merge a 2-key patch literal into it.
void BM_DictionaryModelMerge(benchmark::State& state) {
  Module m = assemble({Constant::string("a"), Constant::string("b"), Constant::string("c"), Constant::string("d"),
                       Constant::integer(0), Constant::integer(1), Constant::integer(10'000)},
                      {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 4), I(LOAD_CONST, 3, 0, 0, 1),
                         I(LOAD_CONST, 4, 0, 0, 4), I(LOAD_CONST, 5, 0, 0, 2), I(LOAD_CONST, 6, 0, 0, 4),
                         I(LOAD_CONST, 7, 0, 0, 3), I(LOAD_CONST, 8, 0, 0, 4), I(MAKE_DICT, 0, 1, 0, 4),
                         I(LOAD_CONST, 9, 0, 0, 4), I(LOAD_CONST, 10, 0, 0, 6),
                         I(INT_COMPARE_JUMP_FALSE, 9, 10, 6, 20), I(DICT_ASSOC, 0, 0, 1, 9),
                         I(MOVE, 4, 9), I(MOVE, 6, 9), I(MAKE_DICT, 11, 3, 0, 2), I(DICT_MERGE, 11, 0, 11),
                         I(MOVE, 0, 11), I(INT_BINARY_CONST, 9, 9, 0, 5), I(JUMP, 0, 0, 0, 11), I(RETURN, 0)},
                        16}});
  runModule(state, m);
}
BENCHMARK(BM_DictionaryModelMerge);

// A loop of 100,000 iterations around `body`, with the counter in r6 and
// the limit in r7; constants 0 and 1 must be Int 0 and Int 1, constant 2
// Int 100,000. The body's jumps are relative to its own start.
std::vector<Instruction> loopAround(std::vector<Instruction> body) {
  const auto exit = static_cast<int32_t>(body.size() + 5);
  std::vector<Instruction> code = {I(LOAD_CONST, 6, 0, 0, 0), I(LOAD_CONST, 7, 0, 0, 2),
                                   I(INT_COMPARE_JUMP_FALSE, 6, 7, 6, exit)};
  for (Instruction in : body) {
    if (in.Op == JUMP || in.Op == JUMP_FALSE) in.Imm += 3;
    code.push_back(in);
  }
  code.insert(code.end(), {I(INT_BINARY_CONST, 6, 6, 0, 1), I(JUMP, 0, 0, 0, 2), I(RETURN, 0)});
  return code;
}

// d = f(d, 10,000) with f adding 1, 2, 3 and 4 to the four counters of d
// per iteration. MAKE_DICT makes plain maps, so this measures the plain
// instructions until it makes machine dictionaries, which fuse.
void BM_FourFieldDictUpdate(benchmark::State& state) {
  std::vector<Constant> k = {Constant::integer(0), Constant::integer(1), Constant::string("a"), Constant::string("b"),
                             Constant::string("c"), Constant::string("d"), Constant::integer(1), Constant::integer(2),
                             Constant::integer(3), Constant::integer(4), Constant::integer(10'000)};
  std::vector<Instruction> update = {I(INT_BINARY_CONST, 2, 1, 5, 0), I(JUMP_FALSE, 2, 0, 0, 3), I(JUMP, 0, 0, 0, 31)};
  for (uint8_t f = 0; f < 4; ++f) {
    auto key = static_cast<uint8_t>(2 + 2 * f), value = static_cast<uint8_t>(3 + 2 * f);
    update.insert(update.end(), {I(LOAD_CONST, key, 0, 0, 2 + f), I(LOAD_CONST, value, 0, 0, 2 + f),
                                 I(DICT_GET, value, 0, value), I(UNBOX_DYNAMIC, value, value, 0, 2),
                                 I(INT_BINARY_CONST, value, value, 0, 6 + f)});
  }
  for (uint8_t v : {3, 5, 7, 9}) update.push_back(I(BOX_DYNAMIC, v, v, 0, 2));
  update.insert(update.end(), {I(MAKE_DICT, 2, 2, 0, 4), I(DICT_MERGE, 2, 0, 2), I(INT_BINARY_CONST, 3, 1, 1, 1),
                               I(TAIL_CALL_DIRECT, 2, 2, 0, 1), I(RETURN, 0)});
  Module m = assemble(std::move(k), {{{I(LOAD_CONST, 1, 0, 0, 2), I(LOAD_CONST, 2, 0, 0, 0), I(LOAD_CONST, 3, 0, 0, 3),
                                       I(LOAD_CONST, 4, 0, 0, 0), I(LOAD_CONST, 5, 0, 0, 4), I(LOAD_CONST, 6, 0, 0, 0),
                                       I(LOAD_CONST, 7, 0, 0, 5), I(LOAD_CONST, 8, 0, 0, 0), I(MAKE_DICT, 10, 1, 0, 4),
                                       I(LOAD_CONST, 11, 0, 0, 10), I(CALL_DIRECT, 0, 10, 2, 1), I(RETURN, 0)},
                                      12},
                                     {std::move(update), 10, 2}});
  runModule(state, m);
}
BENCHMARK(BM_FourFieldDictUpdate);

// 100,000 calls of a five-case string switch whose fourth case matches;
// without the plan every call runs its frame.
void stringSwitchCalls(benchmark::State& state, bool planned) {
  std::vector<Constant> k = {Constant::integer(0), Constant::integer(1), Constant::integer(100'000),
                             Constant::string("case3"), Constant::integer(-1)};
  std::vector<Instruction> callee;
  for (int32_t c = 0; c < 5; ++c) {
    k.push_back(Constant::string("case" + std::to_string(c)));
    k.push_back(Constant::integer(c));
    callee.insert(callee.end(), {I(LOAD_CONST, 1, 0, 0, 5 + 2 * c), I(EQUAL_STRING, 2, 0, 1),
                                 I(JUMP_FALSE, 2, 0, 0, 5 * c + 5), I(LOAD_CONST, 0, 0, 0, 6 + 2 * c),
                                 I(JUMP, 0, 0, 0, 26)});
  }
  callee.insert(callee.end(), {I(LOAD_CONST, 0, 0, 0, 4), I(RETURN, 0)});
  Module m = assemble(std::move(k), {{loopAround({I(CALL_DIRECT, 0, 1, 1, 1)}), 8}, {std::move(callee), 3, 1}});
  m.Functions[0].Code.insert(m.Functions[0].Code.begin(), I(LOAD_CONST, 1, 0, 0, 3));
  for (Instruction& in : m.Functions[0].Code)
    if (in.Op == JUMP || in.Op == INT_COMPARE_JUMP_FALSE) in.Imm += 1;
  if (!planned) m.plans.stringSwitches.clear();
  runModule(state, m);
}
void BM_StringSwitchFramed(benchmark::State& state) { stringSwitchCalls(state, false); }
BENCHMARK(BM_StringSwitchFramed);
void BM_StringSwitchInline(benchmark::State& state) { stringSwitchCalls(state, true); }
BENCHMARK(BM_StringSwitchInline);

// 100,000 rounds of an argument-return call and an INT_RETURN call.
void leafCalls(benchmark::State& state, bool inlined) {
  Module m = assemble({Constant::integer(0), Constant::integer(1), Constant::integer(100'000)},
                      {{loopAround({I(CALL_DIRECT, 1, 6, 2, 1), I(CALL_DIRECT, 0, 0, 1, 2)}), 8},
                       {{I(RETURN, 1)}, 2, 2},
                       {{I(INT_RETURN, 0, 0, 0, 1)}, 1, 1}});
  m.Functions[0].Code.insert(m.Functions[0].Code.begin(), I(LOAD_CONST, 0, 0, 0, 0));
  for (Instruction& in : m.Functions[0].Code)
    if (in.Op == JUMP || in.Op == INT_COMPARE_JUMP_FALSE) in.Imm += 1;
  Limits limits = benchLimits();
  limits.FastPaths = inlined;
  runModule(state, m, limits);
}
void BM_LeafCallsFramed(benchmark::State& state) { leafCalls(state, false); }
BENCHMARK(BM_LeafCallsFramed);
void BM_LeafCallsInline(benchmark::State& state) { leafCalls(state, true); }
BENCHMARK(BM_LeafCallsInline);

// 100,000 reads of a record field by a name loaded just before, unboxed,
// through the dispatch or as one step with the load.
void recordFieldAfterNameLoad(benchmark::State& state, bool shortcut) {
  Module m = assemble({Constant::integer(0), Constant::integer(1), Constant::integer(100'000),
                       Constant::string("Point"), Constant::string("x")},
                      {{loopAround({I(LOAD_CONST, 2, 0, 0, 4), I(RECORD_GET, 3, 5, 2), I(UNBOX_DYNAMIC, 3, 3, 0, 2),
                                    I(ADD_INT, 0, 0, 3)}),
                        8}});
  std::vector<Instruction>& code = m.Functions[0].Code;
  code.insert(code.begin(), {I(LOAD_CONST, 1, 0, 0, 4), I(LOAD_CONST, 2, 0, 0, 1), I(MAKE_RECORD, 5, 1, 1, 3),
                             I(LOAD_CONST, 0, 0, 0, 0)});
  for (Instruction& in : code)
    if (in.Op == JUMP || in.Op == INT_COMPARE_JUMP_FALSE) in.Imm += 4;
  Limits limits = benchLimits();
  limits.FastPaths = shortcut;
  runModule(state, m, limits);
}
void BM_RecordFieldAfterNameLoadDispatched(benchmark::State& state) { recordFieldAfterNameLoad(state, false); }
BENCHMARK(BM_RecordFieldAfterNameLoadDispatched);
void BM_RecordFieldAfterNameLoadShortcut(benchmark::State& state) { recordFieldAfterNameLoad(state, true); }
BENCHMARK(BM_RecordFieldAfterNameLoadShortcut);

// A view function making a list of 1,000 buttons, each with the label
// "item " + i and an on-click closure of i: one render per iteration, given
// the executor's view arena (records reused, string caches) or not,
// prepared (one parsed descriptor) or not (a parse per view).
void renderButtons(benchmark::State& state, bool prepared, bool arena) {
  Module m = assemble(
      {Constant::integer(0), Constant::string("item "), Constant::string(std::string("button\0label\0on-click", 21)),
       Constant::integer(1)},
      {{{I(MAKE_VECTOR, 22, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 0), I(LOAD_CONST, 20, 0, 0, 1), I(LESS_INT, 9, 2, 0),
         I(JUMP_FALSE, 9, 0, 0, 15), I(STRINGIFY, 21, 2), I(CONCAT_STRING, 16, 20, 0, 2),
         I(MAKE_CLOSURE, 17, 2, 1, 1), I(MAKE_VECTOR, 18, 16, 1, 2), I(MAKE_VECTOR, 19, 0, 1, 0),
         I(MAKE_VIEW, 10, 18, 19, 2), I(VECTOR_APPEND, 22, 22, 10), I(INT_BINARY_CONST, 2, 2, 0, 3),
         I(JUMP, 0, 0, 0, 3), I(RETURN, 22), I(RETURN, 22)},
        23, 1},
       {{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1}},
      prepared);
  countInstructions(state, m, benchLimits(), [arena](Executor& ex) {
    return ex.executeFunction(0, {tavrine::value::Value::integer(1'000)}, arena ? &ex.transientViews() : nullptr);
  });
}
void BM_ViewRenderUnpreparedNoArena(benchmark::State& state) { renderButtons(state, false, false); }
BENCHMARK(BM_ViewRenderUnpreparedNoArena);
void BM_ViewRenderPreparedNoArena(benchmark::State& state) { renderButtons(state, true, false); }
BENCHMARK(BM_ViewRenderPreparedNoArena);
void BM_ViewRenderPreparedWithArena(benchmark::State& state) { renderButtons(state, true, true); }
BENCHMARK(BM_ViewRenderPreparedWithArena);

}  // namespace
