// The records of the language service in JSON, with their fixed keys;
// members marked so are left out when empty.
#include "language/records_json.h"
#include "phase0/syntax/syntax_json.h"

namespace tavrine::jsonvalue {

namespace {

// The reader's span and diagnostic forms, read back: positions written
// wider than the reader's own are saturated as the reader saturates them.
struct PositionText {
  // Held in 64 bits so that a position too large for the reader's own type survives decoding and
  // can be saturated afterwards, not cut off.
  int64_t offset = 0, line = 0, column = 0;
};
void describeJson(Fields& f, PositionText& p) { f.add("offset", p.offset).add("line", p.line).add("column", p.column); }

struct SpanText {
  PositionText start, end;
  // Offset, line and column of both ends pass through the saturation; this is the one place where
  // decoded positions become the reader's own.
  phase0::Span span() const {
    return {phase0::Position::saturated(start.offset, start.line, start.column),
            phase0::Position::saturated(end.offset, end.line, end.column)};
  }
};
void describeJson(Fields& f, SpanText& s) { f.add("start", s.start).add("end", s.end); }

// The span is already of the reader's type here, so it is decoded through the JsonCodec for
// phase0::Span below and gets the same saturation as a span decoded on its own.
struct FixText {
  std::string title;
  phase0::Span span;
  std::string newText;
};
void describeJson(Fields& f, FixText& x) { f.add("title", x.title).add("span", x.span).add("newText", x.newText); }

struct SourceText {
  std::string module;
  phase0::Span span;
};
void describeJson(Fields& f, SourceText& x) { f.add("module", x.module).add("span", x.span); }

struct FrameText {
  std::string macro;
  SourceText definition, invocation;
};
void describeJson(Fields& f, FrameText& x) {
  f.add("macro", x.macro).add("definition", x.definition).add("invocation", x.invocation);
}

// Used for decoding only: encoding goes to phase0::writeDiagnostic, so the keys listed for this
// struct have to agree with what that writer puts out, or a diagnostic would not survive a round
// trip.
struct DiagnosticText {
  std::string code, path, message;
  phase0::Span primary;
  std::vector<phase0::Span> secondary;
  std::vector<FixText> fixes;
  std::vector<FrameText> macroStack;
};
void describeJson(Fields& f, DiagnosticText& d) {
  f.add("code", d.code)
      .add("path", d.path)
      .add("message", d.message)
      .add("primary", d.primary)
      .add("secondary", d.secondary)
      .add("fixes", d.fixes)
      .add("macroStack", d.macroStack);
}

}  // namespace

// Decodes into a local first, so on an error `out` keeps its former value and the error is handed
// on.
Result<void> JsonCodec<phase0::Span>::decode(JsonNode n, phase0::Span& out, DecodeContext& ctx) {
  SpanText text;
  if (auto r = JsonCodec<SpanText>::decode(n, text, ctx); !r) return r;
  out = text.span();
  return {};
}

void JsonCodec<phase0::Span>::encode(const phase0::Span& v, json::Writer& w) { phase0::writeSpan(w, v); }

// As with spans, nothing in `out` is touched until the whole text form has been decoded, so a
// failure in a late frame does not leave a half-filled diagnostic behind.
Result<void> JsonCodec<phase0::Diagnostic>::decode(JsonNode n, phase0::Diagnostic& out, DecodeContext& ctx) {
  DiagnosticText text;
  if (auto r = JsonCodec<DiagnosticText>::decode(n, text, ctx); !r) return r;
  out.code = std::move(text.code);
  out.path = std::move(text.path);
  out.message = std::move(text.message);
  out.primary = text.primary;
  out.secondary = std::move(text.secondary);
  // `out` may already hold fixes and frames, and the loops append, so both lists are emptied
  // first; the other members are simply assigned over.
  out.fixes.clear();
  for (FixText& fix : text.fixes) out.fixes.push_back({std::move(fix.title), fix.span, std::move(fix.newText)});
  out.macroStack.clear();
  // The braces fill the frame by position: the macro, then the module and span of the definition,
  // then those of the invocation. Reordering the members of the target types would need the same
  // change here.
  for (FrameText& frame : text.macroStack)
    out.macroStack.push_back({std::move(frame.macro),
                              {std::move(frame.definition.module), frame.definition.span},
                              {std::move(frame.invocation.module), frame.invocation.span}});
  return {};
}

void JsonCodec<phase0::Diagnostic>::encode(const phase0::Diagnostic& v, json::Writer& w) {
  phase0::writeDiagnostic(w, v);
}

}  // namespace tavrine::jsonvalue

