// The command's side of a click in a desktop window: the event dispatched,
// the state settled, the frame script rendered and encoded as the line
// sent to the interpreter. For the two windows of
// bench/scripts/desktop_latency.py (the interpreter's side is measured
// there): a 500-widget form and a 64x48 tile map.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "appvm/session.h"
#include "support/base64.h"
#include "tavrine/desktop/gui_events.h"
#include "tavrine/desktop/gui_renderer.h"
#include "tavrine/desktop/gui_session.h"
#include "tavrine/roads/compile_chains.h"

namespace tavrine {
namespace {

std::string application(const std::string& name) {
  std::ifstream in(std::string(TAVRINE_SOURCE_DIR) + "/bench/desktop/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `event` is the event line of one click.
void clickToLine(benchmark::State& state, const std::string& app, const std::string& event) {
  auto compiled = cmd::compileApplicationContext(std::nullopt, "main.tvn", {{"main.tvn", application(app)}});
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
  s.EnableTransientViewFrames();
  s.DisableModelSnapshots();
  (void)s.Snapshot();
  size_t bytes = 0;
  for (auto _ : state) {
    auto parsed = desktop::parseNativeGUIEvent(event);
    auto next = parsed->hasValue ? s.DispatchValue(parsed->handler, parsed->value) : s.Dispatch(parsed->handler);
    if (!next) {
      state.SkipWithError(next.error().message.c_str());
      return;
    }
    auto settled = desktop::settleGUISnapshot(s, std::move(*next));
    std::string line = base64::encode(desktop::renderNativeGUI(*settled));
    line += '\n';
    bytes = line.size();
    benchmark::DoNotOptimize(line);
  }
  state.counters["line_bytes"] = static_cast<double>(bytes);
}

void BM_FormClickToLine(benchmark::State& state) {
  clickToLine(state, "form.tvn", "TVN\t" + base64::encode("vm-1") + "\tevent\t");
}
BENCHMARK(BM_FormClickToLine)->Unit(benchmark::kMicrosecond);

void BM_TileMapClickToLine(benchmark::State& state) {
  clickToLine(state, "tiles.tvn", "TVN\t" + base64::encode("vm-1") + "\tpointer\t" + base64::encode("100,50,left"));
}
BENCHMARK(BM_TileMapClickToLine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrine
