// The self-hosted compiler's costs in one warm process: loading the
// firmware (digest and decoding; the goal is under 5 ms), and compiling the
// generated program of bench/selfhostcompiler/program.py with the firmware
// beside the native compiler. bench/scripts/selfhost_vs_luac.py times the
// whole command beside luac5.4.
//
//   python3 bench/selfhostcompiler/program.py /tmp/p.tvn /tmp/p.lua
//   TAVRINE_SELFHOST_PROGRAM=/tmp/p.tvn build/bench/selfhostcompiler_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "compiler/compile.h"
#include "selfhostcompiler/firmware.h"
#include "selfhostcompiler/selfhost.h"

namespace {

using namespace tavrine;

void BM_LoadFirmware(benchmark::State& state) {
  selfhost::FirmwareImage image = selfhost::embeddedFirmware();
  for (auto _ : state) {
    selfhost::Firmware firmware = selfhost::loadFirmwareImage(image);
    if (firmware.error) state.SkipWithError(firmware.error->message.c_str());
    benchmark::DoNotOptimize(firmware.module);
  }
  state.counters["bytes"] = static_cast<double>(image.bytes.size());
}
BENCHMARK(BM_LoadFirmware)->Unit(benchmark::kMillisecond);

compiler::SourceFiles program() {
  const char* path = std::getenv("TAVRINE_SELFHOST_PROGRAM");
  if (!path) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return {{"main.tvn", text.str()}};
}

void BM_NativeCompile(benchmark::State& state) {
  compiler::SourceFiles files = program();
  if (files.empty()) return state.SkipWithError("TAVRINE_SELFHOST_PROGRAM is not set");
  for (auto _ : state) {
    auto m = compiler::CompileFiles("main.tvn", files);
    if (!m) return state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m->Functions.size());
  }
}
BENCHMARK(BM_NativeCompile)->Unit(benchmark::kMillisecond);

void BM_FallbackCompile(benchmark::State& state) {
  compiler::SourceFiles files = program();
  if (files.empty()) return state.SkipWithError("TAVRINE_SELFHOST_PROGRAM is not set");
  selfhost::loadFirmware();
  for (auto _ : state) {
    auto m = selfhost::CompileFilesEntry("main.tvn", files, "");
    if (!m) return state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m->Functions.size());
  }
}
BENCHMARK(BM_FallbackCompile)->Unit(benchmark::kMillisecond);

}  // namespace
