// The shapes that request and notification params are decoded into. Every
// member not named here is ignored; names match without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jsonvalue/record.h"
#include "tavrine/lsp/positions.h"

namespace tavrine::lsp {

// Negative numbers are not refused here; byteOffsetAtLSPPosition and LineIndex::offset answer them
// with `exists` false.
inline void describeJson(jsonvalue::Fields& f, lspPosition& p) { f.add("line", p.line).add("character", p.character); }
inline void describeJson(jsonvalue::Fields& f, lspRange& r) { f.add("start", r.start).add("end", r.end); }

// Plain strings have no state for "absent": a missing text and an empty document look the same
// here.
struct TextDocumentRef {
  std::string uri;
  std::string text;  // only didOpen sends one
};
inline void describeJson(jsonvalue::Fields& f, TextDocumentRef& d) { f.add("uri", d.uri).add("text", d.text); }

// A change's range is not named, so it is dropped: {"range": ..., "text": "x"} decodes to just
// "x". The text can therefore only be taken as the whole new document, not as a partial edit.
struct ContentChange {
  std::string text;
};
inline void describeJson(jsonvalue::Fields& f, ContentChange& c) { f.add("text", c.text); }

// Two ways to name the root: rootUri has to go through uriPath to become a path, while rootPath is
// one already. Nothing here prefers one over the other.
struct InitializeParams {
  std::string rootUri;
  std::string rootPath;
};
inline void describeJson(jsonvalue::Fields& f, InitializeParams& p) {
  f.add("rootUri", p.rootUri).add("rootPath", p.rootPath);
}

struct DocumentParams {
  TextDocumentRef textDocument;
};
inline void describeJson(jsonvalue::Fields& f, DocumentParams& p) { f.add("textDocument", p.textDocument); }

// Changes apply in sequence and each carries whole text, so the last entry gives the document's
// final state.
struct DidChangeParams {
  TextDocumentRef textDocument;
  std::vector<ContentChange> contentChanges;
};
inline void describeJson(jsonvalue::Fields& f, DidChangeParams& p) {
  f.add("textDocument", p.textDocument).add("contentChanges", p.contentChanges);
}

struct PositionParams {
  TextDocumentRef textDocument;
  lspPosition position;
};
inline void describeJson(jsonvalue::Fields& f, PositionParams& p) {
  f.add("textDocument", p.textDocument).add("position", p.position);
}

// Starts as false, so a default-constructed context leaves declarations out of the references.
struct ReferenceContext {
  bool includeDeclaration = false;
};
inline void describeJson(jsonvalue::Fields& f, ReferenceContext& c) {
  f.add("includeDeclaration", c.includeDeclaration);
}

struct ReferenceParams {
  TextDocumentRef textDocument;
  lspPosition position;
  ReferenceContext context;
};
inline void describeJson(jsonvalue::Fields& f, ReferenceParams& p) {
  f.add("textDocument", p.textDocument).add("position", p.position).add("context", p.context);
}

struct RenameParams {
  TextDocumentRef textDocument;
  lspPosition position;
  std::string newName;
};
inline void describeJson(jsonvalue::Fields& f, RenameParams& p) {
  f.add("textDocument", p.textDocument).add("position", p.position).add("newName", p.newName);
}

// The order of start and end is not checked here; end is exclusive.
struct RangeParams {
  TextDocumentRef textDocument;
  lspRange range;
};
inline void describeJson(jsonvalue::Fields& f, RangeParams& p) {
  f.add("textDocument", p.textDocument).add("range", p.range);
}

// The protocol expects one selection range per position, in the same order, so the order of this
// vector matters to the reply.
struct SelectionParams {
  TextDocumentRef textDocument;
  std::vector<lspPosition> positions;
};
inline void describeJson(jsonvalue::Fields& f, SelectionParams& p) {
  f.add("textDocument", p.textDocument).add("positions", p.positions);
}

struct WorkspaceSymbolParams {
  std::string query;
};
inline void describeJson(jsonvalue::Fields& f, WorkspaceSymbolParams& p) { f.add("query", p.query); }

// What a hierarchy item carries back to the server.
struct HierarchyData {
  // Comes back by way of the client, so the offset may no longer fit a text edited since the item
  // was sent.
  std::string path;
  int64_t offset = 0;
};
inline void describeJson(jsonvalue::Fields& f, HierarchyData& d) { f.add("path", d.path).add("offset", d.offset); }
// Only `data` is read back; the name, kind and ranges that the client returns with the item are
// ignored.
struct HierarchyItemRef {
  HierarchyData data;
};
inline void describeJson(jsonvalue::Fields& f, HierarchyItemRef& i) { f.add("data", i.data); }
struct HierarchyParams {
  HierarchyItemRef item;
};
inline void describeJson(jsonvalue::Fields& f, HierarchyParams& p) { f.add("item", p.item); }

// Both flags start as false, so params that name only a document ask for neither.
struct ExpandParams {
  TextDocumentRef textDocument;
  bool all = false;
  bool trace = false;
};
inline void describeJson(jsonvalue::Fields& f, ExpandParams& p) {
  f.add("textDocument", p.textDocument).add("all", p.all).add("trace", p.trace);
}

}  // namespace tavrine::lsp
