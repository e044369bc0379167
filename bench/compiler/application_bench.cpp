// Compile time of a desktop application whose view has 2,000 elements,
// 200 of them with readable style blocks, and a stylesheet of 500 rules.
#include <benchmark/benchmark.h>

#include <string>

#include "compiler/application/application.h"

namespace {

using tavrine::compiler::SourceFiles;

// Twenty sections of one section element plus 99 items make the 2,000 elements; the enclosing
// `div` comes on top.
constexpr int kSections = 20;
constexpr int kItemsPerSection = 99;  // with its section, 100 elements each
constexpr int kStyledEvery = 10;      // one element in ten has a style block
constexpr int kRules = 500;

std::string viewApplication() {
  std::string s =
      "app Catalogue\n  gui\n    model\n      :title \"Catalogue\"\n      :count 0\n    update step\n"
      "    view page\n\n"
      "def step [model message]\n  assoc model \"count\" (+ (get model \"count\") 1)\n\n"
      "def page [model]\n  div :class \"page\"\n"
      "    styles\n";
  for (int r = 0; r < kRules; ++r)
    s += "      style rule" + std::to_string(r) + "\n        padding 2\n        foreground navy\n";
  // Runs on across the sections, so the items are numbered 0 to 1979 without a repeat and each
  // label is unique. Section 1 starts at 99, a button, where section 0 starts with a styled
  // paragraph.
  int element = 0;
  for (int section = 0; section < kSections; ++section) {
    s += "    section :id \"s" + std::to_string(section) + "\"\n";
    for (int item = 0; item < kItemsPerSection; ++item, ++element) {
      const std::string n = std::to_string(element);
      // Tested before the multiple of three, so element 30 becomes a styled paragraph and not a
      // button. The split is 198 paragraphs, 594 buttons and 1,188 spans.
      if (element % kStyledEvery == 0) {
        // The remainder keeps the class among the declared rules: element 510 names rule10. Only
        // multiples of ten get here, so the items name 50 of the 500 rules.
        s += "      p :class \"rule" + std::to_string(element % kRules) + "\"\n"
             "        :style\n          padding 4\n          background white\n          foreground red\n"
             "        \"item " + n + "\"\n";
      } else if (element % 3 == 0) {
        s += "      button :label \"b" + n + "\"\n        :on-click\n          assoc model \"count\" " + n + "\n";
      } else {
        s += "      span (get model \"title\") \" " + n + "\"\n";
      }
    }
  }
  return s;
}

void BM_CompileViewApplication(benchmark::State& state) {
  // Built ahead of the loop, so writing the text is not timed.
  const SourceFiles files{{"main.tvn", viewApplication()}};
  for (auto _ : state) {
    auto app = tavrine::compiler::CompileApplicationFilesContext(tavrine::Cancellation(), "main.tvn", files);
    if (!app) {
      state.SkipWithError(app.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(app->Module.Functions.size());
  }
}
BENCHMARK(BM_CompileViewApplication)->Unit(benchmark::kMillisecond);

}  // namespace
