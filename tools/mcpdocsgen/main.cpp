// mcpdocsgen ROOT OUTPUT: builds the documentation corpus of the tree at
// ROOT and writes it gzip-compressed to OUTPUT. `mcpdocsgen
// --stdlib-reference FILE` writes the standard library's reference page;
// `mcpdocsgen --diagnostics-table FILE` makes the table of codes of the
// diagnostics page afresh, in place. Any problem (a document
// without front matter, an example whose output differs, a corpus whose
// digests or lines would be wrong) stops the build with its message.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "corpus_builder.h"
#include "knowledge/gzip.h"

int main(int argc, char** argv) {
  using namespace tavrine;
  if (argc == 3 && std::string_view(argv[1]) == "--stdlib-reference") {
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << mcpdocsgen::stdlibReference();
    if (!out) {
      std::fprintf(stderr, "mcpdocsgen: write %s failed\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc == 3 && std::string_view(argv[1]) == "--diagnostics-table") {
    std::ifstream in(argv[2], std::ios::binary);
    std::ostringstream page;
    page << in.rdbuf();
    auto made = in ? mcpdocsgen::withDiagnosticsTable(page.str()) : Result<std::string>(fail("cannot read the page"));
    if (!made) {
      std::fprintf(stderr, "mcpdocsgen: %s: %s\n", argv[2], made.error().message.c_str());
      return 1;
    }
    in.close();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << *made;
    if (!out) {
      std::fprintf(stderr, "mcpdocsgen: write %s failed\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: mcpdocsgen ROOT OUTPUT\n");
    return 2;
  }
  mcpdocsgen::useCommandExpansion();
  auto inputs = mcpdocsgen::readInputs(argv[1]);
  auto corpus = inputs ? mcpdocsgen::buildCorpus(*inputs) : Result<knowledge::Corpus>(std::unexpected(inputs.error()));
  auto json = corpus ? knowledge::EncodeCorpus(*corpus) : Result<std::string>(std::unexpected(corpus.error()));
  auto compressed = json ? knowledge::GzipCompress(*json) : Result<std::string>(std::unexpected(json.error()));
  if (!compressed) {
    std::fprintf(stderr, "mcpdocsgen: %s\n", compressed.error().message.c_str());
    return 1;
  }
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(compressed->data(), static_cast<std::streamsize>(compressed->size()));
    if (!out) {
      std::fprintf(stderr, "mcpdocsgen: write %s failed\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "mcpdocsgen: rename to %s failed\n", argv[2]);
    return 1;
  }
  return 0;
}
