// The two style operations that run on every snapshot: formatting one
// `:style` Dict and compiling an application's stylesheet.
#include <benchmark/benchmark.h>

#include "value/plain.h"
#include "viewstyle/style.h"

namespace tavrine::viewstyle {
namespace {

// The value's kind follows i % 4: remainder 3 gives a float, 2 an integer, and 0 or 1 a text
// chosen by i % 5. Four entries are "1rem", "red", 2 and 0.75; twenty hold ten texts, five
// integers and five floats.
value::Map::Entries entries(size_t n) {
  const char* const values[] = {"1rem", "red", "1px solid #ccc", "flex", "calc(100% - 2rem)"};
  value::Map::Entries m;
  for (size_t i = 0; i < n; ++i) {
    const std::string name = "prop-" + std::to_string(i);
    if (i % 4 == 3) m.emplace(name, value::Value::floating(0.25 * static_cast<double>(i)));
    else if (i % 4 == 2) m.emplace(name, value::Value::integer(static_cast<int64_t>(i)));
    else m.emplace(name, value::makeString(values[i % 5]));
  }
  return m;
}

void BM_FormatDict20(benchmark::State& state) {
  const value::Value style = value::makeMap(entries(20));
  for (auto _ : state) {
    Result<std::string> css = Format(style);
    benchmark::DoNotOptimize(css);
  }
}
BENCHMARK(BM_FormatDict20);

// The selector is a child node with text and no tag, while the declarations sit in props. Rule 0
// gets "div.card-0" and rule 1 ".item-1:hover".
SheetNode styleRule(size_t i) {
  SheetNode selector;
  selector.text = i % 3 == 0 ? "div.card-" + std::to_string(i) : ".item-" + std::to_string(i) + ":hover";
  SheetNode rule;
  rule.tag = "style-rule";
  rule.props = value::make<value::Map>(entries(4));
  rule.children.push_back(std::move(selector));
  return rule;
}

// 500 rules: 400 at the top level and 100 in five media rules.
void BM_CompileStylesheet500(benchmark::State& state) {
  SheetNode sheet;
  sheet.tag = "stylesheet";
  for (size_t i = 0; i < 400; ++i) sheet.children.push_back(styleRule(i));
  for (size_t m = 0; m < 5; ++m) {
    SheetNode media;
    media.tag = "media-rule";
    SheetNode condition;
    condition.text = "(max-width: " + std::to_string(40 + m) + "rem)";
    media.children.push_back(std::move(condition));
    // Numbering continues from the top-level rules, from 400 up to 400 + 4 * 20 + 19 = 499, so no
    // two rules share a selector. The condition goes in before the rules as the first child.
    for (size_t i = 0; i < 20; ++i) media.children.push_back(styleRule(400 + m * 20 + i));
    sheet.children.push_back(std::move(media));
  }
  // The sheet and the scope name are made once, so only compilation is timed.
  const std::string scope = ScopeName("bench");
  for (auto _ : state) {
    Result<std::string> css = CompileStylesheet(sheet, scope);
    benchmark::DoNotOptimize(css);
  }
}
BENCHMARK(BM_CompileStylesheet500);

}  // namespace
}  // namespace tavrine::viewstyle
