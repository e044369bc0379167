// The frameless integer collection kernels called directly on a 10,000
// element Int vector, and the same operations with their callbacks in
// frames for comparison. Each case reports elements per second ("elem/s")
// and the plain instructions it stands for per second ("instr/s").
#include <benchmark/benchmark.h>

#include "bench_modules.h"

#include <string>
#include <vector>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/int_collection_kernels.h"
#include "bytecode/vm/prepare.h"
#include "value/collection.h"
#include "value/plain.h"
#include "value/vectors.h"

namespace {

using namespace tavrine;
using namespace tavrine::bytecode;
using namespace tavrine::bytecode::bench;
using enum Opcode;

// Each case builds a small module whose function 0 loads its callbacks and runs a collection
// instruction over the integers 0 to 9,999, then measures it by one of two routes. The kernel
// route fills the registers by hand, as the entry's loads would have left them, and calls the
// kernel at the instruction's index; the frame route lets an executor run function 0 whole. The
// module builders and the kernel callers share one register and index layout, so they must change
// together.
constexpr int64_t kElements = 10'000;


std::vector<int64_t> inputValues() {
  std::vector<int64_t> xs(kElements);
  for (int64_t i = 0; i < kElements; ++i) xs[i] = i;
  return xs;
}

// Entry: r1 callback 1, r2 callback 2, r3 constant 0 (the initial value),
// then the collection instruction at index 3 over r0, and what follows.
Fn entry(std::vector<Instruction> collection) {
  // Both callbacks are loaded whatever the collection uses, so a module needs functions 1 and 2
  // even if one is a filler returning its argument, and its constant 0 must be Int 0.
  std::vector<Instruction> code = {I(LOAD_FUNCTION, 1, 0, 0, 1), I(LOAD_FUNCTION, 2, 0, 0, 2),
                                   I(LOAD_CONST, 3, 0, 0, 0)};
  code.insert(code.end(), collection.begin(), collection.end());
  return Fn{std::move(code), 8, 1};
}

void report(benchmark::State& state, uint64_t instructions) {
  // kIsRate divides by elapsed time, so both counters take totals over the whole run: 100
  // iterations give 1,000,000 elements.
  state.counters["elem/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kElements),
                                                benchmark::Counter::kIsRate);
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
}

void runKernel(benchmark::State& state, const Module& m) {
  // The kind promises that no element is negative, which holds for 0 to 9,999; inputs with
  // negative values would need another kind.
  value::Value input = value::makeIntVector(inputValues(), value::ObjectKind::NonnegativeIntVector);
  auto view = value::collectionFromRegister(input);
  const Instruction& in = m.Functions[0].Code[3];
  uint64_t total = 0;
  for (auto _ : state) {
    // A fused call leaves its result in a register, so each iteration starts from freshly filled
    // registers.
    std::vector<value::Value> r(8);
    r[0] = input;
    r[1] = value::Value::function(1);
    r[2] = value::Value::function(2);
    r[3] = value::Value::integer(0);
    // Three loads and the collection instruction count as already run; the same 4 comes off the
    // total below, leaving what the kernel added.
    uint64_t count = 4;
    vm::IntCollectionCall call;
    call.module = &m;
    call.op = in.Op;
    call.input = &*view;
    // REDUCE takes its callback from r2 and its initial value from r3, while MAP and FILTER take
    // theirs from r1, as the modules encode them.
    call.callee = in.Op == REDUCE ? 2 : 1;
    call.initial = r[3];
    call.at = 3;
    call.registers = r.data();
    call.count = &count;
    call.maxInstructions = call.budgetEnd = 4'000'000'000ull;
    call.belowDepthLimit = true;
    vm::IntKernelOutcome o = vm::tryFramelessIntCollection(call);
    if (o.status == vm::IntKernelStatus::Declined || o.status == vm::IntKernelStatus::Failed) {
      state.SkipWithError(o.status == vm::IntKernelStatus::Declined ? "declined" : o.failure.message.c_str());
      return;
    }
    benchmark::DoNotOptimize(o.value);
    total += count - 4;
  }
  report(state, total);
}

// The same entry through the executor: the callbacks in frames.
void runFrames(benchmark::State& state, const Module& m) {
  auto ex = validatedExecutor(Limits{4'000'000'000ull, 100'000, std::nullopt}, nullptr, m);
  if (!ex) {
    state.SkipWithError(ex.error().message.c_str());
    return;
  }
  std::vector<value::Value> items;
  for (int64_t x : inputValues()) items.push_back(value::Value::integer(x));
  value::Value input = value::makeList(std::move(items));
  uint64_t total = 0;
  for (auto _ : state) {
    auto r = (*ex)->executeFunction(0, {input});
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->payload());
    // For an entry with one collection instruction, 5 is the three loads, that instruction and the
    // RETURN, which the kernel route never reaches.
    total += (*ex)->lastRunReport().Instructions - 5;
  }
  report(state, total);
}

