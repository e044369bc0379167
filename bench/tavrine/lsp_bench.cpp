// The language server's steps in process over a generated project of 200
// loose modules with one document open: rebuilding the project files from
// disk (what every request does first), and a hover and a completion
// request whole. bench/lsp/lsp_wire.py measures the same over the wire.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tavrine/lsp/server.h"

namespace {

using namespace tavrine::lsp;

// Each module: a record and eight functions calling their neighbour and,
// for the first, the module before it.
std::string module(int i) {
  std::string out = i > 0 ? fmt::format("use \"m{:03}\"\n\n", i - 1) : "";
  out += fmt::format("record Point{}\n  x: Int\n  y: Int\n\ndef make{} [x: Int y: Int] -> Point{}\n  Point{}\n"
                     "    :x x\n    :y y\n\n",
                     i, i, i, i);
  for (int j = 0; j < 8; ++j) {
    const std::string inner = j > 0    ? fmt::format("(f{:03}_{} b a)", i, j - 1)
                              : i > 0 ? fmt::format("(m{:03}.f{:03}_0 a b)", i - 1, i - 1)
                                      : "a";
    out += fmt::format("def f{:03}_{} [a: Int b: Int] -> Int\n  let p (make{} a b)\n  let q (+ p.x {})\n"
                       "  let r (* q 2)\n  if (> r 100)\n    - r 1\n    + r 1\n\n",
                       i, j, i, inner);
  }
  return out;
}

class NoInput final : public ByteSource {
 public:
  tavrine::Result<size_t> read(char*, size_t) override { return size_t{0}; }
};
class Discard final : public ByteSink {
 public:
  tavrine::Result<void> write(std::string_view) override { return {}; }
};

struct Project {
  Project() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-lsp-bench-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
    for (int i = 0; i < 200; ++i) std::ofstream(fmt::format("{}/m{:03}.tvn", root, i)) << module(i);
    // The walk keeps texts only of files quiet for a while, as an
    // editor's project mostly is.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    server.rootPath = root;
    uri = "file://" + root + "/m150.tvn";
    server.documents[uri] = module(150);
    (void)server.publishDiagnostics();
  }
  ~Project() { std::filesystem::remove_all(root); }
  PositionParams at(int64_t line, int64_t character) const {
    PositionParams p;
    p.textDocument.uri = uri;
    p.position = {line, character};
    return p;
  }

  std::string root;
  std::string uri;
  NoInput in;
  Discard out;
  lspServer server{in, out};
};

Project& project() {
  static Project p;
  return p;
}

void BM_ProjectFiles(benchmark::State& state) {
  Project& p = project();
  for (auto _ : state) benchmark::DoNotOptimize(p.server.projectFiles());
}
BENCHMARK(BM_ProjectFiles)->Unit(benchmark::kMicrosecond);

// Hover on a call inside the open module (line 19: "  let q (+ p.x (f150_0 b a))").
void BM_Hover(benchmark::State& state) {
  Project& p = project();
  const PositionParams at = p.at(19, 18);
  for (auto _ : state) benchmark::DoNotOptimize(p.server.hover(at));
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMicrosecond);

void BM_Completion(benchmark::State& state) {
  Project& p = project();
  const PositionParams at = p.at(20, 11);
  for (auto _ : state) benchmark::DoNotOptimize(p.server.completion(at));
}
BENCHMARK(BM_Completion)->Unit(benchmark::kMicrosecond);

// A change of the open module to its published diagnostics: every text is
// new (a counter in a comment), so no analysis is taken from the cache.
void BM_Publication(benchmark::State& state) {
  Project& p = project();
  DidChangeParams change;
  change.textDocument.uri = p.uri;
  change.contentChanges.resize(1);
  // Kept across runs of this function: a repeated text would be an
  // analysis from the cache.
  static int64_t n = 0;
  for (auto _ : state) {
    change.contentChanges[0].text = module(150) + fmt::format("# edit {}\n", ++n);
    benchmark::DoNotOptimize(p.server.didChange(DidChangeParams(change)));
  }
}
BENCHMARK(BM_Publication)->Unit(benchmark::kMillisecond);

// A document of 60,000 functions (5 MB) indexed afresh, and indexed from
// its index before an edit a quarter through it, as each change does.
std::string largeDocument(int edited) {
  std::string out = "record Point\n  x: Int\n  y: Int\n";
  for (int i = 0; i < 60000; ++i)
    out += fmt::format("\ndef f{} [p: Point a: Int] -> Int\n  let c (+ a p.x)\n  let d (* c p.y)\n  + c (- d {}{})\n", i,
                       i, i == 15000 ? std::to_string(edited) : "");
  return out;
}

void BM_LineIndexAfresh(benchmark::State& state) {
  const std::string text = largeDocument(1);
  for (auto _ : state) benchmark::DoNotOptimize(LineIndex(text));
}
BENCHMARK(BM_LineIndexAfresh)->Unit(benchmark::kMillisecond);

void BM_LineIndexAfterAnEdit(benchmark::State& state) {
  const std::string before = largeDocument(1);
  const std::string after = largeDocument(12);
  const LineIndex earlier(before);
  for (auto _ : state) benchmark::DoNotOptimize(LineIndex(after, earlier, before));
}
BENCHMARK(BM_LineIndexAfterAnEdit)->Unit(benchmark::kMillisecond);

}  // namespace
