/*
 * Turns parsed modules and diagnostics into JSON by walking them depth first and sending each
 * piece to a json::Writer. Terms and forms call each other, since a term can hold a form as its
 * expression or in a string part; modules and diagnostics build on the same span and form writers.
 * Apart from writeTexts, which writes its own key, each write function emits one complete value,
 * so a caller inside an object must write the key first.
 */
#include "phase0/syntax/syntax_json.h"

#include <span>

namespace tavrine::phase0 {
namespace {

// Writes the key and the array together or not at all, so a reader must take a missing key as an
// empty list.
void writeTexts(json::Writer& w, std::string_view key, std::span<const std::string> texts) {
  if (texts.empty()) return;
  w.key(key);
  w.beginArray();
  for (const std::string& t : texts) w.string(t);
  w.endArray();
}

void writeSource(json::Writer& w, const SyntaxSource& s) {
  w.beginObject();
  w.key("module");
  w.string(s.module);
  w.key("span");
  writeSpan(w, s.span);
  w.endObject();
}

}  // namespace

void writePosition(json::Writer& w, const Position& p) {
  w.beginObject();
  w.key("offset");
  w.integer(p.offset);
  w.key("line");
  w.integer(p.line);
  w.key("column");
  w.integer(p.column);
  w.endObject();
}

void writeSpan(json::Writer& w, const Span& s) {
  w.beginObject();
  w.key("start");
  writePosition(w, s.start);
  w.key("end");
  writePosition(w, s.end);
  w.endObject();
}

void writeTerm(json::Writer& w, const Term& t) {
  w.beginObject();
  w.key("kind");
  w.string(termKindName(t.kind));
  if (!t.text.empty()) {
    w.key("text");
    w.string(t.text);
  }
  writeTexts(w, "parts", t.parts());
  // A binding of 0 is not written, so a missing key stands for 0.
  if (t.binding() != 0) {
    w.key("binding");
    w.unsignedInteger(t.binding());
  }
  writeTexts(w, "typeParameters", t.typeParameters());
  if (!t.typeParameterSpans().empty()) {
    w.key("typeParameterSpans");
    w.beginArray();
    for (const Span& s : t.typeParameterSpans()) writeSpan(w, s);
    w.endArray();
  }
  if (!t.items.empty()) {
    w.key("items");
    w.beginArray();
    for (const Term& item : t.items) writeTerm(w, item);
    w.endArray();
  }
  // Expressions, like nested items and string parts, recurse on the call stack; only the last
  // child of a form is spared that, in writeForm.
  if (t.expr) {
    w.key("expr");
    writeForm(w, *t.expr);
  }
  if (!t.stringParts().empty()) {
    w.key("stringParts");
    w.beginArray();
    for (const StringPart& part : t.stringParts()) {
      w.beginObject();
      // Only the span of a part is certain to be written; text and expression each appear when
      // present.
      if (!part.text.empty()) {
        w.key("text");
        w.string(part.text);
      }
      if (part.expr) {
        w.key("expr");
        writeForm(w, *part.expr);
      }
      w.key("span");
      writeSpan(w, part.span);
      w.endObject();
    }
    w.endArray();
  }
  if (t.multiline) {
    w.key("multiline");
    w.boolean(true);
  }
  writeTexts(w, "typeName", t.typeName());
  w.key("span");
  writeSpan(w, t.span);
  w.endObject();
}

// "children" comes last so the last child can be written in the loop: a
// long folded chain costs no stack.
void writeForm(json::Writer& w, const Form& form) {
  const Form* f = &form;
  // Counts the objects begun but not yet ended, as none is closed until the chain of last children
  // runs out.
  size_t open = 0;
  for (;;) {
    w.beginObject();
    ++open;
    w.key("terms");
    w.beginArray();
    for (const Term& t : f->terms) writeTerm(w, t);
    w.endArray();
    w.key("span");
    writeSpan(w, f->span);
    if (f->malformed) {
      w.key("malformed");
      w.boolean(true);
    }
    if (f->children.empty()) break;
    w.key("children");
    w.beginArray();
    // Every child but the last is written whole by recursion. The last becomes the next round's
    // form, while this form's array and object stay open.
    for (size_t i = 0; i + 1 < f->children.size(); ++i) writeForm(w, f->children[i]);
    f = &f->children.back();
  }
  // The innermost form began no "children" array, so it closes alone; each form above it closes
  // its array and then its object. For a chain of three forms, open is 3: one endObject here, then
  // two rounds of the loop.
  w.endObject();
  for (size_t k = 1; k < open; ++k) {
    w.endArray();
    w.endObject();
  }
}

void writeModule(json::Writer& w, const Module& m) {
  w.beginObject();
  w.key("forms");
  w.beginArray();
  for (const Form& f : m.forms) writeForm(w, f);
  w.endArray();
  w.key("span");
  writeSpan(w, m.span);
  w.endObject();
}

void writeDiagnostic(json::Writer& w, const Diagnostic& d) {
  w.beginObject();
  w.key("code");
  w.string(d.code);
  if (!d.path.empty()) {
    w.key("path");
    w.string(d.path);
  }
  w.key("message");
  w.string(d.message);
  w.key("primary");
  writeSpan(w, d.primary);
  if (!d.secondary.empty()) {
    w.key("secondary");
    w.beginArray();
    for (const Span& s : d.secondary) writeSpan(w, s);
    w.endArray();
  }
  if (!d.fixes.empty()) {
    w.key("fixes");
    w.beginArray();
    for (const DiagnosticFix& fix : d.fixes) {
      w.beginObject();
      w.key("title");
      w.string(fix.title);
      w.key("span");
      writeSpan(w, fix.span);
      w.key("newText");
      w.string(fix.newText);
      w.endObject();
    }
    w.endArray();
  }
  if (!d.macroStack.empty()) {
    w.key("macroStack");
    w.beginArray();
    for (const MacroDiagnosticFrame& frame : d.macroStack) {
      w.beginObject();
      w.key("macro");
      w.string(frame.macro);
      w.key("definition");
      writeSource(w, frame.definition);
      w.key("invocation");
      writeSource(w, frame.invocation);
      w.endObject();
    }
    w.endArray();
  }
  w.endObject();
}

// A result with neither module nor diagnostics gives an empty object.
void writeParseResult(json::Writer& w, const ParseResult& r) {
  w.beginObject();
  if (r.module) {
    w.key("module");
    writeModule(w, *r.module);
  }
  if (!r.diagnostics.empty()) {
    w.key("diagnostics");
    w.beginArray();
    for (const Diagnostic& d : r.diagnostics) writeDiagnostic(w, d);
    w.endArray();
  }
  w.endObject();
}

Result<std::string> DiagnosticJSON(const Diagnostic& d, json::WriterOptions options) {
  json::Writer w(options);
  writeDiagnostic(w, d);
  return w.finish();
}

Result<std::string> ParseResultJSON(const ParseResult& r, json::WriterOptions options) {
  json::Writer w(options);
  writeParseResult(w, r);
  return w.finish();
}

}  // namespace tavrine::phase0
