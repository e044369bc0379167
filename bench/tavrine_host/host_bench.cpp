// The file and storage tasks against a bare read of the same file, and the
// start of a child process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tavrine/host/native_host.h"
#include "value/plain.h"

namespace {

using tavrine::value::Value;

// Owns a temporary directory with a 4 KiB and a 1 MiB file, and a host rooted there whose store
// already holds the entry that BM_StoreGet4KiB reads.
struct Fixture {
  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-bench-XXXXXX").string();
    // mkdtemp replaces the X characters inside the buffer it is given, so the pattern has to be a
    // writable string.
    root = ::mkdtemp(pattern.data());
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before a
    // benchmark can read the file.
    std::ofstream(root + "/small.txt") << std::string(4096, 's');
    std::ofstream(root + "/large.txt") << std::string(1 << 20, 'l');
    tavrine::host::HostOptions options;
    options.environment = tavrine::host::Environment({"PATH=/usr/bin:/bin"});
    // The host is an optional because it needs the directory path, which is known only once the
    // constructor body runs.
    host.emplace(tavrine::host::newNativeHost(root, {}, nullptr, std::move(options)));
    (void)host->RunTask("store.set", {tavrine::value::makeString("bench"), tavrine::value::makeString("key"),
                                      tavrine::value::makeString(std::string(4096, 'v'))});
  }
  ~Fixture() { std::filesystem::remove_all(root); }
  std::string root;
  std::optional<tavrine::host::NativeHost> host;
};

// Built on first use and destroyed at normal process exit, which removes the directory.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void bareRead(benchmark::State& state, const char* name) {
  std::string path = fixture().root + "/" + name;
  // Allocated once, outside the timing. At 2 MiB it is twice the larger file, so reading stops at
  // end of file; a file larger than the buffer would be cut short without an error.
  std::string buffer(2 << 20, '\0');
  for (auto _ : state) {
    // Opening and closing stay inside the loop, because a task call that names a path is compared
    // with the whole sequence and not with the read alone.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    size_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer.data() + total, buffer.size() - total)) > 0) total += static_cast<size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
}

void task(benchmark::State& state, const char* name, std::vector<std::string> args) {
  for (auto _ : state) {
    std::vector<Value> values;
    // RunTask takes over the vector, so the arguments are made afresh for each call and their cost
    // is measured with it.
    for (const auto& a : args) values.push_back(tavrine::value::makeString(a));
    auto r = fixture().host->RunTask(name, std::move(values));
    if (!r) state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r);
  }
}

void BM_BareRead4KiB(benchmark::State& s) { bareRead(s, "small.txt"); }
void BM_FsRead4KiB(benchmark::State& s) { task(s, "fs.read", {"small.txt"}); }
void BM_BareRead1MiB(benchmark::State& s) { bareRead(s, "large.txt"); }
void BM_FsRead1MiB(benchmark::State& s) { task(s, "fs.read", {"large.txt"}); }
void BM_StoreGet4KiB(benchmark::State& s) { task(s, "store.get", {"bench", "key"}); }

// The child does no work and gets an empty argument list, so the time is mainly that of starting a
// process and waiting for it.
void BM_ProcRunTrue(benchmark::State& state) {
  for (auto _ : state) {
    auto r = fixture().host->RunTask("proc.run", {tavrine::value::makeString("true"), tavrine::value::makeList({})});
    if (!r) state.SkipWithError(r.error().message.c_str());
  }
}

BENCHMARK(BM_BareRead4KiB);
BENCHMARK(BM_FsRead4KiB);
BENCHMARK(BM_BareRead1MiB);
BENCHMARK(BM_FsRead1MiB);
BENCHMARK(BM_StoreGet4KiB);
// Process start times vary a lot, so five repetitions are run and only their aggregates are
// printed.
BENCHMARK(BM_ProcRunTrue)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
