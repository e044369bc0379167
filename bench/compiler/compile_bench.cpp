// Compile time of a generated program of 10,000 lines in 20 modules, and
// of a small program that imports five standard modules.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "compiler/compile.h"

namespace {

using tavrine::compiler::SourceFiles;

constexpr int kModules = 20;
constexpr int kLinesPerModule = 500;

// Writes module `m` as exactly kLinesPerModule lines: fixed declarations, then as many seven-line
// functions as fit, then blank lines. Every name carries the module's number, and every module but
// 0 imports the one before it.
std::string moduleText(int m) {
  std::string s;
  std::string k = std::to_string(m);
  if (m > 0) s += "use \"m" + std::to_string(m - 1) + "\"\n\n";
  s += "record Item" + k + "\n  id: Int\n  weight: Float\n  label: String\n\n";
  s += "variant Shape" + k + "\n  Circle" + k + " r: Float\n  Square" + k + " side: Float\n  Empty" + k + "\n\n";
  s += "def area" + k + " [s: Shape" + k + "] -> Float\n  match s\n    Circle" + k + " r\n      * r r\n    Square" + k +
       " side\n      * side side\n    Empty" + k + "\n      0.0\n\n";
  s += "def make" + k + " [n: Int] -> Item" + k + "\n  Item" + k + "\n    :id n\n    :weight 1.5\n    :label \"item\"\n\n";
  // Counted from the text because the start differs: 25 lines in module 0, 27 in the others, which
  // have the import and its blank line.
  int lines = static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  // Each pass adds seven lines. From 27, the 67 functions f_0 to f_66 reach 496 and the padding
  // adds four; module 0 reaches 494 and gets six.
  for (int j = 0; lines + 8 <= kLinesPerModule; ++j) {
    std::string name = "f" + k + "_" + std::to_string(j);
    // A function calls its predecessor; the first of a module calls the first of the module
    // before. Module 0's first has nothing to call and adds 1 instead, which ends the chain.
    std::string callee = j > 0 ? "f" + k + "_" + std::to_string(j - 1)
                               : (m > 0 ? "m" + std::to_string(m - 1) + ".f" + std::to_string(m - 1) + "_0" : "");
    s += "def " + name + " [a b]\n";
    s += "  let c (+ a b)\n";
    s += "  let it (make" + k + " b)\n";
    s += "  if (< c 100)\n";
    s += callee.empty() ? "    + c 1\n" : "    + c (" + callee + " a 1)\n";
    s += "    - c it.id\n\n";
    lines += 7;
  }
  while (lines < kLinesPerModule) {
    s += "\n";
    ++lines;
  }
  return s;
}

const SourceFiles& largeProgram() {
  // Built once, on the first call, and shared by later runs of the benchmark function.
  static const SourceFiles files = [] {
    SourceFiles f;
    for (int m = 0; m < kModules - 1; ++m) f["m" + std::to_string(m) + ".tvn"] = moduleText(m);
    // The last module is the entry, so its imports reach all the others. The added call needs
    // f19_40 to exist, which ties it to both constants above.
    f["main.tvn"] = moduleText(kModules - 1) + "f19_40 1 2\n";
    return f;
  }();
  return files;
}

void compileEach(benchmark::State& state, const SourceFiles& files) {
  for (auto _ : state) {
    auto module = tavrine::compiler::CompileFiles("main.tvn", files);
    if (!module) {
      state.SkipWithError(module.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(module);
  }
}

void BM_CompileTenThousandLines(benchmark::State& state) {
  const SourceFiles& files = largeProgram();
  int64_t lines = 0;
  for (const auto& [path, text] : files) lines += std::count(text.begin(), text.end(), '\n');
  compileEach(state, files);
  // The library multiplies this per-compilation count by the iterations and divides by the time:
  // 10,001 lines at 100 ms each give about 100,000 lines/s.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CompileTenThousandLines)->Unit(benchmark::kMillisecond);

void BM_CompileFiveStandardImports(benchmark::State& state) {
  SourceFiles files;
  files["main.tvn"] =
      "use \"std/math\"\nuse \"std/results\"\nuse \"std/random\"\nuse \"std/vec3\"\nuse \"std/testing\"\n"
      "def twice [x]\n  * x 2\ntwice 21\n";
  compileEach(state, files);
}
BENCHMARK(BM_CompileFiveStandardImports)->Unit(benchmark::kMicrosecond);

}  // namespace
