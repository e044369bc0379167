// Rendering a view of a 1,000-item keyed list with one event per item, as
// the checking session does whenever checked code renders a view.
// compare.py runs it beside react-dom's renderToString on the same list.
#include <benchmark/benchmark.h>

#include <string>

#include "check/appmodel/app_model.h"
#include "check/session_fixture.h"

namespace tavrine::check {
namespace {

const std::string kList =
    "variant Msg\n  Pick n: Int\n"
    "def pick [model]\n  model\n"
    "const items (range 0 1000)\n"
    "def page [] -> View\n"
    "  ul :class \"items\"\n"
    "    for x in items :key x\n"
    "      li :on-click pick\n"
    "        span \"item {x}\"\n";

// The list rendered in a built session: what each render of a checked view costs.
void RenderKeyedList(benchmark::State& state) {
  auto built = testing::sessionFromTexts({{"main.tvn", kList}});
  if (!built.session) {
    state.SkipWithError(built.diagnostics.front().message.c_str());
    return;
  }
  Session& session = *built.session;
  for (auto _ : state) {
    EvalResult r = testing::evalIn(session, "main.tvn", "call page");
    if (!r.ok()) {
      state.SkipWithError(r.diagnostic->message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r.value);
  }
}
BENCHMARK(RenderKeyedList)->Unit(benchmark::kMicrosecond);

// The same list rendered through a constant while the session is built:
// reading, registration and the render together.
void SessionRenderingAConstant(benchmark::State& state) {
  const std::string source = kList + "const shown (call page)\n";
  for (auto _ : state) {
    auto built = testing::sessionFromTexts({{"main.tvn", source}});
    if (!built.session) {
      state.SkipWithError(built.diagnostics.front().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(built.session->constants.size());
  }
}
BENCHMARK(SessionRenderingAConstant)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrine::check
