// The editor features on a generated project of 20 modules and about
// 10,000 lines (bench/language/generate_project.py writes it; point
// TAVRINE_LANGUAGE_PROJECT at its "tavrine" directory). Warm, as an editor
// asks: the texts are parsed once, then every request runs in full.
// lsp_vs_tsserver.py runs these interleaved with the TypeScript server.
#include <benchmark/benchmark.h>

#include "generated_project.h"
#include "language/service.h"

namespace {

using namespace tavrine::language;

const Files* project() { return tavrine::bench::generatedProject(); }

int64_t offsetOf(const std::string& path, const std::string& word, int into = 0) {
  return static_cast<int64_t>(project()->at(path).find(word)) + into;
}

void BM_Hover(benchmark::State& state) {
  NEED_PROJECT(state);
  int64_t at = offsetOf("m10.tvn", "f10_19 b a", 2);
  for (auto _ : state) benchmark::DoNotOptimize(HoverAt(*project(), "m10.tvn", at));
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMillisecond);

void BM_Completion(benchmark::State& state) {
  NEED_PROJECT(state);
  int64_t at = offsetOf("m10.tvn", "f10_19 b a", 5);
  for (auto _ : state) benchmark::DoNotOptimize(Completions(*project(), "m10.tvn", at));
}
BENCHMARK(BM_Completion)->Unit(benchmark::kMillisecond);

void BM_References(benchmark::State& state) {
  NEED_PROJECT(state);
  int64_t at = offsetOf("m10.tvn", "def f10_00", 4);
  for (auto _ : state) benchmark::DoNotOptimize(References(*project(), "m10.tvn", at, true));
}
BENCHMARK(BM_References)->Unit(benchmark::kMillisecond);

void BM_Rename(benchmark::State& state) {
  NEED_PROJECT(state);
  int64_t at = offsetOf("m10.tvn", "def f10_00", 4);
  for (auto _ : state) benchmark::DoNotOptimize(Rename(*project(), "m10.tvn", at, "renamed"));
}
BENCHMARK(BM_Rename)->Unit(benchmark::kMillisecond);

// Every request sees a changed line in one module, as after a keystroke.
void BM_EditorDiagnosticsAfterOneLineChange(benchmark::State& state) {
  NEED_PROJECT(state);
  Files files = *project();
  std::string& text = files.at("m10.tvn");
  size_t line = text.find("  let r (* q 2)");
  size_t digit = line + std::string("  let r (* q ").size();
  int round = 0;
  for (auto _ : state) {
    text[digit] = static_cast<char>('3' + (round++ % 7));
    benchmark::DoNotOptimize(EditorDiagnostics(files, "main.tvn", true, {}));
  }
}
BENCHMARK(BM_EditorDiagnosticsAfterOneLineChange)->Unit(benchmark::kMillisecond);

}  // namespace
