// Display and JSON of a vector nested 200,000 deep (what `exec` prints for
// an entry that wraps its result that many times): the goal is linear, well
// under 100 ms. `tavrine exec` of such a module, end to end:
//   tavrine exec deep.tvnc >/dev/null   (0.26 s and 103 MB before streaming,
//                                        0.11 s and 42 MB after; the run alone 0.07 s)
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

// The same text as `exec` writes it: streamed in chunks into a sink (here
// one that drops them), never held whole.
void BM_PublicJsonStreamedDeepVector(benchmark::State& state) {
  struct Dropped final : json::Sink {
    size_t bytes = 0;
    Result<void> write(std::string_view text) override {
      bytes += text.size();
      return {};
    }
  };
  const Value v = deepVector(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Dropped sink;
    json::Writer w(json::WriterOptions{}, sink, 256 * 1024);
    writePublicTextJson(w, v);
    benchmark::DoNotOptimize(w.close());
    benchmark::DoNotOptimize(sink.bytes);
  }
}
BENCHMARK(BM_PublicJsonStreamedDeepVector)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::value
