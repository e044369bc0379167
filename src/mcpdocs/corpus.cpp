/*
 * Unpacks and checks the embedded documentation once, then hands out pointers to that single copy,
 * and builds the URIs under which documents are addressed. The plain Load and the version check
 * share one process-wide loader, so whichever is called first pays for the decoding and the other
 * reuses its corpus or its failure.
 */
#include "mcpdocs/corpus.h"

#include <fmt/format.h>

#include "jsonvalue/record.h"
#include "knowledge/gzip.h"
#include "runtimecontract/information.h"
#include "support/url.h"

namespace tavrine::mcpdocs {

Result<const Corpus*> CorpusLoader::Load() {
  // Once call_once returns, the outcome is visible to the calling thread, so the reads below need
  // no lock.
  std::call_once(once_, [&] {
    decodes_.fetch_add(1);
    if (auto header = knowledge::CheckGzipHeader(compressed_); !header) {
      error_ = wrap("open embedded MCP documentation", header.error());
      return;
    }
    auto json = knowledge::GzipDecompress(compressed_);
    if (!json) {
      error_ = wrap("decode embedded MCP documentation", json.error());
      return;
    }
    Corpus corpus;
    if (auto decoded = jsonvalue::DecodeStrict(*json, corpus, jsonvalue::DecodeOptions{.allowUnknownFields = true});
        !decoded) {
      error_ = wrap("decode embedded MCP documentation", decoded.error());
      return;
    }
    const std::string bytecode =
        fmt::format("{}.{}", runtimecontract::kBytecodeMajor, runtimecontract::kBytecodeMinor);
    // The bytecode version must equal "major.minor" of this build, for example "3.1" for 3 and 1.
    // A mismatch is refused with the same message as a missing part.
    if (corpus.Revision.empty() || corpus.CompilerVersion.empty() || corpus.StandardLibraryDigest.empty() ||
        corpus.Documents.empty() || corpus.BytecodeVersion != bytecode) {
      error_ = Error("embedded MCP documentation corpus is empty");
      return;
    }
    // Stored only after the checks pass, so a refused corpus never reaches callers.
    corpus_ = std::move(corpus);
  });
  if (error_) return std::unexpected(*error_);
  // Points into the loader, so the result must not outlive it.
  return &*corpus_;
}

Result<const Corpus*> LoadForCompiler(CorpusLoader& loader, std::string_view version) {
  auto corpus = loader.Load();
  if (!corpus) return corpus;
  if (!version.empty() && version != "dev" && version != (*corpus)->CompilerVersion)
    return fail(fmt::format("embedded MCP documentation targets compiler {}, running compiler is {}",
                            (*corpus)->CompilerVersion, version));
  return corpus;
}

namespace {

CorpusLoader& embeddedLoader() {
  // Built on the first call; C++ makes that initialisation happen once even when threads race.
  static CorpusLoader loader(EmbeddedCorpus());
  return loader;
}

}  // namespace

Result<const Corpus*> Load() { return embeddedLoader().Load(); }

Result<const Corpus*> LoadForCompiler(std::string_view version) { return LoadForCompiler(embeddedLoader(), version); }

std::string mcpDocumentURI(std::string_view slug) { return "tavrine://docs/" + url::EscapeSegment(slug); }

std::string mcpKnowledgeURI(const knowledge::Document& d) {
  if (d.Kind == "example") {
    std::string_view slug = d.Slug;
    if (slug.starts_with("example:")) slug.remove_prefix(8);
    return "tavrine://examples/" + url::EscapeSegment(slug);
  }
  if (d.Kind == "standard-library") {
    std::string_view base = d.SourcePath;
    // "std/text.tvn" becomes "text"; a path without a slash is taken whole.
    if (size_t slash = base.rfind('/'); slash != std::string_view::npos) base.remove_prefix(slash + 1);
    if (base.ends_with(".tvn")) base.remove_suffix(4);
    return "tavrine://stdlib/" + url::EscapeSegment(base);
  }
  return mcpDocumentURI(d.Slug);
}

}  // namespace tavrine::mcpdocs
