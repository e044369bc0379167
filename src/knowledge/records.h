// The records of the documentation corpus that the agent server searches
// and serves: documents cut into chunks, the standard library's symbols,
// the diagnostic codes and the verified examples. In JSON every member is
// named as its field, capital first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jsonvalue/record.h"
#include "support/error.h"
#include "support/json_writer.h"

namespace tavrine::knowledge {

// Where the standard modules' sources lie in the tree: symbols and
// documents name them under it, and the symbols tool keeps only symbols
// whose source path begins with it.
inline constexpr std::string_view kStandardLibrarySourcePrefix = "stdlib/std/";

struct Chunk {
  std::string StableKey;
  std::string Heading;
  std::string Content;
  int64_t Ordinal = 0;
  int64_t StartLine = 0;  // in the document's Content, from 1
  int64_t EndLine = 0;
  int64_t TokenCount = 0;
};

struct Document {
  std::string Slug;
  std::string Title;
  std::string Kind;
  std::string Version;
  std::string Authority;
  std::string Lifecycle;
  std::string SourcePath;
  std::string Digest;  // SHA-256 of Content
  std::string Content;
  std::vector<Chunk> Chunks;
};

struct Symbol {
  std::string Version;
  std::string Name;  // module name, ".", declared name
  std::string Kind;
  std::string Signature;
  std::string Summary;
  std::string Lifecycle;
  std::string SourcePath;
  int64_t SourceLine = 0;
};

struct Diagnostic {
  std::string Code;
  std::string Phase;
  std::string Summary;
  std::string Explanation;
  std::string Version;
  std::string Lifecycle;
  std::string SourcePath;
  int64_t SourceLine = 0;
  std::vector<std::string> Messages;
};

struct Example {
  std::string Slug;
  std::string Title;
  std::string Version;
  std::string SourcePath;
  std::string EntryPath;
  std::string Summary;
  std::string VerificationKind;
  std::optional<std::vector<std::string>> Concepts;
  bool Verified = false;
  std::string Error;
};

struct Corpus {
  std::string Revision;
  std::string CompilerVersion;
  std::string BytecodeVersion;
  std::string StandardLibraryDigest;
  std::vector<Document> Documents;
  std::vector<Symbol> Symbols;
  std::vector<Diagnostic> Diagnostics;
  std::vector<Example> Examples;
};

void describeJson(jsonvalue::Fields& f, Chunk& r);
void describeJson(jsonvalue::Fields& f, Document& r);
void describeJson(jsonvalue::Fields& f, Symbol& r);
void describeJson(jsonvalue::Fields& f, Diagnostic& r);
void describeJson(jsonvalue::Fields& f, Example& r);
void describeJson(jsonvalue::Fields& f, Corpus& r);

// The corpus as one compact JSON document, members in field order.
Result<std::string> EncodeCorpus(const Corpus& corpus);

// What a sound corpus holds beyond non-empty fields: each document's
// Digest is the SHA-256 of its Content, each chunk's lines lie inside its
// document in order and its Content is exactly those lines, and chunk keys
// are unique.
Result<void> CheckCorpus(const Corpus& corpus);

// The lines of a text, split at line feeds (a carriage return before one
// stays on its line); a final line feed ends the last line.
std::vector<std::string_view> ContentLines(std::string_view text);

}  // namespace tavrine::knowledge
