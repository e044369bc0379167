// The in-place forms: a concatenation whose destination is its first
// operand, and a closure MAP over Int storage writing over its input.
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

Module assemble(std::vector<Constant> constants, std::vector<Fn> fns) {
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
  return vm::Prepare(std::move(m));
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
