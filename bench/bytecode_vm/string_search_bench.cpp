// Searching texts for parts in STRING_SPLIT and STRING_CONTAINS: a short
// separator, and a long one that nearly matches everywhere (the input a
// direct search would spend quadratic time on). Reports text bytes per
// second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "value/plain.h"

namespace {

using namespace tavrine::bytecode;
using enum Opcode;

// f0(text, part) = op(text, part), prepared.
Module searchModule(Opcode op) {
  Module m;
  Function f;
  f.Name = "search";
  f.Registers = 3;
  f.Parameters = 2;
  f.SourcePath = "bench.tvn";
  f.Code = {Instruction{op, 2, 0, 1, 0}, Instruction{Opcode::RETURN, 2, 0, 0, 0}};
  m.Functions.push_back(std::move(f));
  return vm::Prepare(std::move(m));
}

void runSearch(benchmark::State& state, Opcode op, std::string text, std::string part) {
  auto ex = validatedExecutor({}, nullptr, searchModule(op));
  if (!ex) {
    state.SkipWithError(ex.error().message.c_str());
    return;
  }
  tavrine::value::Value t = tavrine::value::makeString(text), p = tavrine::value::makeString(part);
  for (auto _ : state) {
    auto r = (*ex)->executeFunction(0, {t, p});
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r->payload());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// 1 MiB of "field," split by ",".
void BM_SplitShortSeparator(benchmark::State& state) {
  std::string text;
  while (text.size() < (1 << 20)) text += "field,";
  runSearch(state, STRING_SPLIT, std::move(text), ",");
}
BENCHMARK(BM_SplitShortSeparator);

// 1 MiB of "a" split by 4,096 "a"s and a "b": no occurrence.
void BM_SplitLongNearMatch(benchmark::State& state) {
  runSearch(state, STRING_SPLIT, std::string(1 << 20, 'a'), std::string(4096, 'a') + "b");
}
BENCHMARK(BM_SplitLongNearMatch);

void BM_ContainsLongNearMatch(benchmark::State& state) {
  runSearch(state, STRING_CONTAINS, std::string(1 << 20, 'a'), std::string(4096, 'a') + "b");
}
BENCHMARK(BM_ContainsLongNearMatch);

}  // namespace
