// What the feature adapters share: the document a request names inside the
// project's files, its positions as byte offsets, and the protocol's shapes
// of locations and kinds.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "language/service.h"
#include "tavrine/lsp/json.h"
#include "tavrine/lsp/server.h"

namespace tavrine::lsp {

// The requested document inside the project: its module path and text,
// read in the snapshot it holds.
struct Document {
  explicit Document(ProjectSnapshot from) : snapshot(std::move(from)), project(*snapshot) {}

  ProjectSnapshot snapshot;
  const ProjectFiles& project;
  std::string module;
  const std::string* text = nullptr;

  // A span of the document converted through its line index.
  lspRange range(const phase0::Span& span) const { return project.range(module, span); }
  const LineIndex& lines() const { return project.lineIndex(module); }
};

// Nothing when the project files lack the document's module.
std::optional<Document> openDocument(const lspServer& server, const std::string& uri);
// The byte offset of a position, or nothing when the position does not exist.
std::optional<int64_t> offsetAt(const Document& doc, const lspPosition& position);

// {"uri", "range"} of a location, or nothing when its module has no URI
// (a standard module) or no text.
std::optional<Json> locationJson(const ProjectFiles& project, const language::Location& location);
// The URI of a module, or nothing.
std::optional<std::string> moduleURI(const ProjectFiles& project, const std::string& module);
// The range of a span in a module's text (the empty text when the module
// is not in the files).
lspRange moduleRange(const ProjectFiles& project, const std::string& module, const phase0::Span& span);

// The five integers per token that the protocol sends: line and start as
// deltas from the previous token sent, length, type and modifier bits.
// Tokens that span lines, are empty or have a type outside the legend are
// left out.
Json semanticTokenData(std::string_view text, const std::vector<language::SemanticToken>& tokens);
// The same of tokens as codes, converted through the text's line index.
Json semanticTokenData(std::string_view text, const LineIndex& lines,
                       const std::vector<language::SemanticTokenCode>& tokens);

// The folding ranges the protocol sends: those that start on a line
// before the one they end on, each with its kind (sent even when empty).
Json foldingRangeList(std::string_view text, const std::vector<language::FoldingRange>& ranges);

int64_t lspSymbolKind(std::string_view kind);
int64_t lspCompletionKind(std::string_view kind);
// The position of a text in a list of texts, or -1.
int64_t stringIndex(std::span<const std::string_view> list, std::string_view text);

}  // namespace tavrine::lsp