namespace tavrine::language {

namespace {

// The items of both hierarchies share their keys.
template <class Item>
void describeHierarchyItem(jsonvalue::Fields& f, Item& r) {
  // A template because the two hierarchies have separate item types; it needs just these four
  // members, so a key added here appears in both.
  f.add("name", r.name).add("kind", r.kind).add("location", r.location).add("selection", r.selection);
}

}  // namespace

void describeJson(jsonvalue::Fields& f, Location& r) { f.add("path", r.path).add("span", r.span); }
void describeJson(jsonvalue::Fields& f, Edit& r) { f.add("path", r.path).add("span", r.span).add("newText", r.newText); }
void describeJson(jsonvalue::Fields& f, ModuleIssue& r) {
  f.add("code", r.code).add("message", r.message).add("span", r.span);
}
void describeJson(jsonvalue::Fields& f, ImportSuggestion& r) {
  f.add("span", r.span).add("title", r.title).add("module", r.module).add("edits", r.edits);
}
// `extra` has no key at all when empty, so whoever reads the JSON has to take a missing key as an
// empty value. The same holds for each member added with addUnlessEmpty below.
void describeJson(jsonvalue::Fields& f, CallIssue& r) {
  f.add("span", r.span).add("message", r.message).addUnlessEmpty("extra", r.extra);
}
void describeJson(jsonvalue::Fields& f, FoldingRange& r) { f.add("span", r.span).addUnlessEmpty("kind", r.kind); }
void describeJson(jsonvalue::Fields& f, Highlight& r) { f.add("span", r.span).add("kind", r.kind); }
// hoverIn fills `documentation` only for syntax builtins, so the hovers it gives for other things
// carry just range, header and kind.
void describeJson(jsonvalue::Fields& f, Hover& r) {
  f.add("range", r.range).add("header", r.header).add("kind", r.kind).addUnlessEmpty("documentation", r.documentation);
}
void describeJson(jsonvalue::Fields& f, Completion& r) {
  f.add("label", r.label).add("kind", r.kind).addUnlessEmpty("detail", r.detail);
}
void describeJson(jsonvalue::Fields& f, SemanticToken& r) {
  f.add("span", r.span).add("type", r.type).addUnlessEmpty("modifiers", r.modifiers);
}
void describeJson(jsonvalue::Fields& f, SelectionRange& r) { f.add("span", r.span); }
void describeJson(jsonvalue::Fields& f, ModuleLink& r) { f.add("range", r.range).add("target", r.target); }
void describeJson(jsonvalue::Fields& f, Symbol& r) {
  f.add("name", r.name).add("kind", r.kind).addUnlessEmpty("container", r.container).add("location", r.location);
}
void describeJson(jsonvalue::Fields& f, CallHierarchyItem& r) { describeHierarchyItem(f, r); }
// `fromRanges` has the same key in both directions; only the item's key changes, `from` for an
// incoming call and `to` for an outgoing one.
void describeJson(jsonvalue::Fields& f, IncomingCall& r) { f.add("from", r.from).add("fromRanges", r.fromRanges); }
void describeJson(jsonvalue::Fields& f, OutgoingCall& r) { f.add("to", r.to).add("fromRanges", r.fromRanges); }
void describeJson(jsonvalue::Fields& f, TypeHierarchyItem& r) { describeHierarchyItem(f, r); }
// Each list is optional: an analysis whose only content is one folding range is written with the
// single key "foldingRanges", and one with nothing to report has no keys. The members begin with a
// capital, the keys do not.
void describeJson(jsonvalue::Fields& f, DocumentAnalysis& r) {
  f.addUnlessEmpty("diagnostics", r.Diagnostics)
      .addUnlessEmpty("callIssues", r.CallIssues)
      .addUnlessEmpty("moduleIssues", r.ModuleIssues)
      .addUnlessEmpty("importSuggestions", r.ImportSuggestions)
      .addUnlessEmpty("semanticTokens", r.SemanticTokens)
      .addUnlessEmpty("foldingRanges", r.FoldingRanges)
      .addUnlessEmpty("moduleLinks", r.ModuleLinks);
}

// Diagnostics stay out of the macro list below because the reader's own writer produces them, the
// same one that JsonCodec calls, so both routes give the same JSON.
void writeJSON(json::Writer& w, const Diagnostic& v) { phase0::writeDiagnostic(w, v); }
// Each use defines one writeJSON overload that hands the record to the generic encoder. The
// expansion is a complete function definition, so the uses take no semicolon.
#define TAVRINE_WRITTEN_RECORD(Record) \
  void writeJSON(json::Writer& w, const Record& v) { jsonvalue::Encode(w, v); }
// A new record needs its describeJson overload above as well as a line here; a record without a
// line gets no writeJSON from this list.
TAVRINE_WRITTEN_RECORD(Location)
TAVRINE_WRITTEN_RECORD(Edit)
TAVRINE_WRITTEN_RECORD(ModuleIssue)
TAVRINE_WRITTEN_RECORD(ImportSuggestion)
TAVRINE_WRITTEN_RECORD(CallIssue)
TAVRINE_WRITTEN_RECORD(FoldingRange)
TAVRINE_WRITTEN_RECORD(Highlight)
TAVRINE_WRITTEN_RECORD(Hover)
TAVRINE_WRITTEN_RECORD(Completion)
TAVRINE_WRITTEN_RECORD(SemanticToken)
TAVRINE_WRITTEN_RECORD(SelectionRange)
TAVRINE_WRITTEN_RECORD(ModuleLink)
TAVRINE_WRITTEN_RECORD(Symbol)
TAVRINE_WRITTEN_RECORD(CallHierarchyItem)
TAVRINE_WRITTEN_RECORD(IncomingCall)
TAVRINE_WRITTEN_RECORD(OutgoingCall)
TAVRINE_WRITTEN_RECORD(TypeHierarchyItem)
TAVRINE_WRITTEN_RECORD(DocumentAnalysis)
#undef TAVRINE_WRITTEN_RECORD

}  // namespace tavrine::language
