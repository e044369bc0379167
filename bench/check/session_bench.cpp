// A warm checking-session build of the generated program of 20 modules and
// about 10,000 lines: the standard modules are parsed once per process, the
// program's own modules anew on every build, as the language server does on
// every edit. bench/language/generate_project.py writes the program; point
// TAVRINE_LANGUAGE_PROJECT at its "tavrine" directory:
//
//   bench/language/generate_project.py /tmp/project
//   TAVRINE_LANGUAGE_PROJECT=/tmp/project/tavrine build/bench/check_bench
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "generated_project.h"
#include "check/session/check_files.h"
#include "check/session/module_graph.h"

namespace {

using Files = std::map<std::string, std::string>;

const Files* project() { return tavrine::bench::generatedProject(); }

// The whole program as `check` builds it: its application required.
void BM_CheckFiles(benchmark::State& state) {
  NEED_PROJECT(state);
  auto first = tavrine::check::CheckFiles("main.tvn", *project(), true, {});
  if (!first.empty()) {
    state.SkipWithError(first.front().Error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tavrine::check::CheckFiles("main.tvn", *project(), true, {}));
}
BENCHMARK(BM_CheckFiles)->Unit(benchmark::kMillisecond);

// The twenty modules without the entry's application: loading, the four
// declaration passes and the static checks.
void BM_SessionOfTheModules(benchmark::State& state) {
  NEED_PROJECT(state);
  auto first = tavrine::check::newSessionFilesWithArguments("m19.tvn", *project(), false, {});
  if (!first.session) {
    state.SkipWithError(first.diagnostics.front().Error().c_str());
    return;
  }
  for (auto _ : state) {
    auto built = tavrine::check::newSessionFilesWithArguments("m19.tvn", *project(), false, {});
    benchmark::DoNotOptimize(built.session.get());
  }
}
BENCHMARK(BM_SessionOfTheModules)->Unit(benchmark::kMillisecond);

// Loading alone: the program's modules read, split and link-checked, the
// part of a session build that comes before its construction.
void BM_LoadModuleGraph(benchmark::State& state) {
  NEED_PROJECT(state);
  for (auto _ : state) {
    auto graph = tavrine::check::loadModuleGraph("main.tvn", *project());
    if (!graph) {
      state.SkipWithError(graph.error().front().Error().c_str());
      return;
    }
    benchmark::DoNotOptimize(graph->units.data());
  }
}
BENCHMARK(BM_LoadModuleGraph)->Unit(benchmark::kMillisecond);

// A constant that calls a declared function twenty thousand times while the
// declarations are still being registered, in a module of 300 functions.
void BM_ConstantCallingAFunction(benchmark::State& state) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "def g" + std::to_string(i) + " [x]\n  x\n";
  text += "def sq [x]\n  * x x\ndef add [a x]\n  + a (sq x)\nconst total\n  reduce add 0 (range 0 20000)\n";
  const Files files = {{"main.tvn", text}};
  for (auto _ : state) {
    auto built = tavrine::check::newSessionFilesWithArguments("main.tvn", files, false, {});
    if (!built.session) {
      state.SkipWithError(built.diagnostics.front().Error().c_str());
      return;
    }
    benchmark::DoNotOptimize(built.session.get());
  }
}
BENCHMARK(BM_ConstantCallingAFunction)->Unit(benchmark::kMillisecond);

}  // namespace
