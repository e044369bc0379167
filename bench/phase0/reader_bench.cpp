// Reading and formatting a generated program of about 1 MB.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "../../tests/phase0/program_generator.h"
#include "phase0/syntax/format.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/files.h"

namespace {

const std::string& program() {
  static const std::string text = [] {
    std::string out;
    for (uint32_t seed = 1; out.size() < (1u << 20); ++seed)
      out += tavrine::phase0::testing::ProgramGenerator(seed).program(4);
    return out;
  }();
  return text;
}

void BM_Parse1MB(benchmark::State& state) {
  const std::string& text = program();
  for (auto _ : state) {
    auto result = tavrine::phase0::Parse(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Parse1MB)->Unit(benchmark::kMillisecond);

void BM_Clone1MB(benchmark::State& state) {
  const std::string& text = program();
  auto parsed = tavrine::phase0::Parse(text);
  for (auto _ : state) {
    auto copy = tavrine::phase0::CloneParseResult(parsed);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Clone1MB)->Unit(benchmark::kMillisecond);

void BM_Format1MB(benchmark::State& state) {
  const std::string& text = program();
  for (auto _ : state) {
    auto result = tavrine::phase0::Format(text);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Format1MB)->Unit(benchmark::kMillisecond);

// The file named by TAVRINE_READER_FILE, registered only when it is set:
// bench/scripts/reader_vs_luac.py times whole runs of the single parse (a
// fresh process, as a user's command is) beside `luac5.4 -p` on the Lua twin
// of the same program, and reads the repeated one's time per parse.
const bool kFileBenchmark = [] {
  const char* path = std::getenv("TAVRINE_READER_FILE");
  if (!path) return false;
  // Read as the toolchain reads a source file: one buffer of the file's size.
  static const std::string text = tavrine::files::readFile(path).value();
  benchmark::RegisterBenchmark("BM_ParseFile", [](benchmark::State& state) {
    for (auto _ : state) {
      auto result = tavrine::phase0::Parse(text);
      benchmark::DoNotOptimize(result);
    }
  })->Iterations(1);
  benchmark::RegisterBenchmark("BM_ParseFileRepeated", [](benchmark::State& state) {
    for (auto _ : state) {
      auto result = tavrine::phase0::Parse(text);
      benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  })->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
