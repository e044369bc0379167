// Throughput of the archive natives on realistic inputs: ZIP listing and
// inflating, and turning XHTML spine documents into text.
#include <benchmark/benchmark.h>

#include "intrinsic/archive/archive_natives.h"
#include "intrinsic/archive/epub_document.h"
#include "intrinsic/archive/xml_tokens.h"
#include "../../tests/intrinsic/archive/zip_fixture.h"
#include "value/plain.h"

namespace {

using tavrine::intrinsic::archive::testing::ZipBuilder;
namespace archive = tavrine::intrinsic::archive;
namespace value = tavrine::value;

// About `bytes` of XHTML prose: paragraphs, a heading per chapter, entities.
std::string xhtml(size_t bytes) {
  std::string out = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>T</title>"
                    "</head><body><h1>Chapter</h1>";
  // Whole paragraphs are added until the size is reached, so the text runs over by less than one
  // paragraph, plus the closing tags.
  while (out.size() < bytes)
    out += "<p class=\"body\">It was the best of times, it was the worst of times &amp; the age of "
           "wisdom,<br/> the age of&nbsp;foolishness &#8212; <em>the epoch</em> of belief.</p>\n";
  return out + "</body></html>";
}

void BM_ReadDocument(benchmark::State& state) {
  const std::string doc = xhtml(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(archive::readDocument(doc));
  // Uses the real length of the document, since it is a little longer than the size asked for.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReadDocument)->Arg(64 << 10)->Arg(4 << 20);

void BM_XmlTokens(benchmark::State& state) {
  const std::string doc = xhtml(4 << 20);
  for (auto _ : state) {
    // A reader goes through the document once, up to End, so each iteration needs a new one.
    archive::XmlTokenReader reader(doc);
    archive::XmlToken token;
    // The count gives the loop a result that the compiler has to keep. The End token is not
    // counted.
    size_t n = 0;
    while (reader.next(token) != archive::XmlTokenKind::End) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_XmlTokens);

void BM_DecodeZip(benchmark::State& state) {
  ZipBuilder zip;
  const std::string text = xhtml(256 << 10);
  // The entries share one text and differ only in name.
  for (int i = 0; i < 32; ++i) zip.deflated("chapter" + std::to_string(i) + ".xhtml", text);
  // The native takes its arguments as a span, here of one value, so `arg` has to live until the
  // loop ends.
  const value::Value arg = value::makeString(zip.base64());
  for (auto _ : state) benchmark::DoNotOptimize(archive::decodeZip(std::span(&arg, 1)));
  // Throughput is in inflated bytes, 32 times a little over 256 KiB or about 8 MiB per iteration,
  // not in compressed or base64 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 32 * text.size()));
}
BENCHMARK(BM_DecodeZip);

void BM_NormalizeText(benchmark::State& state) {
  // Each repeat has spaces at both ends, a run of spaces, a single line break and a blank line.
  std::string raw;
  while (raw.size() < (4u << 20)) raw += "  It was the best   of times,\n it was the worst\n\n of times.  \n";
  for (auto _ : state) benchmark::DoNotOptimize(archive::normalizeText(raw));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * raw.size()));
}
BENCHMARK(BM_NormalizeText);

}  // namespace
