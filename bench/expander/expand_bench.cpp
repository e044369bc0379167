// One expansion run over a generated module: half of its invocations rule
// macros with a repetition, half templates; and the same module's prefix
// twin, which the run copies and walks without expanding anything.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "expander/expander.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

// Only one kind of invocation: "twice" (a template) or "my-list" (a rule).
std::string oneKind(int invocations, bool rules) {
  // Both macro definitions and `add` go in whatever `rules` says, so the two runs differ only in
  // the invocations that follow. `add` has to be there because "twice" expands to a call of it.
  std::string text =
      "macro twice [x]\n  syntax\n    add x x\n\n"
      "macro my-list\n  rules\n    rule [first rest ...]\n      syntax\n"
      "        vector (unsyntax first) (splice-syntax rest)\n\n"
      "def add [a b]\n  + a b\n\n";
  for (int i = 0; i < invocations; ++i) {
    const std::string n = std::to_string(i);
    // Invocation 3 becomes `const b3 (my-list 3 1 2 3)`, where `first` matches 3 and `rest`
    // matches 1 2 3, or `const a3 (twice 3)`. The index in the name keeps the constants distinct.
    text += rules ? "const b" + n + " (my-list " + n + " 1 2 3)\n" : "const a" + n + " (twice " + n + ")\n";
  }
  return text;
}

// With `macros` false each constant is written as the form its macro would produce: `(add 3 3)`
// for `(twice 3)` and `(vector 3 1 2 3)` for `(my-list 3 1 2 3)`. A change to one spelling needs
// the same change in the other, or the runs stop being comparable.
std::string program(int invocations, bool macros) {
  std::string text =
      "macro twice [x]\n  syntax\n    add x x\n\n"
      "macro my-list\n  rules\n    rule [first rest ...]\n      syntax\n"
      "        vector (unsyntax first) (splice-syntax rest)\n\n"
      "def add [a b]\n  + a b\n\n";
  if (!macros) text = "macro unused [x]\n  syntax\n    x\n\ndef add [a b]\n  + a b\n\n";
  // Each turn writes two constants, so 10000 gives 5000 of each kind. An odd count loses one: 5
  // gives 4 constants.
  for (int i = 0; i < invocations / 2; ++i) {
    const std::string n = std::to_string(i);
    text += macros ? "const a" + n + " (twice " + n + ")\n" : "const a" + n + " (add " + n + " " + n + ")\n";
    text += macros ? "const b" + n + " (my-list " + n + " 1 2 3)\n" : "const b" + n + " (vector " + n + " 1 2 3)\n";
  }
  return text;
}

void runText(benchmark::State& state, const std::string& text, bool trace) {
  auto parsed = std::make_shared<ParseResult>(Parse(text));
  moduleUnit unit;
  unit.name = "main.tvn";
  unit.runtime = true;
  // The unit holds pointers into the parsed tree, not copies of its forms, so the tree has to
  // outlive the unit. Sharing ownership through `storage` below ensures that.
  for (const Form& f : parsed->module->forms) unit.forms.push_back(&f);
  unit.storage.push_back(parsed);
  for (auto _ : state) {
    // A fresh vector per iteration keeps the steps of one expansion from piling up on those of the
    // last.
    std::vector<MacroExpansionStep> steps;
    // The braced list copies `unit` on every iteration, so that copy is part of the measured time;
    // parsing is not.
    auto out = expandModuleMacrosTraced({unit}, trace ? &steps : nullptr);
    if (!out) state.SkipWithError(out.error().front().message.c_str());
    benchmark::DoNotOptimize(out);
  }
}

// Seven lines per function, every one read as infix.
std::string arithmetic(int lines, bool infix) {
  std::string text = infix ? "use \"std/infix\"\n\n" : "\n";
  // A function is its `def` line and six body lines, so 10000 lines give 10000 / 7 = 1428
  // functions. The remainder is dropped.
  for (int i = 0; i < lines / 7; ++i) {
    const std::string n = std::to_string(i);
    text += "def f" + n + " [a b]\n";
    text += infix ? "  let c a * b + " + n + "\n  let d c - a / 2\n  if d > 10 and c != 0\n    d % 7\n  else\n    c + 1\n"
                  : "  let c (+ (* a b) " + n + ")\n  let d (- c (/ a 2))\n  if (and (> d 10) (!= c 0))\n    % d 7\n"
                    "  else\n    + c 1\n";
  }
  return text;
}

void BM_ExpandInfixModule(benchmark::State& state) {
  auto parsed = std::make_shared<ParseResult>(Parse(arithmetic(static_cast<int>(state.range(0)), true)));
  const StandardModule infix = *LookupStandardModule("std/infix.tvn");
  moduleUnit lib;
  lib.name = "std/infix.tvn";
  // `lib` puts no owner into its `storage`, unlike `unit` below, so the standard module's tree
  // must stay alive by other means until the loop ends.
  for (const Form& f : infix.parsed->module->forms)
    if (f.Head() != "export") lib.forms.push_back(&f);
  moduleUnit unit;
  unit.name = "main.tvn";
  unit.runtime = true;
  // The `use` form is filtered out below, so this entry carries the import instead. Its value has
  // to be the same string as `lib.name`.
  unit.imports["infix"] = "std/infix.tvn";
  for (const Form& f : parsed->module->forms)
    if (f.Head() != "use") unit.forms.push_back(&f);
  unit.storage.push_back(parsed);
  for (auto _ : state) {
    auto out = expandModuleMacrosTraced({lib, unit}, nullptr);
    if (!out) state.SkipWithError(out.error().front().message.c_str());
    benchmark::DoNotOptimize(out);
  }
}

// Takes the same line count as BM_ParseInfix, so the gap between the two is what reading infix
// adds to parsing.
void BM_ParsePrefixTwin(benchmark::State& state) {
  const std::string text = arithmetic(static_cast<int>(state.range(0)), false);
  for (auto _ : state) benchmark::DoNotOptimize(Parse(text));
}

void BM_ParseInfix(benchmark::State& state) {
  const std::string text = arithmetic(static_cast<int>(state.range(0)), true);
  for (auto _ : state) benchmark::DoNotOptimize(Parse(text));
}

BENCHMARK(BM_ExpandInfixModule)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParsePrefixTwin)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseInfix)->Arg(10000)->Unit(benchmark::kMillisecond);

void run(benchmark::State& state, bool macros, bool trace) {
  runText(state, program(static_cast<int>(state.range(0)), macros), trace);
}

void BM_ExpandInvocations(benchmark::State& state) { run(state, true, false); }
// Differs from BM_ExpandInvocations only in passing a vector for the steps, so the difference in
// time is the cost of recording them.
void BM_ExpandInvocationsTraced(benchmark::State& state) { run(state, true, true); }
void BM_WalkPrefixTwin(benchmark::State& state) { run(state, false, false); }
void BM_ExpandTemplatesOnly(benchmark::State& state) {
  runText(state, oneKind(static_cast<int>(state.range(0)), false), false);
}
void BM_ExpandRulesOnly(benchmark::State& state) { runText(state, oneKind(static_cast<int>(state.range(0)), true), false); }
// `oneKind` does not halve its count, so 5000 here matches the 5000 invocations of one kind inside
// BM_ExpandInvocations at 10000.
BENCHMARK(BM_ExpandTemplatesOnly)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandRulesOnly)->Arg(5000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ExpandInvocations)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExpandInvocationsTraced)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPrefixTwin)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavrine::expander
