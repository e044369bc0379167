// The command's interactive paths in process. A key on an 80 by 24
// full-colour terminal application that rewrites one row per key: the
// session's step (update, view, paint), settling, and the delta written,
// with the bytes per key (the tmux side of the same measurement is
// bench/scripts/terminal_latency.py). And entries of the loop with 50 kept
// declarations, each entry compiling all of them again (goal: 100 a second).
#include <benchmark/benchmark.h>

#include <string>

#include "appvm/session.h"
#include "tavrine/repl/repl.h"
#include "tavrine/roads/compile_chains.h"
#include "tavrine/terminal/terminal_render.h"
#include "tavrine/terminal/terminal_session.h"

namespace tavrine {
namespace {

// Row r shows the latest key k that landed on it ((k - 1) mod 24), or its
// first text; every row has its own colour.
std::string latencyApp() {
  std::string s =
      "app Latency\n  tui\n    model\n      :n 0\n    update step\n    view show\n\n"
      "def step [model event]\n  assoc model \"n\" (+ (get model \"n\") 1)\n\n"
      "def row [n r]\n"
      "  let colour (get [\"red\" \"green\" \"yellow\" \"blue\" \"magenta\" \"cyan\" \"white\" \"gray\"] (% r 8))\n"
      "  let k (- n (% (+ (- (- n 1) r) 24000000) 24))\n"
      "  if (>= k 1)\n"
      "    text 0 r (concat \"key \" (str k) \" " +
      std::string(60, '=') +
      "\") colour\n"
      "    text 0 r (concat \"row \" (if (< r 10) \"0\" \"\") (str r) \" " +
      std::string("abcdefghij") + "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabc" +
      "\") colour\n\n"
      "def show [model]\n  let n (get model \"n\")\n  terminal 80 24\n";
  for (int r = 0; r < 24; ++r) s += "    row n " + std::to_string(r) + "\n";
  return s;
}

void BM_TerminalKeyToFrame(benchmark::State& state) {
  auto compiled = cmd::compileApplicationContext(std::nullopt, "main.tvn", {{"main.tvn", latencyApp()}});
  if (!compiled) {
    state.SkipWithError(compiled.error().message.c_str());
    return;
  }
  auto module = std::make_shared<const bytecode::Module>(std::move(*compiled));
  auto session = appvm::New(nullptr, bytecode::DefaultLimits(), module);
  if (!session) {
    state.SkipWithError(session.error().message.c_str());
    return;
  }
  appvm::Session& s = **session;
  s.EnableTransientTerminalFrames();
  s.DisableModelSnapshots();
  auto first = s.Snapshot();
  terminal::TerminalScreen previous = *first->Terminal;
  std::string frame;
  size_t bytes = 0;
  for (auto _ : state) {
    auto next = s.Key("a");
    auto settled = terminal::settleTUI(s, std::move(*next));
    frame.clear();
    terminal::advanceNativeTerminal(frame, previous, *settled->Terminal);
    bytes += frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes_per_key"] = benchmark::Counter(static_cast<double>(bytes) / state.iterations());
}
BENCHMARK(BM_TerminalKeyToFrame)->Unit(benchmark::kMicrosecond);

void BM_TerminalDeltaOnly(benchmark::State& state) {
  terminal::TerminalScreen a;
  a.Width = 80;
  a.Height = 24;
  a.Cells.resize(80 * 24);
  for (size_t i = 0; i < a.Cells.size(); ++i) a.Cells[i].Glyph = std::string(1, static_cast<char>('a' + i % 26));
  terminal::TerminalScreen b = a;
  for (int x = 0; x < 70; ++x) b.Cells[static_cast<size_t>(5 * 80 + x)].Glyph = "=";
  std::string frame;
  for (auto _ : state) {
    frame.clear();
    terminal::appendNativeTerminalDelta(frame, &a, b);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_TerminalDeltaOnly)->Unit(benchmark::kMicrosecond);

void BM_LoopEntryWith50Declarations(benchmark::State& state) {
  repl::vmREPL loop;
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    auto r = loop.Submit("def f" + n + " [x]\n  + (* x " + n + ") " + (i > 0 ? "(f" + std::to_string(i - 1) + " 1)" : "1"));
    if (r.kind != "declaration") {
      state.SkipWithError(r.diagnostics.empty() ? "no declaration" : r.diagnostics.front().message.c_str());
      return;
    }
  }
  for (auto _ : state) {
    auto r = loop.Submit("f49 3");
    benchmark::DoNotOptimize(r.text.data());
  }
  state.counters["entries_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoopEntryWith50Declarations)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine
