// The self-hosted compiler's costs in one warm process: loading the
// firmware (digest and decoding; the goal is under 5 ms), and compiling the
// generated program of bench/selfhostcompiler/program.py with the firmware
// beside the native compiler. bench/scripts/selfhost_vs_luac.py times the
// whole command beside luac5.4.
//
//   python3 bench/selfhostcompiler/program.py /tmp/p.tvn /tmp/p.lua
//   TAVRINE_SELFHOST_PROGRAM=/tmp/p.tvn build/bench/selfhostcompiler_bench
//
// The Lines benchmarks compile generated programs of 2,000 and 10,000 lines
// whose functions are long (program.py --lines N writes the same program):
// the firmware's time must grow with the length of a function, not its
// square. Their "instructions" counter is what the firmware ran, found once
// by bisecting its instruction limit; it must stay far below 750,000,000.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "compiler/compile.h"
#include "bytecode/vm/executor.h"
#include "selfhostcompiler/file_set.h"
#include "selfhostcompiler/firmware.h"
#include "selfhostcompiler/selfhost.h"
#include "value/plain.h"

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


// The same program's answer alone, success or refusal, without the count
// of its instructions (which compiles it a score of times more).
void BM_FallbackAnswer(benchmark::State& state) {
  compiler::SourceFiles files = program();
  if (files.empty()) return state.SkipWithError("TAVRINE_SELFHOST_PROGRAM is not set");
  selfhost::loadFirmware();
  for (auto _ : state) {
    auto m = selfhost::CompileFilesEntry("main.tvn", files, "");
    benchmark::DoNotOptimize(m.has_value());
  }
}
BENCHMARK(BM_FallbackAnswer)->Unit(benchmark::kMillisecond);

// Functions of 1,900 statement lines and a conditional chain of 40 arms, the
// shape of program.py --lines.
compiler::SourceFiles generated(int lines) {
  std::string text = "def g [n: Int] -> Int\n  % (+ n 3) 7\n\n";
  const int function = 1 + 1900 + 2 + 39 * 2 + 2 + 1;
  int written = 3, index = 0;
  while (index == 0 || written + function <= lines) {
    ++index;
    text += "def f" + std::to_string(index) + " [x: Int] -> Int\n";
    for (int i = 0; i < 1900; ++i) text += "  g (+ x " + std::to_string(i) + ")\n";
    text += "  if (= x 0)\n    0\n";
    for (int i = 1; i < 40; ++i) text += "  elif (= x " + std::to_string(i) + ")\n    g " + std::to_string(i) + "\n";
    text += "  else\n    g x\n\n";
    written += function;
  }
  text += "f1 3\n";
  return {{"main.tvn", text}};
}

// Whether the firmware compiles `files` within `limit` instructions.
bool compilesWithin(const compiler::SourceFiles& files, uint64_t limit) {
  const selfhost::Firmware& firmware = selfhost::loadFirmware();
  auto index = selfhost::firmwareFunction("compile-files", *firmware.module);
  if (!index) return false;
  bytecode::Limits limits = selfhost::firmwareLimits();
  limits.MaxInstructions = limit;
  auto executor = bytecode::executorOfValidated(limits, nullptr, firmware.module);
  if (!executor) return false;
  std::vector<value::Value> args = {value::makeString("main.tvn"), selfhost::fileVector(selfhost::compilerFiles(files)),
                                    value::makeString("\n"), value::makeString("")};
  return (*executor)->executeFunction(*index, std::move(args)).has_value();
}

uint64_t firmwareInstructions(const compiler::SourceFiles& files) {
  uint64_t low = 0, high = 750000000;
  if (!compilesWithin(files, high)) return high;
  while (high - low > high / 1000) {
    uint64_t middle = low + (high - low) / 2;
    (compilesWithin(files, middle) ? high : low) = middle;
  }
  return high;
}

void BM_FallbackCompile(benchmark::State& state) {
  compiler::SourceFiles files = program();
  if (files.empty()) return state.SkipWithError("TAVRINE_SELFHOST_PROGRAM is not set");
  selfhost::loadFirmware();
  for (auto _ : state) {
    auto m = selfhost::CompileFilesEntry("main.tvn", files, "");
    if (!m) return state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m->Functions.size());
  }
  state.counters["instructions"] = static_cast<double>(firmwareInstructions(files));
}
BENCHMARK(BM_FallbackCompile)->Unit(benchmark::kMillisecond);

