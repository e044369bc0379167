// The checking road on programs whose shape makes the work: a chain of
// functions each wrapping the previous one's result in a vector (goal:
// linear in the chain, 200 functions under 1 s), chains and rings of
// functions without types (8,192 under 1 s and 200 MB), modules full of
// unknown names (linear) and the rule-macro splice bomb (goal: its
// diagnostic under 1 s and 500 MB). "peak_rss_mb" is the
// process's peak so far: run one benchmark at a time (--benchmark_filter)
// to read it for that one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <map>
#include <string>

#include "check/session/module_graph.h"
#include "phase0/structural_programs.h"

namespace {

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void checkOnce(benchmark::State& state, const std::string& text) {
  const std::map<std::string, std::string> files{{"main.tvn", text}};
  size_t diagnostics = 0;
  for (auto _ : state) {
    auto built = tavrine::check::newSessionFilesWithArguments("main.tvn", files, false, {});
    diagnostics = built.diagnostics.size();
    benchmark::DoNotOptimize(built.session);
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.counters["peak_rss_mb"] = peakMegabytes();
}

void BM_CheckVectorChain(benchmark::State& state) {
  checkOnce(state, tavrine::phase0::structural::functionChain(static_cast<int>(state.range(0)), false));
}
BENCHMARK(BM_CheckVectorChain)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The same chain checked in call order: past 100 levels it ends at the
// bound on how deeply types nest.
void BM_CheckVectorChainInCallOrder(benchmark::State& state) {
  checkOnce(state, tavrine::phase0::structural::paddedFunctionChain(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CheckVectorChainInCallOrder)->Arg(100)->Arg(200)->Arg(300)->Unit(benchmark::kMillisecond);

// Functions without types, each called with an Int from the one before
// (goal: linear, 8,192 under 1 s and 200 MB), and the same number in a ring.
void BM_CheckUnannotatedChain(benchmark::State& state) {
  checkOnce(state, tavrine::phase0::structural::unannotatedChain(static_cast<int>(state.range(0)), false));
}
BENCHMARK(BM_CheckUnannotatedChain)->Arg(1024)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);

void BM_CheckUnannotatedRing(benchmark::State& state) {
  checkOnce(state, tavrine::phase0::structural::unannotatedRing(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CheckUnannotatedRing)->Arg(1024)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);

// A module of functions each naming an unknown name (goal: linear, with
// the suggestions searched through one index of the module's names).
void BM_CheckUnknownNames(benchmark::State& state) {
  checkOnce(state, tavrine::phase0::structural::unknownNames(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_CheckUnknownNames)->Arg(1000)->Arg(8000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_CheckSpliceBomb(benchmark::State& state) {
  checkOnce(state, tavrine::phase0::structural::ruleDoubling(24));
}
BENCHMARK(BM_CheckSpliceBomb)->Unit(benchmark::kMillisecond);

void BM_CheckDoublingChain(benchmark::State& state) {
  checkOnce(state, tavrine::phase0::structural::functionChain(static_cast<int>(state.range(0)), true));
}
BENCHMARK(BM_CheckDoublingChain)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond);

}  // namespace