Module singleReturnMap() {
  // Computes x + 1, so 9,999 becomes 10,000. Function 2 is only the filler that entry loads.
  return assemble({Constant::integer(0), Constant::integer(1)},
                  {entry({I(MAP, 4, 1, 0), I(RETURN, 4)}), {{I(INT_RETURN, 0, 0, 0, 1)}, 1, 1}, {{I(RETURN, 0)}, 1, 1}});
}
Module addReduce() {
  // The immediate -1 makes INT_RETURN add its second register instead of a constant: accumulator
  // plus element, 49,995,000 over the whole input.
  return assemble({Constant::integer(0)}, {entry({I(REDUCE, 4, 2, 3, 0), I(RETURN, 4)}),
                                           {{I(RETURN, 0)}, 1, 1},
                                           {{I(INT_RETURN, 0, 1, 0, -1)}, 2, 2}});
}
Module remainderFilter() {
  // Keeps the multiples of 7 from 0 to 9,996, which is 1,429 elements.
  return assemble({Constant::integer(0), Constant::integer(7)},
                  {entry({I(FILTER, 4, 1, 0), I(RETURN, 4)}), {{I(INT_RETURN, 0, 0, 9, 1)}, 1, 1}, {{I(RETURN, 0)}, 1, 1}});
}
// (x*x + 3x + 1) mod 1000003.
Module quadraticMap() {
  // The square goes to r1 first because the next step overwrites x in r0 with 3x. For x = 9,999
  // the sum is 100,009,999 and the remainder 9,699.
  return assemble({Constant::integer(0), Constant::integer(3), Constant::integer(1), Constant::integer(1000003)},
                  {entry({I(MAP, 4, 1, 0), I(RETURN, 4)}),
                   {{I(MULTIPLY_INT, 1, 0, 0), I(INT_BINARY_CONST, 0, 0, 2, 1), I(ADD_INT, 0, 1, 0),
                     I(INT_BINARY_CONST, 0, 0, 0, 2), I(INT_RETURN, 0, 0, 4, 3)},
                    2, 1},
                   {{I(RETURN, 0)}, 1, 1}});
}
// 3x + x, then + 5: proven, so unchecked.
Module uncheckedMap() {
  // The work is done in r1 because x is still needed in r0 for the addition; x = 9,999 gives
  // 39,996, then 40,001.
  return assemble({Constant::integer(0), Constant::integer(3), Constant::integer(5)},
                  {entry({I(MAP, 4, 1, 0), I(RETURN, 4)}),
                   {{I(INT_BINARY_CONST, 1, 0, 2, 1), I(ADD_INT, 1, 1, 0), I(INT_RETURN, 1, 0, 0, 2)}, 2, 1},
                   {{I(RETURN, 0)}, 1, 1}});
}
// x*x div 3 then + 5: a division, so checked.
Module checkedMap() {
  // DIVIDE_INT reads both operands from registers, so the 3 is loaded into r2 and the callback
  // needs three registers. For x = 5: 25, then 8, then 13.
  return assemble({Constant::integer(0), Constant::integer(3), Constant::integer(5)},
                  {entry({I(MAP, 4, 1, 0), I(RETURN, 4)}),
                   {{I(MULTIPLY_INT, 1, 0, 0), I(LOAD_CONST, 2, 0, 0, 1), I(DIVIDE_INT, 1, 1, 2),
                     I(INT_RETURN, 1, 0, 0, 2)},
                    3, 1},
                   {{I(RETURN, 0)}, 1, 1}});
}
// (x + 1) mod 3 = 0 with a remainder predicate: straight-line.
Module straightLineFilter() {
  // The sum is kept in r1 and only decides the test; the kept elements are the original x: 2, 5
  // and so on up to 9,998, 3,333 in all.
  return assemble({Constant::integer(0), Constant::integer(1), Constant::integer(3)},
                  {entry({I(FILTER, 4, 1, 0), I(RETURN, 4)}),
                   {{I(INT_BINARY_CONST, 1, 0, 0, 1), I(INT_RETURN, 1, 0, 9, 2)}, 2, 1},
                   {{I(RETURN, 0)}, 1, 1}});
}
// filter(x mod 7 = 0) then reduce(+), fused.
Module fusedFilterReduce() {
  // REDUCE names r4, the FILTER's destination, as its input, which links the two steps. The result
  // in r5 is 7,142,142.
  return assemble({Constant::integer(0), Constant::integer(7)},
                  {entry({I(FILTER, 4, 1, 0), I(REDUCE, 5, 2, 3, 4), I(RETURN, 5)}),
                   {{I(INT_RETURN, 0, 0, 9, 1)}, 1, 1},
                   {{I(INT_RETURN, 0, 1, 0, -1)}, 2, 2}});
}
// map(quadratic) then filter(y mod 7 = 0) then reduce(+), fused; the
// quadratic callback is function 3.
Module fusedMapFilterReduce() {
  // The extra load takes index 3 and moves MAP to 4. FILTER reads and writes r4, so REDUCE sees
  // only the filtered values.
  Fn e = entry({I(LOAD_FUNCTION, 6, 0, 0, 3), I(MAP, 4, 6, 0), I(FILTER, 4, 1, 4), I(REDUCE, 5, 2, 3, 4),
                I(RETURN, 5)});
  // The 7 takes constant index 1, so the quadratic callback's constant indexes are one higher than
  // in quadraticMap.
  return assemble({Constant::integer(0), Constant::integer(7), Constant::integer(3), Constant::integer(1),
                   Constant::integer(1000003)},
                  {e,
                   {{I(INT_RETURN, 0, 0, 9, 1)}, 1, 1},
                   {{I(INT_RETURN, 0, 1, 0, -1)}, 2, 2},
                   {{I(MULTIPLY_INT, 1, 0, 0), I(INT_BINARY_CONST, 0, 0, 2, 2), I(ADD_INT, 0, 1, 0),
                     I(INT_BINARY_CONST, 0, 0, 0, 3), I(INT_RETURN, 0, 0, 4, 4)},
                    2, 1}});
}

