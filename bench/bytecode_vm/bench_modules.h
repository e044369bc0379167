// Modules assembled in memory for the machine's benchmarks, and the loop
// that runs one and reports instructions per second ("instr/s").
#pragma once

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "support/cancel.h"

namespace tavrine::bytecode::bench {

inline Instruction I(Opcode op, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, int32_t imm = 0) {
  return {op, a, b, c, imm};
}

struct Fn {
  std::vector<Instruction> code;
  uint16_t registers;
  uint16_t parameters = 0;
};

// Functions named f0, f1, … in bench.tvn; prepared unless asked otherwise.
inline Module assemble(std::vector<Constant> constants, std::vector<Fn> fns, bool prepared = true) {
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

// Room for billions of instructions. A live cancellation signal makes the
// loop poll, as a server request's run does.
inline Limits benchLimits(bool withSignal = false) {
  Limits limits{4'000'000'000ull, 100'000, std::nullopt};
  if (withSignal) limits.Cancelled = Cancellation();
  return limits;
}

// Runs `once(executor)` every iteration and reports the instructions counted.
template <class Once>
void countInstructions(benchmark::State& state, const Module& m, const Limits& limits, Once once) {
  auto ex = validatedExecutor(limits, nullptr, m);
  if (!ex) {
    state.SkipWithError(ex.error().message.c_str());
    return;
  }
  uint64_t total = 0;
  for (auto _ : state) {
    auto r = once(**ex);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->payload());
    total += (*ex)->lastRunReport().Instructions;
  }
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}

// The entry function, run again and again.
inline void runModule(benchmark::State& state, const Module& m, const Limits& limits = benchLimits()) {
  countInstructions(state, m, limits, [](Executor& ex) { return ex.Execute(); });
}

}  // namespace tavrine::bytecode::bench