void BM_NativeCompileLines(benchmark::State& state) {
  compiler::SourceFiles files = generated(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto m = compiler::CompileFiles("main.tvn", files);
    if (!m) return state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m->Functions.size());
  }
}
BENCHMARK(BM_NativeCompileLines)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FallbackCompileLines(benchmark::State& state) {
  compiler::SourceFiles files = generated(static_cast<int>(state.range(0)));
  selfhost::loadFirmware();
  for (auto _ : state) {
    auto m = selfhost::CompileFilesEntry("main.tvn", files, "");
    if (!m) return state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m->Functions.size());
  }
  state.counters["instructions"] = static_cast<double>(firmwareInstructions(files));
}
BENCHMARK(BM_FallbackCompileLines)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One function of state.range(0) chained `let` lines. The firmware gives
// no register back, so it answers with its own refusal once the function
// is read, lowered and found too large: the time to that answer must grow
// with the number of lines, not its square (each binding once copied the
// whole table of names).
compiler::SourceFiles letProgram(int lets) {
  std::string text = "def main [x: Int] -> Int\n  let n x\n";
  for (int i = 0; i < lets; ++i)
    text += "  let a" + std::to_string(i) + " (+ n " + std::to_string(i) + ")\n  let n a" + std::to_string(i) + "\n";
  text += "  n\n\nmain 1\n";
  return {{"main.tvn", text}};
}

void BM_FallbackAnswerLets(benchmark::State& state) {
  compiler::SourceFiles files = letProgram(static_cast<int>(state.range(0)));
  selfhost::loadFirmware();
  for (auto _ : state) {
    auto m = selfhost::CompileFilesEntry("main.tvn", files, "");
    benchmark::DoNotOptimize(m.has_value());
  }
}
BENCHMARK(BM_FallbackAnswerLets)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// A project of state.range(0) modules of one function each, all imported
// by the entry module: the time must grow with the number of modules.
compiler::SourceFiles moduleProject(int modules) {
  compiler::SourceFiles files;
  std::string entry;
  for (int i = 0; i < modules; ++i) {
    const std::string name = "m" + std::to_string(i);
    entry += "use \"" + name + "\"\n";
    files[name + ".tvn"] = "def f [x: Int] -> Int\n  + x " + std::to_string(i) + "\n";
  }
  files["main.tvn"] = entry + "\nm0.f 1\n";
  return files;
}

void BM_FallbackAnswerModules(benchmark::State& state) {
  compiler::SourceFiles files = moduleProject(static_cast<int>(state.range(0)));
  selfhost::loadFirmware();
  for (auto _ : state) {
    auto m = selfhost::CompileFilesEntry("main.tvn", files, "");
    if (!m) return state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m->Functions.size());
  }
}
BENCHMARK(BM_FallbackAnswerModules)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

// Functions whose bodies are macro output: a rule macro that recurses
// over twenty terms and a template whose binder is renamed, state.range(0)
// functions of them. At 400 functions the firmware expands 8,400
// invocations, near the run's limit of 10,000; its instruction count must
// stay far inside its limit.
compiler::SourceFiles macroProgram(int functions) {
  std::string text =
      "macro sum-all\n  rules\n    rule [x]\n      syntax\n        unsyntax x\n    rule [x rest ...]\n      syntax\n"
      "        + (unsyntax x) (sum-all (splice-syntax rest))\n\n"
      "macro add-to [a b]\n  syntax\n    let tmp a\n    + tmp b\n\n";
  for (int i = 1; i <= functions; ++i) {
    text += "def f" + std::to_string(i) + " [tmp: Int] -> Int\n  let s (sum-all tmp";
    for (int j = 1; j < 20; ++j) text += " " + std::to_string(j);
    text += ")\n  add-to s tmp\n\n";
  }
  text += "f1 3\n";
  return {{"main.tvn", text}};
}

void BM_NativeExpandMacros(benchmark::State& state) {
  compiler::SourceFiles files = macroProgram(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto m = compiler::CompileFiles("main.tvn", files);
    if (!m) return state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m->Functions.size());
  }
}
BENCHMARK(BM_NativeExpandMacros)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_FallbackExpandMacros(benchmark::State& state) {
  compiler::SourceFiles files = macroProgram(static_cast<int>(state.range(0)));
  selfhost::loadFirmware();
  for (auto _ : state) {
    auto m = selfhost::CompileFilesEntry("main.tvn", files, "");
    if (!m) return state.SkipWithError(m.error().text().c_str());
    benchmark::DoNotOptimize(m->Functions.size());
  }
  state.counters["instructions"] = static_cast<double>(firmwareInstructions(files));
}
BENCHMARK(BM_FallbackExpandMacros)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace
