// Throughput of the shortcuts that stop at poll points: the direct closure
// call, the MOVE batch and the constant-returning callee, each run with a
// cancellation signal (never raised) so the poll points are live.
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

void runWithSignal(benchmark::State& state, const Module& m) { runModule(state, m, benchLimits(true)); }

// i below 1,000,000 around `body`, which runs at indexes 4 and up with r0
// the sum, r1 the counter, r2 the bound and r3 the step.
Module countedLoop(std::vector<Instruction> body, std::vector<Fn> callees, uint16_t registers) {
  std::vector<Instruction> code = {I(LOAD_CONST, 0, 0, 0, 0), I(LOAD_CONST, 1, 0, 0, 0), I(LOAD_CONST, 2, 0, 0, 2),
                                   I(LOAD_CONST, 3, 0, 0, 1)};
  int32_t exit = static_cast<int32_t>(code.size() + body.size() + 3);
  code.push_back(I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, exit));
  code.insert(code.end(), body.begin(), body.end());
  code.push_back(I(ADD_INT, 1, 1, 3));
  code.push_back(I(JUMP, 0, 0, 0, 4));
  code.push_back(I(RETURN, 0));
  std::vector<Fn> fns = {{std::move(code), registers}};
  fns.insert(fns.end(), callees.begin(), callees.end());
  return assemble({Constant::integer(0), Constant::integer(1), Constant::integer(1'000'000)}, std::move(fns));
}

// A closure of one capture made and called at once in every round.
void BM_DirectClosureCallWithSignal(benchmark::State& state) {
  Module m = countedLoop({I(MAKE_CLOSURE, 4, 3, 1, 1), I(CALL, 4, 4, 0, 0), I(ADD_INT, 0, 0, 4)},
                         {{{I(LOAD_CAPTURE, 0, 0, 0, 0), I(RETURN, 0)}, 1}}, 5);
  runWithSignal(state, m);
}
BENCHMARK(BM_DirectClosureCallWithSignal);

// Six MOVEs in a row in every round.
void BM_MoveRunsWithSignal(benchmark::State& state) {
  Module m = countedLoop({I(MOVE, 4, 3), I(MOVE, 5, 4), I(MOVE, 6, 5), I(MOVE, 4, 6), I(MOVE, 5, 4), I(MOVE, 6, 5),
                          I(ADD_INT, 0, 0, 6)},
                         {}, 7);
  runWithSignal(state, m);
}
BENCHMARK(BM_MoveRunsWithSignal);

// A callee that only returns a constant, called directly in every round.
void BM_ConstantCalleeWithSignal(benchmark::State& state) {
  Module m = countedLoop({I(CALL_DIRECT, 4, 0, 0, 1), I(ADD_INT, 0, 0, 4)}, {{{I(LOAD_CONST, 0, 0, 0, 1), I(RETURN, 0)}, 1}},
                         5);
  runWithSignal(state, m);
}
BENCHMARK(BM_ConstantCalleeWithSignal);

}  // namespace
