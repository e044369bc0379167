// Hover and completion in one document of 60,000 functions (5 MB), as the
// editor's view of a published snapshot answers them: the view is warmed
// once, then each request runs in full. bench/lsp/long_requests.py times
// the same beside the long walks, over the wire.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "language/earlier_answers.h"

namespace {

using namespace tavrine::language;

std::string largeModule() {
  std::string out = "record Point\n  x: Int\n  y: Int\n";
  for (int i = 0; i < 60000; ++i)
    out += "\ndef f" + std::to_string(i) + " [p: Point a: Int] -> Int\n  let c (+ a p.x)\n  let d (* c p.y)\n  + c (- d " +
           std::to_string(i) + ")\n";
  return out;
}

struct Warm {
  Warm() : files{{"main.tvn", largeModule()}}, view(files, nullptr) {
    view.warm("main.tvn", tavrine::Cancellation());
    // The field of a use of `p` past the middle: "p.x" with the cursor after the dot.
    const std::string& text = files.at("main.tvn");
    at = static_cast<int64_t>(text.find("p.x", text.size() / 2)) + 2;
  }
  Files files;
  EditorView view;
  int64_t at = 0;
};

Warm& warm() {
  static Warm* w = new Warm();
  return *w;
}

void BM_LargeDocumentHover(benchmark::State& state) {
  Warm& w = warm();
  for (auto _ : state) benchmark::DoNotOptimize(w.view.hover("main.tvn", w.at));
}
BENCHMARK(BM_LargeDocumentHover)->Unit(benchmark::kMillisecond);

void BM_LargeDocumentCompletion(benchmark::State& state) {
  Warm& w = warm();
  for (auto _ : state) benchmark::DoNotOptimize(w.view.completions("main.tvn", w.at));
}
BENCHMARK(BM_LargeDocumentCompletion)->Unit(benchmark::kMillisecond);

}  // namespace
