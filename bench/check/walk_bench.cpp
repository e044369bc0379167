// The tree walk's call path: a constant computing `fib 25` whose function
// holds a `match`, so the session bytecode leaves it to the walk.
// bench/eval/fib_vs_python.sh runs it beside python3 on the same recursion.
#include <benchmark/benchmark.h>

#include "check/eval/eval_fixture.h"

namespace tavrine::check::testing {
namespace {

constexpr const char* kWalkedFib =
    "def size [n]\n  if (< n 2)\n    Ok n\n    Error n\n"
    "def fib [n]\n  match (size n)\n    Ok v\n      v\n    Error v\n      + (fib (- v 1)) (fib (- v 2))\n"
    "fib 25\n";

void BM_WalkedFib25(benchmark::State& state) {
  EvalFixture fixture(kWalkedFib);
  for (auto _ : state) {
    EvalResult r = fixture.run();
    if (!r.ok()) {
      state.SkipWithError(r.diagnostic->message.c_str());
      break;
    }
    benchmark::DoNotOptimize(r.value);
  }
}
BENCHMARK(BM_WalkedFib25)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::check::testing
