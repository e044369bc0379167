// Native dispatch, highlighting tokens and ray casting: the paths a running
// program hits on every call or every frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "intrinsic/dispatch.h"
#include "sourcelex/token_cache.h"
#include "sourcelex/tokenizer.h"
#include "value/vectors.h"

namespace {

using tavrine::value::Value;
namespace intrinsic = tavrine::intrinsic;

// The name is passed on every call, so the lookup is measured with the call. BM_ExecuteById uses
// the same arguments without it.
void BM_ExecuteByName(benchmark::State& state) {
  std::vector<Value> args{Value::integer(12), Value::integer(18)};
  for (auto _ : state) benchmark::DoNotOptimize(intrinsic::Execute("math.gcd", args));
}
BENCHMARK(BM_ExecuteByName);

void BM_ExecuteById(benchmark::State& state) {
  std::vector<Value> args{Value::integer(12), Value::integer(18)};
  // Resolving before the loop keeps the lookup out of the time. The name must be a known native,
  // since the result is dereferenced at once.
  auto id = *intrinsic::Resolve("math.gcd");
  for (auto _ : state) benchmark::DoNotOptimize(intrinsic::ExecuteById(id, args));
}
BENCHMARK(BM_ExecuteById);

void BM_Resolve(benchmark::State& state) {
  // One iteration makes two lookups, so the reported time covers the pair.
  for (auto _ : state) {
    benchmark::DoNotOptimize(intrinsic::Resolve("math.vector-subtract"));
    benchmark::DoNotOptimize(intrinsic::Resolve("testing.approx"));
  }
}
BENCHMARK(BM_Resolve);

const std::string kAsciiLine =
    "  let total = math.sum (map items fn [x] (* x.price 1.25)) # running \"sum\" of prices";
// The accented letters are two-byte UTF-8 sequences and the check mark is three bytes. A hex
// escape takes in all hex digits that follow it, so an edit must not put a digit or a letter from
// a to f right behind one; `\xA8me` works because m is not a hex digit.
const std::string kMixedLine =
    "  let caf\xC3\xA9 = strings.splice \"cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\" 0 4 \"\xE2\x9C\x93\" # na\xC3\xAFve";

void BM_SourceTokensAscii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tavrine::sourcelex::sourceTokens(kAsciiLine, 0, 80));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kAsciiLine.size()));
}
BENCHMARK(BM_SourceTokensAscii);

void BM_SourceTokensNonAscii(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tavrine::sourcelex::sourceTokens(kMixedLine, 0, 80));
  // `size()` counts bytes, not characters, so an accented letter counts twice in the throughput.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kMixedLine.size()));
}
BENCHMARK(BM_SourceTokensNonAscii);

void BM_TokenCacheHit(benchmark::State& state) {
  // The cache outlives the loop and gets one untimed call with the same arguments first, so the
  // timed calls repeat a request it has already seen.
  tavrine::sourcelex::SourceTokenCache cache;
  std::vector<Value> args{tavrine::value::makeString(kAsciiLine), Value::integer(0), Value::integer(80)};
  (void)cache.execute(args);
  for (auto _ : state) benchmark::DoNotOptimize(cache.execute(args));
}
BENCHMARK(BM_TokenCacheHit);

// A 64 x 64 maze-like map with a border, cast at 320 columns.
std::vector<Value> castArgs(bool intVector) {
  const int64_t n = 64;
  std::vector<int64_t> cells(n * n, 0);
  // Cells are stored row by row, 0 for open and 1 to 4 for walls. Cell x = 10, y = 2 has 10 % 7 =
  // 3 and 2 % 5 = 2, so index 138 gets 1 + 12 % 4 = 1; at y = 6 the remainder is 1 and the cell
  // stays open.
  for (int64_t y = 0; y < n; ++y)
    for (int64_t x = 0; x < n; ++x)
      if (x == 0 || y == 0 || x == n - 1 || y == n - 1 || (x % 7 == 3 && y % 5 != 1)) cells[y * n + x] = 1 + (x + y) % 4;
  Value grid;
  // The same cells go out either packed or as a list of separate values, so both cast benchmarks
  // work on one map.
  if (intVector) {
    grid = tavrine::value::makeIntVector(cells);
  } else {
    std::vector<Value> boxed;
    for (int64_t c : cells) boxed.push_back(Value::integer(c));
    grid = tavrine::value::makeList(std::move(boxed));
  }
  // The arguments are positional. The 320 must agree with the 320 that both cast benchmarks report
  // as items per iteration.
  return {grid, Value::integer(n), Value::integer(n), Value::floating(1.5), Value::floating(1.5),
          Value::floating(0.7), Value::floating(1.2), Value::integer(320), Value::floating(64)};
}

void BM_CastFrameCompactInto(benchmark::State& state) {
  auto args = castArgs(true);
  // One frame is reused by all iterations, so allocating it is not measured.
  auto frame = tavrine::value::make<intrinsic::RayFrame>();
  for (auto _ : state) benchmark::DoNotOptimize(intrinsic::ExecuteRayFrameCompactInto(args, frame.get()));
  state.SetItemsProcessed(state.iterations() * 320);
}
BENCHMARK(BM_CastFrameCompactInto);

void BM_CastFramePlain(benchmark::State& state) {
  auto args = castArgs(false);
  for (auto _ : state) benchmark::DoNotOptimize(intrinsic::Execute("ray3d.cast-frame", args));
  state.SetItemsProcessed(state.iterations() * 320);
}
BENCHMARK(BM_CastFramePlain);

void BM_RayFrameMarshalJSON(benchmark::State& state) {
  auto args = castArgs(true);
  // The frame is filled by one untimed cast, so the loop measures writing JSON alone.
  auto frame = tavrine::value::make<intrinsic::RayFrame>();
  (void)intrinsic::ExecuteRayFrameCompactInto(args, frame.get());
  for (auto _ : state) benchmark::DoNotOptimize(intrinsic::MarshalJSON(frame.get()));
}
BENCHMARK(BM_RayFrameMarshalJSON);

}  // namespace

namespace {

// Flood fill over a 512 x 512 board of two kinds of String cell.
void BM_GridMatchingComponent(benchmark::State& state) {
  // `i % n` is the column and `i / n` the row. Cell 1028 is column 4 of row 2 and becomes a wall,
  // while cell 516, column 4 of row 1, stays floor. Odd rows hold no walls, so the floor is one
  // connected region.
  const int64_t n = 512;
  std::vector<Value> cells;
  for (int64_t i = 0; i < n * n; ++i)
    cells.push_back(tavrine::value::makeString((i % n) % 9 == 4 && (i / n) % 2 == 0 ? "wall" : "floor"));
  std::vector<Value> args{tavrine::value::makeList(std::move(cells)), Value::integer(n), Value::integer(n),
                          Value::integer(0)};
  for (auto _ : state) benchmark::DoNotOptimize(intrinsic::Execute("grid.matching-component", args));
  // Counts the whole board, 262144 cells, and not just those that match.
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_GridMatchingComponent);

}  // namespace
