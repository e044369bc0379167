// Parse throughput of the strict and the lazy parser on large documents
// of three shapes: records with strings, packed Int arrays, and Floats.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "jsonvalue/lazy.h"
#include "jsonvalue/parse.h"
#include "jsonvalue/record_tree.h"

namespace {

// About 8 MiB of API-style records: keys, short and long strings, numbers,
// nested arrays, some escapes and non-ASCII text.
const std::string& recordsDocument() {
  // Built on the first call and kept for the process, so the strict and the lazy benchmark read
  // the same text. The fixed seed gives repeated runs of one build the same document.
  static const std::string text = [] {
    std::mt19937 rng(7);
    std::string out = "[";
    for (int i = 0; out.size() < (8u << 20); ++i) {
      // The comma goes before each element but the first, so the array never ends in one.
      if (i) out += ',';
      // The score joins two whole numbers with a dot: draws 12 and 5 give 12.5, not 12.05, and any
      // pair gives a valid JSON number. The quotes and the line break in "bio" are JSON escapes,
      // while the accented letter is raw UTF-8.
      out += "{\"id\":" + std::to_string(i) + ",\"name\":\"user " + std::to_string(rng() % 100000) +
             "\",\"email\":\"someone" + std::to_string(i) + "@example.com\",\"active\":" +
             (rng() % 2 ? "true" : "false") + ",\"score\":" + std::to_string(rng() % 1000) + "." +
             std::to_string(rng() % 100) +
             ",\"tags\":[\"alpha\",\"beta\",\"gamma\"],\"bio\":\"Caf\xc3\xa9 owner; likes \\\"quotes\\\" "
             "and long descriptions that go on for a while\\n\",\"ids\":[1,2,3,4,5,6,7,8]}";
    }
    return out + "]";
  }();
  return text;
}

const std::string& integersDocument() {
  static const std::string text = [] {
    std::mt19937 rng(8);
    std::string out = "[";
    for (int i = 0; out.size() < (8u << 20); ++i) {
      if (i) out += ',';
      // The cast reads the 32-bit draw as signed, so 4294967295 becomes -1 and about half of the
      // numbers are negative.
      out += std::to_string(static_cast<int32_t>(rng()));
    }
    return out + "]";
  }();
  return text;
}

const std::string& floatsDocument() {
  static const std::string text = [] {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> d(-1000, 1000);
    std::string out = "[";
    for (int i = 0; out.size() < (8u << 20); ++i) {
      if (i) out += ',';
      // `to_string` writes six decimals and no exponent, so 0.5 becomes 0.500000.
      out += std::to_string(d(rng));
    }
    return out + "]";
  }();
  return text;
}

// The document function is a template argument, so one body serves all three shapes. It is called
// before the loop, which keeps building the text out of the time.
template <const std::string& (*Document)()>
void strictParse(benchmark::State& state) {
  const std::string& text = Document();
  for (auto _ : state) {
    // The value is destroyed at the end of each iteration, so its teardown is measured along with
    // the parse.
    auto v = tavrine::jsonvalue::Parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <const std::string& (*Document)()>
void lazyParse(benchmark::State& state) {
  // The text is copied once into a shared string, and every iteration parses that one. Nothing
  // reads the result, so work that is put off until a value is read does not show in the time.
  auto shared = tavrine::value::make<tavrine::value::String>(std::string(Document()));
  for (auto _ : state) {
    auto v = tavrine::jsonvalue::ParseLazy(shared);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * shared->size()));
}

BENCHMARK(strictParse<recordsDocument>)->Name("Parse/records")->Unit(benchmark::kMillisecond);
BENCHMARK(lazyParse<recordsDocument>)->Name("ParseLazy/records")->Unit(benchmark::kMillisecond);
BENCHMARK(strictParse<integersDocument>)->Name("Parse/integers")->Unit(benchmark::kMillisecond);
BENCHMARK(lazyParse<integersDocument>)->Name("ParseLazy/integers")->Unit(benchmark::kMillisecond);
BENCHMARK(strictParse<floatsDocument>)->Name("Parse/floats")->Unit(benchmark::kMillisecond);
BENCHMARK(lazyParse<floatsDocument>)->Name("ParseLazy/floats")->Unit(benchmark::kMillisecond);

// An editor's change of a 5 MB document as it comes over the wire: one
// string of short lines, each ending in an escaped line break, and a
// function's indentation escaped nowhere.
const std::string& documentChange() {
  static const std::string text = [] {
    std::string out = R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":)"
                      R"({"uri":"file:///project/main.tvn","version":2},"contentChanges":[{"text":")";
    for (int i = 0; out.size() < (5u << 20); ++i) {
      // The doubled backslash leaves a backslash and an n in the text, as JSON needs; a real line
      // break inside a JSON string would be invalid.
      out += "def f" + std::to_string(i) + " [p: Point a: Int] -> Int\\n  let c (+ a p.x)\\n  let d (* c p.y)\\n"
             "  + c (- d " + std::to_string(i) + ")\\n\\n";
    }
    // Closes, in order, the string, the change, the list of changes, the params and the message.
    return out + "\"}]}}";
  }();
  return text;
}

void treeParse(benchmark::State& state) {
  const std::string& text = documentChange();
  for (auto _ : state) {
    auto v = tavrine::jsonvalue::ParseTree(text, tavrine::jsonvalue::NumberRule::Wide);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(treeParse)->Name("ParseTree/document change")->Unit(benchmark::kMillisecond);

// Reading every member of a large object through Field: linear overall
// because large objects are indexed.
void lazyFieldLookups(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string text = "{";
  // For n = 2 the text comes to `{"k0":0,"k1":1}`.
  for (int i = 0; i < n; ++i) text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  text += "}";
  auto doc = *tavrine::jsonvalue::ParseLazy(text);
  std::vector<std::string> keys;
  // The keys are made beforehand so that building strings is not measured. All of them exist in
  // the object, so failed lookups are not covered.
  for (int i = 0; i < n; ++i) keys.push_back("k" + std::to_string(i));
  for (auto _ : state) {
    for (const std::string& k : keys) benchmark::DoNotOptimize(tavrine::jsonvalue::Field(doc, k));
  }
  // An item is one lookup, so the rates at 1000 and 100000 members compare directly; a scan per
  // lookup would make the larger one far slower.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(lazyFieldLookups)->Arg(1000)->Arg(100000);

}  // namespace
