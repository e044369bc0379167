// The records of the language service in JSON, with their fixed keys;
// lists marked so are left out when empty.
#include "language/service.h"
#include "phase0/syntax/syntax_json.h"

namespace tavrine::language {

namespace {

void span(json::Writer& w, const char* key, const Span& s) {
  w.key(key);
  phase0::writeSpan(w, s);
}

void text(json::Writer& w, const char* key, const std::string& value) {
  w.key(key);
  w.string(value);
}

template <class T>
void list(json::Writer& w, const char* key, const std::vector<T>& items, bool omitEmpty) {
  if (omitEmpty && items.empty()) return;
  w.key(key);
  w.beginArray();
  for (const T& item : items) writeJSON(w, item);
  w.endArray();
}

void spans(json::Writer& w, const char* key, const std::vector<Span>& items, bool omitEmpty) {
  if (omitEmpty && items.empty()) return;
  w.key(key);
  w.beginArray();
  for (const Span& s : items) phase0::writeSpan(w, s);
  w.endArray();
}

// The items of both hierarchies share their keys.
template <class Item>
void hierarchyItem(json::Writer& w, const Item& v) {
  w.beginObject();
  text(w, "name", v.name);
  text(w, "kind", v.kind);
  w.key("location");
  writeJSON(w, v.location);
  span(w, "selection", v.selection);
  w.endObject();
}

}  // namespace

void writeJSON(json::Writer& w, const Diagnostic& d) { phase0::writeDiagnostic(w, d); }

void writeJSON(json::Writer& w, const Location& v) {
  w.beginObject();
  text(w, "path", v.path);
  span(w, "span", v.span);
  w.endObject();
}

void writeJSON(json::Writer& w, const Edit& v) {
  w.beginObject();
  text(w, "path", v.path);
  span(w, "span", v.span);
  text(w, "newText", v.newText);
  w.endObject();
}

void writeJSON(json::Writer& w, const ModuleIssue& v) {
  w.beginObject();
  text(w, "code", v.code);
  text(w, "message", v.message);
  span(w, "span", v.span);
  w.endObject();
}

void writeJSON(json::Writer& w, const ImportSuggestion& v) {
  w.beginObject();
  span(w, "span", v.span);
  text(w, "title", v.title);
  text(w, "module", v.module);
  list(w, "edits", v.edits, false);
  w.endObject();
}

void writeJSON(json::Writer& w, const CallIssue& v) {
  w.beginObject();
  span(w, "span", v.span);
  text(w, "message", v.message);
  spans(w, "extra", v.extra, true);
  w.endObject();
}

void writeJSON(json::Writer& w, const FoldingRange& v) {
  w.beginObject();
  span(w, "span", v.span);
  if (!v.kind.empty()) text(w, "kind", v.kind);
  w.endObject();
}

void writeJSON(json::Writer& w, const Highlight& v) {
  w.beginObject();
  span(w, "span", v.span);
  text(w, "kind", v.kind);
  w.endObject();
}

void writeJSON(json::Writer& w, const Hover& v) {
  w.beginObject();
  span(w, "range", v.range);
  text(w, "header", v.header);
  text(w, "kind", v.kind);
  if (!v.documentation.empty()) text(w, "documentation", v.documentation);
  w.endObject();
}

void writeJSON(json::Writer& w, const Completion& v) {
  w.beginObject();
  text(w, "label", v.label);
  text(w, "kind", v.kind);
  if (!v.detail.empty()) text(w, "detail", v.detail);
  w.endObject();
}

void writeJSON(json::Writer& w, const SemanticToken& v) {
  w.beginObject();
  span(w, "span", v.span);
  text(w, "type", v.type);
  if (!v.modifiers.empty()) {
    w.key("modifiers");
    w.beginArray();
    for (const auto& m : v.modifiers) w.string(m);
    w.endArray();
  }
  w.endObject();
}

void writeJSON(json::Writer& w, const SelectionRange& v) {
  w.beginObject();
  span(w, "span", v.span);
  w.endObject();
}

void writeJSON(json::Writer& w, const ModuleLink& v) {
  w.beginObject();
  span(w, "range", v.range);
  text(w, "target", v.target);
  w.endObject();
}

void writeJSON(json::Writer& w, const Symbol& v) {
  w.beginObject();
  text(w, "name", v.name);
  text(w, "kind", v.kind);
  if (!v.container.empty()) text(w, "container", v.container);
  w.key("location");
  writeJSON(w, v.location);
  w.endObject();
}

void writeJSON(json::Writer& w, const CallHierarchyItem& v) { hierarchyItem(w, v); }

void writeJSON(json::Writer& w, const IncomingCall& v) {
  w.beginObject();
  w.key("from");
  writeJSON(w, v.from);
  spans(w, "fromRanges", v.fromRanges, false);
  w.endObject();
}

void writeJSON(json::Writer& w, const OutgoingCall& v) {
  w.beginObject();
  w.key("to");
  writeJSON(w, v.to);
  spans(w, "fromRanges", v.fromRanges, false);
  w.endObject();
}

void writeJSON(json::Writer& w, const TypeHierarchyItem& v) { hierarchyItem(w, v); }

void writeJSON(json::Writer& w, const DocumentAnalysis& v) {
  w.beginObject();
  list(w, "diagnostics", v.Diagnostics, true);
  list(w, "callIssues", v.CallIssues, true);
  list(w, "moduleIssues", v.ModuleIssues, true);
  list(w, "importSuggestions", v.ImportSuggestions, true);
  list(w, "semanticTokens", v.SemanticTokens, true);
  list(w, "foldingRanges", v.FoldingRanges, true);
  list(w, "moduleLinks", v.ModuleLinks, true);
  w.endObject();
}

}  // namespace tavrine::language
