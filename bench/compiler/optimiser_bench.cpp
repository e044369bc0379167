// The optimiser's own cost per instruction on large functions, and what it
// saves: instructions executed per run of a program with every pass and
// with none.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "bytecode/vm/executor.h"
#include "compiler/optimiser/pipeline.h"
#include "compiler/optimiser/random_functions.h"

namespace {

using namespace tavrine;
using namespace tavrine::compiler;
using bytecode::Constant;
using bytecode::Instruction;
using enum bytecode::Opcode;

bytecode::Module optimised(const testing::generatedProgram& p, const OptimiserPasses& passes) {
  bytecode::Module m = p.module;
  registerCompactionScratch registers;
  functionPruneScratch prune;
  typedFlowScratch flow;
  for (size_t i = 0; i < m.Functions.size(); ++i)
    m.Functions[i] = lowerTypedFunctionIR(m.Constants, int32_t(i), registers, prune, flow,
                                          {std::move(m.Functions[i]), p.kinds[i]}, passes);
  return m;
}

// One compilation's pipeline over every function of a generated program
// whose entry holds `statements` statements; "instr/s" counts the
// instructions handed to the pipeline.
void BM_PipelineOnLargeFunctions(benchmark::State& state) {
  testing::generatorOptions options{2, int(state.range(0)), state.range(1) != 0, 170};
  testing::generatedProgram program = testing::programGenerator(11, options).generate();
  uint64_t perCompilation = 0;
  for (const bytecode::Function& f : program.module.Functions) perCompilation += f.Code.size();
  uint64_t instructions = 0;
  for (auto _ : state) {
    bytecode::Module m = optimised(program, OptimiserPasses{});
    benchmark::DoNotOptimize(m.Functions.data());
    instructions += perCompilation;
  }
  state.counters["instructions"] = double(perCompilation);
  state.counters["instr/s"] = benchmark::Counter(double(instructions), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PipelineOnLargeFunctions)
    ->ArgNames({"statements", "branches"})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Args({2000, 0})
    ->Args({2000, 1});

// Runs the entry function again and again; "executed" is the machine's
// instruction count of one run.
void runProgram(benchmark::State& state, const bytecode::Module& m) {
  auto ex = bytecode::validatedExecutor(bytecode::Limits{4'000'000'000ull, 100'000, std::nullopt}, nullptr, m);
  if (!ex) {
    state.SkipWithError(ex.error().message.c_str());
    return;
  }
  uint64_t executed = 0;
  for (auto _ : state) {
    auto r = (*ex)->Execute();
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->payload());
    executed = (*ex)->lastRunReport().Instructions;
  }
  state.counters["executed"] = double(executed);
}

// Generated programs that run to a value through at least 150
// instructions, and a sum by self tail calls as
// the lowering writes it: loop(n, acc, x) = n <= 0 ? acc : loop(n - 1, x, (acc + x) rem 1000003).
std::vector<testing::generatedProgram> programs() {
  std::vector<testing::generatedProgram> out;
  for (uint64_t seed = 1; out.size() < 4; ++seed) {
    testing::generatedProgram p = testing::programGenerator(seed, {3, 60, true, 170}).generate();
    auto ex = bytecode::validatedExecutor({}, nullptr, p.module);
    if (ex && (*ex)->Execute() && (*ex)->lastRunReport().Instructions >= 150) out.push_back(std::move(p));
  }
  testing::generatedProgram loop;
  loop.module.Constants = {Constant::integer(100000), Constant::integer(1), Constant::integer(2), Constant::integer(0),
                           Constant::integer(1000003)};
  bytecode::Function entry;
  entry.Name = "$entry";
  entry.Registers = 4;
  entry.Code = {Instruction{LOAD_CONST, 0, 0, 0, 0}, Instruction{LOAD_CONST, 1, 0, 0, 1},
                Instruction{LOAD_CONST, 2, 0, 0, 2}, Instruction{CALL_DIRECT, 3, 0, 3, 1}, Instruction{RETURN, 3}};
  bytecode::Function body;
  body.Name = "loop";
  body.Parameters = 3;
  body.Registers = 11;
  body.Code = {Instruction{LOAD_CONST, 3, 0, 0, 3},      Instruction{LESS_EQUAL_INT, 4, 0, 3},
               Instruction{JUMP_FALSE, 4, 0, 0, 4},      Instruction{RETURN, 1},
               Instruction{INT_BINARY_CONST, 5, 0, 1, 1}, Instruction{ADD_INT, 6, 1, 2},
               Instruction{INT_BINARY_CONST, 7, 6, 4, 4}, Instruction{MOVE, 8, 5},
               Instruction{MOVE, 9, 2},                  Instruction{MOVE, 10, 7},
               Instruction{TAIL_CALL_DIRECT, 8, 3, 0, 1}};
  loop.module.Functions = {entry, body};
  loop.kinds = {std::vector<valueKind>(4, valueKind::Int), std::vector<valueKind>(11, valueKind::Int)};
  loop.kinds[1][4] = valueKind::Bool;
  out.push_back(std::move(loop));
  return out;
}

void BM_ProgramRuns(benchmark::State& state) {
  static const std::vector<testing::generatedProgram> all = programs();
  const testing::generatedProgram& p = all[size_t(state.range(0))];
  runProgram(state, optimised(p, state.range(1) ? OptimiserPasses{} : OptimiserPasses::none()));
}
BENCHMARK(BM_ProgramRuns)->ArgNames({"program", "optimised"})->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}});

}  // namespace
