// Decoding throughput on a large module: many functions of many
// instructions with locations, a pool of String constants and sources.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "bytecode/codec.h"
#include "bytecode/validate.h"

namespace {

using namespace tavrine::bytecode;

std::string largeModuleFile() {
  Module m;
  for (int i = 0; i < 2000; ++i) m.Constants.push_back(Constant::string(fmt::format("constant text number {}", i)));
  for (int i = 0; i < 20; ++i) m.Sources[fmt::format("src/module{}.tvn", i)] = std::string(20000, 'x');
  // 2,000 functions of 501 instructions make about a million instructions, each with its own
  // location.
  for (int f = 0; f < 2000; ++f) {
    Function fn;
    fn.Name = fmt::format("main::function{}", f);
    fn.Parameters = 2;
    fn.Registers = 16;
    // Spreads the functions over the 20 sources, 100 to each; the path has to match a key of
    // Sources above.
    fn.SourcePath = fmt::format("src/module{}.tvn", f % 20);
    fn.ParameterTypes = {"Int", "Vector<String>"};
    fn.ResultType = "Int";
    for (int k = 0; k < 500; ++k) {
      // The modulo keeps each register number below the 16 declared: k = 15 gives 15, 0 and 1.
      fn.Code.push_back(Instruction{Opcode::ADD_INT, uint8_t(k % 16), uint8_t((k + 1) % 16), uint8_t((k + 2) % 16), 0});
      fn.Locations.push_back({uint32_t(k + 1), 3});
    }
    fn.Code.push_back(Instruction{Opcode::RETURN, 0, 0, 0, 0});
    // The RETURN gets a location too, so both lists end at 501 entries.
    fn.Locations.push_back({501, 1});
    m.Functions.push_back(std::move(fn));
  }
  return *Encode(m);
}

// Built on the first call and kept, so all the benchmarks here work on the same bytes.
const std::string& file() {
  static const std::string f = largeModuleFile();
  return f;
}

void BM_Decode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Decode(file()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file().size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_DecodeOwned(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(DecodeOwned(file()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file().size()));
}
BENCHMARK(BM_DecodeOwned)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
  // Decoded before the loop, so only encoding is timed.
  Module m = *Decode(file());
  for (auto _ : state) benchmark::DoNotOptimize(Encode(m));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file().size()));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

// The validator's share of a decode.
void BM_Validate(benchmark::State& state) {
  Module m = *Decode(file());
  for (auto _ : state) benchmark::DoNotOptimize(Validate(m));
  // Validation reads the module, not the file; using the file's size puts its rate on the same
  // scale as BM_Decode's, so the two can be compared directly.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file().size()));
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

}  // namespace