// The map-filter-reduce entry has its MAP at 4, after the extra load; the
// kernel call mirrors that.
void runFusedMapKernel(benchmark::State& state, const Module& m) {
  value::Value input = value::makeIntVector(inputValues(), value::ObjectKind::NonnegativeIntVector);
  auto view = value::collectionFromRegister(input);
  uint64_t total = 0;
  for (auto _ : state) {
    std::vector<value::Value> r(8);
    r[0] = input;
    r[1] = value::Value::function(1);
    r[2] = value::Value::function(2);
    r[3] = value::Value::integer(0);
    r[6] = value::Value::function(3);
    // Four loads and the MAP, one more than in runKernel because of the load into r6.
    uint64_t count = 5;
    vm::IntCollectionCall call;
    call.module = &m;
    call.op = MAP;
    call.input = &*view;
    call.callee = 3;
    call.at = 4;
    call.registers = r.data();
    call.count = &count;
    call.maxInstructions = call.budgetEnd = 4'000'000'000ull;
    call.belowDepthLimit = true;
    // Only Fused will do here: any other status means the chain did not run as one, and the rate
    // would describe different work.
    if (vm::tryFramelessIntCollection(call).status != vm::IntKernelStatus::Fused) {
      state.SkipWithError("not fused");
      return;
    }
    benchmark::DoNotOptimize(r[5]);
    total += count - 5;
  }
  report(state, total);
}

// Each use registers a kernel case and a frame case on the same builder. The module is built
// before the timed loop, and the temporary lives until the runner returns, which the runner's
// references into it need.
#define KERNEL_CASE(name, module)                                                    \
  void BM_Kernel##name(benchmark::State& state) { runKernel(state, module()); }     \
  BENCHMARK(BM_Kernel##name);                                                        \
  void BM_Frames##name(benchmark::State& state) { runFrames(state, module()); }     \
  BENCHMARK(BM_Frames##name);

KERNEL_CASE(SingleReturnMap, singleReturnMap)
KERNEL_CASE(TypedAddReduce, addReduce)
KERNEL_CASE(NonnegativeRemainderFilter, remainderFilter)
KERNEL_CASE(QuadraticMap, quadraticMap)
KERNEL_CASE(UncheckedRawMap, uncheckedMap)
KERNEL_CASE(CheckedRawMap, checkedMap)
KERNEL_CASE(StraightLineFilter, straightLineFilter)
KERNEL_CASE(FusedFilterReduce, fusedFilterReduce)

void BM_KernelFusedMapFilterReduce(benchmark::State& state) { runFusedMapKernel(state, fusedMapFilterReduce()); }
// Written out by hand because runKernel reads the opcode at index 3, where this entry has its
// extra LOAD_FUNCTION.
BENCHMARK(BM_KernelFusedMapFilterReduce);
void BM_FramesFusedMapFilterReduce(benchmark::State& state) { runFrames(state, fusedMapFilterReduce()); }
BENCHMARK(BM_FramesFusedMapFilterReduce);

}  // namespace
