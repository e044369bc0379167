// The in-place forms: a concatenation whose destination is its first
// operand, and a closure MAP over Int storage writing over its input.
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


// s = "" then 10,000 times s = s + str(i) + ",": the destination is the
// first register of the three-operand window.
void BM_ConcatIntoItsFirstOperand(benchmark::State& state) {
  Module m = assemble({Constant::string(""), Constant::integer(0), Constant::integer(1), Constant::integer(10'000),
                       Constant::string(",")},
                      {{{I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 3, 0, 0, 1), I(LOAD_CONST, 4, 0, 0, 3),
                         I(LOAD_CONST, 2, 0, 0, 4), I(INT_COMPARE_JUMP_FALSE, 3, 4, 6, 9), I(STRINGIFY, 1, 3),
                         I(CONCAT_STRING, 0, 0, 0, 3), I(INT_BINARY_CONST, 3, 3, 0, 2), I(JUMP, 0, 0, 0, 4),
                         I(RETURN, 0)},
                        5}});
  runModule(state, m);
}
BENCHMARK(BM_ConcatIntoItsFirstOperand);

// range(0, 100,000) |> map(x + k) with k captured: the callback runs in
// frames and its results overwrite the range's own storage.
void BM_ClosureMapOverInts(benchmark::State& state) {
  Module m = assemble({Constant::integer(0), Constant::integer(100'000), Constant::integer(7)},
                      {{{I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(RANGE, 3, 1, 2),
                         I(LOAD_CONST, 4, 0, 0, 2), I(MAKE_CLOSURE, 5, 4, 1, 1), I(MAP, 3, 5, 3), I(LENGTH, 0, 3),
                         I(RETURN, 0)},
                        6},
                       {{I(LOAD_CAPTURE, 1, 0, 0, 0), I(ADD_INT, 0, 0, 1), I(RETURN, 0)}, 2, 1}});
  runModule(state, m);
}
BENCHMARK(BM_ClosureMapOverInts);

}  // namespace
