// The language service's records described once for JSON: the same
// description writes a record (as `writeJSON` does) and reads it back.
// Spans and diagnostics are the reader's records and keep the reader's own
// JSON form; their codecs write it through the reader's writers.
#pragma once

#include "jsonvalue/record.h"
#include "language/service.h"

namespace tavrine::jsonvalue {

template <>
struct JsonCodec<phase0::Span> {
  static Result<void> decode(JsonNode n, phase0::Span& out, DecodeContext& ctx);
  static void null(phase0::Span&) {}
  static void encode(const phase0::Span& v, json::Writer& w);
};

template <>
struct JsonCodec<phase0::Diagnostic> {
  static Result<void> decode(JsonNode n, phase0::Diagnostic& out, DecodeContext& ctx);
  static void null(phase0::Diagnostic&) {}
  static void encode(const phase0::Diagnostic& v, json::Writer& w);
};

}  // namespace tavrine::jsonvalue

namespace tavrine::language {

void describeJson(jsonvalue::Fields& f, Location& r);
void describeJson(jsonvalue::Fields& f, Edit& r);
void describeJson(jsonvalue::Fields& f, ModuleIssue& r);
void describeJson(jsonvalue::Fields& f, ImportSuggestion& r);
void describeJson(jsonvalue::Fields& f, CallIssue& r);
void describeJson(jsonvalue::Fields& f, FoldingRange& r);
void describeJson(jsonvalue::Fields& f, Highlight& r);
void describeJson(jsonvalue::Fields& f, Hover& r);
void describeJson(jsonvalue::Fields& f, Completion& r);
void describeJson(jsonvalue::Fields& f, SemanticToken& r);
void describeJson(jsonvalue::Fields& f, SelectionRange& r);
void describeJson(jsonvalue::Fields& f, ModuleLink& r);
void describeJson(jsonvalue::Fields& f, Symbol& r);
void describeJson(jsonvalue::Fields& f, CallHierarchyItem& r);
void describeJson(jsonvalue::Fields& f, IncomingCall& r);
void describeJson(jsonvalue::Fields& f, OutgoingCall& r);
void describeJson(jsonvalue::Fields& f, TypeHierarchyItem& r);
void describeJson(jsonvalue::Fields& f, DocumentAnalysis& r);

}  // namespace tavrine::language
