// Round trips of the database host and result conversion.
//
// The round-trip benchmarks need a server: set TAVRINE_DATABASE_URL, e.g.
//   export TAVRINE_DATABASE_URL=postgresql://postgres@127.0.0.1:5432/postgres
//   build/bench/tavrine_database_bench --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (the last two lines as one command)
// The conversion benchmark runs without one.
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "tavrine/database/native_database.h"
#include "tavrine/database/rows.h"
#include "value/plain.h"

namespace tavrine::database {
namespace {

// The local static is initialised once, on the first call, and that initialisation is thread-safe,
// so the threads of a 16-thread run share one connection object. An unset or empty variable gives
// null, which then holds for the whole process, so callers must test the result before use.
NativeDatabase* sharedDatabase() {
  static NativeDatabase* db = [] {
    const char* url = std::getenv("TAVRINE_DATABASE_URL");
    return url && *url ? new NativeDatabase(url) : nullptr;
  }();
  return db;
}

void roundTrips(benchmark::State& state, bool prepared) {
  NativeDatabase* db = sharedDatabase();
  if (!db) {
    state.SkipWithError("TAVRINE_DATABASE_URL is not set");
    return;
  }
  // Starting at the thread's index and counting up changes the parameter on each turn. The
  // sequences overlap between threads: thread 0 sends 0, 1, 2 and thread 1 sends 1, 2, 3.
  int64_t i = state.thread_index();
  for (auto _ : state) {
    value::Value params = value::makeList({value::Value::integer(i++)});
    // Both branches send the same text and parameters, so a gap between the two benchmarks comes
    // from the call used.
    auto r = prepared ? db->PreparedQuery("select $1::int8 as v", params) : db->Query("select $1::int8 as v", params);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PreparedRoundTrip(benchmark::State& state) { roundTrips(state, true); }
void BM_PlainRoundTrip(benchmark::State& state) { roundTrips(state, false); }
// Threads spend much of a round trip waiting for the server, which CPU time would leave out, so
// rates are taken over wall-clock time.
BENCHMARK(BM_PreparedRoundTrip)->Threads(1)->Threads(16)->UseRealTime();
BENCHMARK(BM_PlainRoundTrip)->Threads(1)->Threads(16)->UseRealTime();

void BM_QueryTenThousandRows(benchmark::State& state) {
  NativeDatabase* db = sharedDatabase();
  if (!db) {
    state.SkipWithError("TAVRINE_DATABASE_URL is not set");
    return;
  }
  for (auto _ : state) {
    auto r = db->PreparedQuery("select g as id, 'name ' || g as name, g * 0.5 as score, g % 2 = 0 as even "
                               "from generate_series(1, 10000) g",
                               value::makeList({}));
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
  // One iteration counts as 10,000 items, which makes the reported rate rows per second, not
  // queries per second.
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_QueryTenThousandRows)->UseRealTime();

// The conversion alone: 10,000 rows of an int, a text, a float and a bool.
class RepeatingReader final : public RowReader {
 public:
  // Rows handed out so far. It is not reset, so a reader serves one conversion and the benchmark
  // builds a new one for each iteration.
  size_t rows = 0;
  Result<std::vector<std::string>> Columns() override { return std::vector<std::string>{"id", "name", "score", "even"}; }
  Result<std::vector<uint32_t>> Types() override {
    // One type per column, in the order of the names above and of the cells that Next fills.
    return std::vector<uint32_t>{oid::Int8, 25, oid::Float8, oid::Bool};
  }
  Result<bool> Next(std::vector<Cell>& cells) override {
    // False marks the end of the result and leaves the cells as they were.
    if (rows == 10000) return false;
    ++rows;
    // The four cells are built again for each row, so that cost is part of the measured time.
    cells = {Cell{"123456", false}, Cell{"name 123456", false}, Cell{"61728", false}, Cell{"t", false}};
    return true;
  }
  void Close() override {}
};

void BM_ConvertTenThousandRows(benchmark::State& state) {
  for (auto _ : state) {
    RepeatingReader reader;
    ResultBudget budget;
    auto r = readDatabaseRows(reader, budget);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ConvertTenThousandRows);

}  // namespace
}  // namespace tavrine::database
