// A constant computing fib 25 through the whole checking road (CheckFiles:
// reading, registration, the constant's evaluation): once with the function
// on the session bytecode, once walked (a `match` keeps the bytecode
// compiler away). bench/eval/fib_vs_python.py runs both beside python3.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "check/session/check_files.h"

namespace {

// The second constant fails unless the first is right, so a wrong result
// shows as a diagnostic instead of a fast time.
const std::string kProgram =
    "def fib [n: Int] -> Int\n"
    "  if (< n 2)\n"
    "    n\n"
    "    + (fib (- n 1)) (fib (- n 2))\n"
    "const answer (fib 25)\n"
    "const checked\n"
    "  if (= answer 75025)\n"
    "    answer\n"
    "    int \"wrong answer\"\n";

// The same recursion with a size test returning a Result, taken apart by
// `match`; the walk runs both functions.
const std::string kWalkedProgram =
    "def size [n: Int]\n"
    "  if (< n 2)\n"
    "    Ok n\n"
    "    Error n\n"
    "def fib [n: Int] -> Int\n"
    "  match (size n)\n"
    "    Ok v\n"
    "      v\n"
    "    Error v\n"
    "      + (fib (- v 1)) (fib (- v 2))\n"
    "const answer (fib 25)\n"
    "const checked\n"
    "  if (= answer 75025)\n"
    "    answer\n"
    "    int \"wrong answer\"\n";

void checkRepeatedly(benchmark::State& state, const std::string& program) {
  const std::map<std::string, std::string> files = {{"main.tvn", program}};
  for (auto _ : state) {
    std::vector<tavrine::phase0::Diagnostic> diagnostics = tavrine::check::CheckFiles("main.tvn", files, false, {});
    if (!diagnostics.empty()) {
      state.SkipWithError(diagnostics.front().Error().c_str());
      break;
    }
    benchmark::DoNotOptimize(diagnostics);
  }
}

void CompiledFib25(benchmark::State& state) { checkRepeatedly(state, kProgram); }
void WalkedFib25(benchmark::State& state) { checkRepeatedly(state, kWalkedProgram); }
BENCHMARK(CompiledFib25)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkedFib25)->Unit(benchmark::kMillisecond);

// The same road around a constant that costs nothing: what a check of a
// one-line program spends before and after any evaluation (the standard
// modules, registration, the checks).
void SessionOfAConstant(benchmark::State& state) {
  checkRepeatedly(state, "const answer 75025\n");
}
BENCHMARK(SessionOfAConstant)->Unit(benchmark::kMicrosecond);

}  // namespace
