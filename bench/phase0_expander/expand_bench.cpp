// One expansion run over a generated module: half of its invocations rule
// macros with a repetition, half templates; and the same module's prefix
// twin, which the run copies and walks without expanding anything.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "phase0/expander/expander.h"
#include "phase0/syntax/reader.h"

namespace tavrine::phase0 {
namespace {

// Each pass of the loop writes two constants, so 10000 invocations become 5000 pairs, and an odd
// count loses its last one. The index in a0, b0, a1 and so on keeps the names distinct.
std::string program(int invocations, bool macros) {
  std::string text =
      "macro twice [x]\n  syntax\n    add x x\n\n"
      "macro my-list\n  rules\n    rule [first rest ...]\n      syntax\n"
      "        vector (unsyntax first) (splice-syntax rest)\n\n"
      "def add [a b]\n  + a b\n\n";
  // The twin swaps the whole prelude but keeps add, which its lines call directly, and one macro
  // that nothing invokes.
  if (!macros) text = "macro unused [x]\n  syntax\n    x\n\ndef add [a b]\n  + a b\n\n";
  for (int i = 0; i < invocations / 2; ++i) {
    const std::string n = std::to_string(i);
    // For n = 7 the macro form is (twice 7), whose template gives add 7 7, the very call the twin
    // spells out.
    text += macros ? "const a" + n + " (twice " + n + ")\n" : "const a" + n + " (add " + n + " " + n + ")\n";
    text += macros ? "const b" + n + " (my-list " + n + " 1 2 3)\n" : "const b" + n + " (vector " + n + " 1 2 3)\n";
  }
  return text;
}

void run(benchmark::State& state, bool macros, bool trace) {
  auto parsed = std::make_shared<ParseResult>(Parse(program(static_cast<int>(state.range(0)), macros)));
  moduleUnit unit;
  unit.name = "main.tvn";
  unit.runtime = true;
  // The unit holds bare pointers into the parsed module, so the shared ParseResult goes into its
  // storage to keep those forms alive.
  for (const Form& f : parsed->module->forms) unit.forms.push_back(&f);
  unit.storage.push_back(parsed);
  for (auto _ : state) {
    // Fresh for each iteration, so a traced run never piles its steps onto those of the one
    // before.
    std::vector<MacroExpansionStep> steps;
    auto out = expandModuleMacrosTraced({unit}, trace ? &steps : nullptr);
    if (!out) state.SkipWithError(out.error().front().message.c_str());
    benchmark::DoNotOptimize(out);
  }
}

void BM_ExpandInvocations(benchmark::State& state) { run(state, true, false); }
void BM_ExpandInvocationsTraced(benchmark::State& state) { run(state, true, true); }
// Serves as the baseline: what BM_ExpandInvocations takes beyond this is roughly the cost of
// expanding.
void BM_WalkPrefixTwin(benchmark::State& state) { run(state, false, false); }

BENCHMARK(BM_ExpandInvocations)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandInvocationsTraced)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPrefixTwin)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::phase0
