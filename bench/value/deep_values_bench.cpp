// Display and JSON of a vector nested 200,000 deep (what `exec` prints for
// an entry that wraps its result that many times): the goal is linear, well
// under 100 ms.
#include <benchmark/benchmark.h>

#include "value/display.h"
#include "value/plain.h"
#include "value/public_values.h"

namespace tavrine::value {
namespace {

Value deepVector(int depth) {
  Value v = makeList({});
  for (int i = 0; i < depth; ++i) v = makeList({v});
  return v;
}

void BM_DisplayDeepVector(benchmark::State& state) {
  const Value v = deepVector(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Display(v));
}
BENCHMARK(BM_DisplayDeepVector)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_JsonStringifyDeepVector(benchmark::State& state) {
  const Value v = deepVector(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(jsonStringify(v));
}
BENCHMARK(BM_JsonStringifyDeepVector)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// What `exec` prints: the public form, indented, written straight from the
// register.
void BM_PublicJsonIndentedDeepVector(benchmark::State& state) {
  const Value v = deepVector(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    json::Writer w;
    writePublicTextJson(w, v);
    benchmark::DoNotOptimize(w.finish());
  }
}
BENCHMARK(BM_PublicJsonIndentedDeepVector)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::value
