// The serialised forms of the syntax tree and of diagnostics. Keys that are
// left out when empty are left out; "forms" and "terms" are always written.
#pragma once

#include <string>

#include "phase0/syntax/syntax_tree.h"
#include "support/json_writer.h"

namespace tavrine::phase0 {

void writePosition(json::Writer& w, const Position& p);
void writeSpan(json::Writer& w, const Span& s);
void writeTerm(json::Writer& w, const Term& t);
void writeForm(json::Writer& w, const Form& f);
void writeModule(json::Writer& w, const Module& m);
void writeDiagnostic(json::Writer& w, const Diagnostic& d);
void writeParseResult(json::Writer& w, const ParseResult& r);

// Convenience: one value as a JSON text.
Result<std::string> DiagnosticJSON(const Diagnostic& d, json::WriterOptions options = {});
Result<std::string> ParseResultJSON(const ParseResult& r, json::WriterOptions options = {});

}  // namespace tavrine::phase0
