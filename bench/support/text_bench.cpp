// Hot text paths of the shared core: JSON string escaping, quoting, float
// text and UTF-8 walks.
#include <benchmark/benchmark.h>

#include <string>

#include "support/float_text.h"
#include "support/json_writer.h"
#include "support/quote.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace {

// Each line is 32 bytes and 26 code points, with UTF-8 sequences of one to four bytes and a
// newline that JSON must escape; 256 lines make 8192 bytes.
std::string mixedText() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += "plain words, caf\xC3\xA9 <b> \xE2\x82\xAC \xF0\x9F\x98\x80\n";
  return s;
}

// Holds no quote, backslash or control character, so JSON has nothing here that it must escape. At
// 13312 bytes it is longer than the mixed text, so compare the two by bytes per second, not by
// time.
std::string asciiText() {
  std::string s;
  for (int i = 0; i < 256; ++i) s += "plain words and identifiers_123 for a record field; ";
  return s;
}

void BM_JsonString(benchmark::State& state, const std::string& text) {
  // Reused across iterations, so once the buffer has grown the loop mostly times escaping, not
  // allocation.
  std::string out;
  for (auto _ : state) {
    out.clear();
    tavrine::json::appendString(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts input bytes, not the longer escaped output.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// The macro places the argument inside a lambda, so the text is built before the timed loop
// starts.
BENCHMARK_CAPTURE(BM_JsonString, ascii, asciiText());
BENCHMARK_CAPTURE(BM_JsonString, mixed, mixedText());

void BM_Quote(benchmark::State& state, const std::string& text) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    tavrine::appendQuoted(out, text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK_CAPTURE(BM_Quote, ascii, asciiText());
BENCHMARK_CAPTURE(BM_Quote, mixed, mixedText());

void BM_CountRunes(benchmark::State& state) {
  const std::string text = mixedText();
  for (auto _ : state) benchmark::DoNotOptimize(tavrine::utf8::countRunes(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_CountRunes);

// 0.1 + 0.2 needs 17 digits to read back exactly, and the last literal is 2^53 + 1, which a double
// rounds to 9007199254740992.
const double kFloats[] = {0.1 + 0.2, 1e21, 123456.0, 1.5e-7, 3.0, -2.5e300, 0.0001, 9007199254740993.0};

void BM_FloatDisplay(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (double x : kFloats) tavrine::floattext::appendDisplay(out, x);
    benchmark::DoNotOptimize(out.data());
  }
  // One iteration formats all eight values, so the rate is per number.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(kFloats)));
}
BENCHMARK(BM_FloatDisplay);

void BM_FloatJson(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    for (double x : kFloats) tavrine::floattext::appendJson(out, x);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(kFloats)));
}
BENCHMARK(BM_FloatJson);

void BM_ParseDecimal(benchmark::State& state) {
  const char* texts[] = {"0.30000000000000004", "1e21", "-2.5", "123456", ".5", "1.5e-7"};
  for (auto _ : state)
    for (const char* t : texts) benchmark::DoNotOptimize(tavrine::floattext::parseDecimal(t));
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(std::size(texts)));
}
BENCHMARK(BM_ParseDecimal);

void BM_SimpleFold(benchmark::State& state) {
  tavrine::unicode::simpleFold(0x3C3);  // the table is built once, outside the loop
  char32_t r = 0;
  for (auto _ : state) {
    // The mask cycles through 1024 code points, 0xC0 to 0x4BF, then starts again at 0xC0.
    benchmark::DoNotOptimize(tavrine::unicode::simpleFold(0xC0 + (r++ & 0x3FF)));
  }
}
BENCHMARK(BM_SimpleFold);

}  // namespace
