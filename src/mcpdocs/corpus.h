// The documentation corpus embedded in the command, decoded once per
// process on first use and then shared read-only by every thread.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "knowledge/records.h"
#include "support/error.h"

namespace tavrine::mcpdocs {

using knowledge::Corpus;

// Decodes its compressed bytes on the first `Load` (other callers wait),
// keeps the corpus or the failure, and gives the same to every later call
// without trying again. The embedded corpus is one; tests make others.
class CorpusLoader {
 public:
  explicit CorpusLoader(std::string_view compressed) : compressed_(compressed) {}
  Result<const Corpus*> Load();
  // How many times the bytes were decoded (0 or 1).
  int decodes() const { return decodes_.load(); }

 private:
  std::string_view compressed_;
  std::once_flag once_;
  std::optional<Corpus> corpus_;
  std::optional<Error> error_;
  std::atomic<int> decodes_{0};
};

// The embedded corpus.
Result<const Corpus*> Load();
// `Load`'s corpus, refused when it documents another command version than
// `version` (an empty or "dev" version accepts any).
Result<const Corpus*> LoadForCompiler(std::string_view version);
// The same check over a given loader.
Result<const Corpus*> LoadForCompiler(CorpusLoader& loader, std::string_view version);

// The compressed bytes of the embedded corpus.
std::string_view EmbeddedCorpus();

// A document's "tavrine://" address: examples under "examples/" (the slug
// without "example:"), standard-library documents under "stdlib/" (the
// base name of the source path without ".tvn"), the rest under "docs/"
// (the slug), the part escaped as one URI path segment.
std::string mcpKnowledgeURI(const knowledge::Document& document);
std::string mcpDocumentURI(std::string_view slug);

}  // namespace tavrine::mcpdocs
