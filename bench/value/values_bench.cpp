/*
 * Times small operations on runtime values one at a time: display, JSON text, dictionary lookup
 * and update, vector building, integer addition and materializing. Each benchmark makes its input
 * before the timed loop and reuses it, except vector building, where construction is the work
 * measured. Results go to DoNotOptimize so that the compiler cannot drop the calls.
 */
#include <benchmark/benchmark.h>

#include "value/builders.h"
#include "value/dicts.h"
#include "value/display.h"
#include "value/numbers.h"
#include "value/public_values.h"
#include "value/registers.h"

namespace tavrine::value {
namespace {

Value smallRecord() {
  auto r = make<Record>("app::Point", 2);
  r->put("x", Value::integer(1));
  r->put("y", Value::floating(2.5));
  return Value::object(std::move(r));
}

void BM_DisplayRecord(benchmark::State& state) {
  Value r = smallRecord();
  for (auto _ : state) benchmark::DoNotOptimize(Display(r));
}
BENCHMARK(BM_DisplayRecord);

void BM_JsonStringifyIntVector(benchmark::State& state) {
  std::vector<int64_t> ints(1000);
  // Multiples of 7 from 0 to 6993, so the numbers written have one to four digits.
  for (size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<int64_t>(i * 7);
  Value v = makeIntVector(std::move(ints));
  for (auto _ : state) benchmark::DoNotOptimize(jsonStringify(v));
}
BENCHMARK(BM_JsonStringifyIntVector);

void BM_DictGetSmall(benchmark::State& state) {
  auto d = make<DictValue>(4);
  for (const char* k : {"alpha", "beta", "gamma", "delta"}) d->put(k, Value::integer(1));
  // The key looked up is present and was the last one put in.
  for (auto _ : state) benchmark::DoNotOptimize(d->get("delta"));
}
BENCHMARK(BM_DictGetSmall);

void BM_DictAssocLayer(benchmark::State& state) {
  DictValueArena arena;
  auto base = arena.allocate(4);
  for (const char* k : {"alpha", "beta", "gamma", "delta"}) base->put(k, Value::integer(1));
  // The same base is passed each time and the result dropped, so updates are not chained on one
  // another.
  for (auto _ : state) benchmark::DoNotOptimize(dictAssoc(arena, base, "beta", Value::integer(2)));
}
BENCHMARK(BM_DictAssocLayer);

void BM_BuildIntVector(benchmark::State& state) {
  for (auto _ : state) {
    // A new builder for each iteration, so its setup is timed along with the 1,000 appends.
    VectorBuilder b(1000, VectorStorage::Undecided);
    for (int64_t i = 0; i < 1000; ++i) b.append(Value::integer(i));
    benchmark::DoNotOptimize(b.registerValue());
  }
}
BENCHMARK(BM_BuildIntVector);

void BM_NumberAddInts(benchmark::State& state) {
  Value a = Value::integer(40), b = Value::integer(2);
  for (auto _ : state) benchmark::DoNotOptimize(executeNumberRegisterOperation(NumberOp::Add, a, b));
}
BENCHMARK(BM_NumberAddInts);

void BM_MaterializeDict(benchmark::State& state) {
  auto d = make<DictValue>(8);
  for (int i = 0; i < 8; ++i) d->put("k" + std::to_string(i), Value::integer(i));
  Value v = Value::object(std::move(d));
  for (auto _ : state) benchmark::DoNotOptimize(materialize(v));
}
BENCHMARK(BM_MaterializeDict);

}  // namespace
}  // namespace tavrine::value
