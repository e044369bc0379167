// An editor's diagnostics after an edit of a project with macros, as the
// language server asks for them: the project of bench/lsp/macro_project.py
// (50 modules using `std/control`'s `cond`, and an entry declaring the
// application), its directory in TAVRINE_MACRO_PROJECT. Each round edits the
// project and analyses the entry again, so every check has memory of the
// one before, as in an editor session. A fixed count of rounds, so that
// two builds' instruction counts (callgrind) compare round for round.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "generated_project.h"
#include "language/cache.h"
#include "language/service.h"

namespace {

using namespace tavrine::language;

const Files* macroProject() {
  static const Files* files = []() -> const Files* {
    const char* dir = std::getenv("TAVRINE_MACRO_PROJECT");
    if (!dir) return nullptr;
    Files found = tavrine::bench::tvnFilesOf(dir);
    if (!found.contains("m25.tvn") || !found.contains("m24.tvn")) return nullptr;
    return new Files(std::move(found));
  }();
  return files;
}

// Replaces the first `from` in `text` by `to`; false when there is none.
bool replaceFirst(std::string& text, std::string_view from, std::string_view to) {
  size_t at = text.find(from);
  if (at == std::string::npos) return false;
  text.replace(at, from.size(), to);
  return true;
}

// Runs `edit` (given the round) on a copy of the project, then the
// server's analysis of the entry, round after round.
// The one workspace of the benchmarks, as a server has one.
Workspace& workspace() {
  static Workspace* kept = NewWorkspace().release();
  return *kept;
}

// The server's analysis of the entry, and the teardown it leaves for later.
void analyse(const Files& files) {
  benchmark::DoNotOptimize(workspace().AnalyzeDiagnostics(files, "main.tvn", "main.tvn", true, {}));
  DropFinishedChecks();
}

// The same in the rounds, apart, so that a profiler can count what the
// rounds alone do (callgrind's --toggle-collect=*analyseEdited*).
[[gnu::noinline]] void analyseEdited(const Files& files) { analyse(files); }

template <class Edit>
void diagnosticsAfter(benchmark::State& state, Edit edit) {
  if (!macroProject()) {
    state.SkipWithError("set TAVRINE_MACRO_PROJECT to a project bench/lsp/macro_project.py wrote");
    return;
  }
  Files files = *macroProject();
  analyse(files);
  int round = 0;
  for (auto _ : state) {
    if (!edit(files, ++round)) {
      state.SkipWithError("the project does not have the lines the edit changes");
      return;
    }
    analyseEdited(files);
  }
}

// A one-line change inside a function body of the middle module.
void BM_DiagnosticsAfterABodyEdit(benchmark::State& state) {
  const std::string original = macroProject() ? macroProject()->at("m25.tvn") : "";
  diagnosticsAfter(state, [&](Files& files, int round) {
    std::string text = original;
    if (!replaceFirst(text, "let r (* q 2)", "let r (* q " + std::to_string(round + 3) + ")")) return false;
    files["m25.tvn"] = std::move(text);
    return true;
  });
}
BENCHMARK(BM_DiagnosticsAfterABodyEdit)->Unit(benchmark::kMillisecond)->Iterations(60);

// A parameter's type of a function the next module calls, changed and
// changed back in turn: every other round that module has a diagnostic.
// Between two rounds a body of the next module is edited and checked
// (untimed), as the editor benchmark interleaves the two, so that no round
// finds the very project of an earlier one.
void BM_DiagnosticsAfterASignatureChange(benchmark::State& state) {
  const std::string original = macroProject() ? macroProject()->at("m24.tvn") : "";
  const std::string next = macroProject() ? macroProject()->at("m25.tvn") : "";
  diagnosticsAfter(state, [&](Files& files, int round) {
    state.PauseTiming();
    std::string body = next;
    const bool edited = replaceFirst(body, "let r (* q 2)", "let r (* q " + std::to_string(round + 100003) + ")");
    files["m25.tvn"] = std::move(body);
    analyse(files);
    state.ResumeTiming();
    std::string text = original;
    if (!edited ||
        (round % 2 && !replaceFirst(text, "def f24_00 [a: Int b: Int] -> Int", "def f24_00 [a: Int b: String] -> Int")))
      return false;
    files["m24.tvn"] = std::move(text);
    return true;
  });
}
BENCHMARK(BM_DiagnosticsAfterASignatureChange)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
