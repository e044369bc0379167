// Interpreter throughput on modules built in memory, with raised limits.
// Each case reports instructions per second ("instr/s").
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"

namespace {

using namespace tavrine::bytecode;
using enum Opcode;

Instruction I(Opcode op, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, int32_t imm = 0) { return {op, a, b, c, imm}; }

struct Fn {
  std::vector<Instruction> code;
  uint16_t registers;
  uint16_t parameters = 0;
};

Module assemble(std::vector<Constant> constants, std::vector<Fn> fns, bool prepared = true) {
  Module m;
  m.Constants = std::move(constants);
  for (size_t i = 0; i < fns.size(); ++i) {
    Function f;
    f.Name = "f" + std::to_string(i);
    f.Registers = fns[i].registers;
    f.Parameters = fns[i].parameters;
    f.SourcePath = "bench.tvn";
    f.Code = std::move(fns[i].code);
    m.Functions.push_back(std::move(f));
  }
  return prepared ? vm::Prepare(std::move(m)) : m;
}

void runModule(benchmark::State& state, const Module& m) {
  Limits limits{4'000'000'000ull, 100'000, std::nullopt};
  auto ex = validatedExecutor(limits, nullptr, m);
  if (!ex) {
    state.SkipWithError(ex.error().message.c_str());
    return;
  }
  uint64_t total = 0;
  for (auto _ : state) {
    auto r = (*ex)->Execute();
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->payload());
    total += vm::lastRunInstructionCount();
  }
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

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
  if (!folded) m.intRangeFolds.clear();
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
  if (!folded) m.intRangeFolds.clear();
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
  auto ex = validatedExecutor(Limits{4'000'000'000ull, 100'000, std::nullopt}, nullptr, m);
  if (!ex) {
    state.SkipWithError(ex.error().message.c_str());
    return;
  }
  TransientViewArena* views = arena ? &(*ex)->transientViews() : nullptr;
  uint64_t total = 0;
  for (auto _ : state) {
    auto r = (*ex)->executeFunction(0, {tavrine::value::Value::integer(1'000)}, views);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->payload());
    total += vm::lastRunInstructionCount();
  }
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
void BM_ViewRenderUnpreparedNoArena(benchmark::State& state) { renderButtons(state, false, false); }
BENCHMARK(BM_ViewRenderUnpreparedNoArena);
void BM_ViewRenderPreparedNoArena(benchmark::State& state) { renderButtons(state, true, false); }
BENCHMARK(BM_ViewRenderPreparedNoArena);
void BM_ViewRenderPreparedWithArena(benchmark::State& state) { renderButtons(state, true, true); }
BENCHMARK(BM_ViewRenderPreparedWithArena);

}  // namespace
