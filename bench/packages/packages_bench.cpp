// Loading a locked workspace, verifying an archive and the content digest
// against plain SHA-256 of the same bytes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "packages/archive.h"
#include "packages/digest.h"
#include "packages/lock.h"
#include "packages/workspace.h"
#include "packages/zip_format.h"
#include "support/sha256.h"

namespace tavrine::packages {
namespace {

// Creates missing parent directories and replaces an existing file. The temporary stream closes at
// the end of its statement, so the text is written out before the caller goes on.
void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The first line makes the text differ from file to file. Functions are named by the length so
// far, which only grows, so no name repeats: after the 13 bytes of `# module 0/0` and its line
// break come f13, then f29. The result passes 2048 bytes by less than one function.
std::string sourceText(int package, int file) {
  std::string text = "# module " + std::to_string(package) + "/" + std::to_string(file) + "\n";
  while (text.size() < 2048) text += "def f" + std::to_string(text.size()) + " [x]\n  x\n";
  return text;
}

// A project depending on 20 path packages of 50 files each, locked once.
class LockedProject {
 public:
  LockedProject() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-bench-XXXXXX").string();
    // `mkdtemp` replaces the X characters in place, so it needs the string's own writable buffer.
    root_ = mkdtemp(pattern.data());
    std::string deps;
    for (int p = 0; p < 20; ++p) {
      const std::string name = "bench/p" + std::to_string(p);
      const std::string dir = root_ + "/deps/p" + std::to_string(p);
      writeFile(dir + "/tavrine.json", R"({"name": ")" + name + R"(", "version": "1.0.0", "entry": "main.tvn"})");
      writeFile(dir + "/main.tvn", sourceText(p, 0));
      // With `main.tvn`, files m1 to m49 make up the 50.
      for (int f = 1; f < 50; ++f) writeFile(dir + "/lib/m" + std::to_string(f) + ".tvn", sourceText(p, f));
      // For p = 3 this adds `"bench/p3": {"version": "1.0.0", "path": "../deps/p3"}`. The path is
      // relative to the `app` directory, which sits beside `deps`.
      deps += std::string(deps.empty() ? "" : ", ") + "\"" + name + R"(": {"version": "1.0.0", "path": "../deps/p)" +
              std::to_string(p) + "\"}";
    }
    writeFile(root_ + "/app/tavrine.json",
              R"({"name": "bench/app", "version": "0.1.0", "entry": "main.tvn", "dependencies": {)" + deps + "}}");
    writeFile(root_ + "/app/main.tvn", "app main\n");
    // Locking comes last, when all manifests and sources are on disk. A failure ends the process.
    if (!UpdateLock(root_ + "/app")) std::abort();
  }
  ~LockedProject() { std::filesystem::remove_all(root_); }
  std::string app() const { return root_ + "/app"; }

 private:
  // Owned by this object, whose destructor deletes the whole tree; a copy would delete the same
  // directory again.
  std::string root_;
};

void BM_LoadWorkspace(benchmark::State& state) {
  // The library may call this function several times to settle the iteration count, and a static
  // builds the project just once.
  static LockedProject project;
  size_t files = 0;
  for (auto _ : state) {
    auto ws = LoadWorkspace(project.app());
    if (!ws) state.SkipWithError(ws.error().message.c_str());
    files = ws->Sources.size();
    benchmark::DoNotOptimize(ws);
  }
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_LoadWorkspace)->Unit(benchmark::kMillisecond);

SourceSet benchSources(int count) {
  SourceSet sources;
  sources["main.tvn"] = sourceText(0, 0);
  // The offset keeps the names the same length, m1001 to m1255 for a count of 256, so their text
  // order is also their number order. `main.tvn` is part of the count.
  for (int f = 1; f < count; ++f) sources["lib/m" + std::to_string(1000 + f) + ".tvn"] = sourceText(0, f);
  return sources;
}

void BM_VerifyArchiveBytes(benchmark::State& state) {
  const SourceSet sources = benchSources(256);
  const Archive a = archiveManifest("bench/lib", "1.0.0", "main.tvn", {}, sources);
  json::Writer w;
  writeArchiveJSON(w, a);
  const std::string manifest = *w.finish() + "\n";
  std::vector<std::string> names;
  std::vector<ZipInput> entries = {{"tavrine-package.json", manifest}};
  // All names are stored before an entry is made from them, so no later growth of `names` can move
  // a string that an entry refers to.
  for (const auto& [path, text] : sources) names.push_back("src/" + path);
  // Steps through `names` alongside the second pass over `sources`. The set does not change in
  // between, so both passes have the same order and each name meets its own text.
  size_t i = 0;
  for (const auto& [path, text] : sources) entries.push_back({names[i++], text});
  const std::string bytes = *writeZip(entries);
  for (auto _ : state) {
    auto v = VerifyArchiveBytes(bytes);
    if (!v) state.SkipWithError(v.error().message.c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_VerifyArchiveBytes)->Unit(benchmark::kMicrosecond);

void BM_PackageDigest(benchmark::State& state) {
  const SourceSet sources = benchSources(256);
  size_t bytes = 0;
  // Adds up paths and texts, the same bytes that BM_RawSHA256 joins, so the two throughputs
  // compare directly. The package name and version are not counted.
  for (const auto& [path, text] : sources) bytes += path.size() + text.size();
  for (auto _ : state) benchmark::DoNotOptimize(packageDigest("bench/lib", "1.0.0", {}, sources));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PackageDigest)->Unit(benchmark::kMicrosecond);

// The same bytes through SHA-256 in one piece: the floor the framing adds to.
void BM_RawSHA256(benchmark::State& state) {
  const SourceSet sources = benchSources(256);
  std::string all;
  // Joined before the loop, so the copying is not measured.
  for (const auto& [path, text] : sources) all += path + text;
  for (auto _ : state) benchmark::DoNotOptimize(sha256::digest(all));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}
BENCHMARK(BM_RawSHA256)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavrine::packages
