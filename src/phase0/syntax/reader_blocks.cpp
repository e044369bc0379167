// Block structure: logical lines into forms with indented children, and the
// pipeline of Parse.
#include "phase0/syntax/conditional_chains.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/reader_state.h"

namespace tavrine::phase0 {
namespace reader {
namespace {

Form readLine(Parser& p, SourceLine& line) {
  Form form;
  if (line.term) {
    form.span = line.term->span;
    form.terms.push_back(std::move(*line.term));
    return form;
  }
  form.span = lineSpan(line);
  form.terms = readLineTerms(p, line);
  if (form.terms.empty()) p.report(kMalformed, "expected an expression", form.span);
  return form;
}

// Reads the block at `level` from line i. Siblings must match the level
// exactly; a deeper line that opens no block joins it, malformed.
std::vector<Form> readBlock(Parser& p, int64_t level, size_t& i, int depth) {
  std::vector<Form> forms;
  const bool atDepthLimit = depth + 1 >= kMaxBlockDepth;
  bool chainLines = false;
  while (i < p.lines.size() && p.lines[i].indent >= level) {
    SourceLine& line = p.lines[i];
    bool misplaced = line.indent > level;
    if (misplaced)
      p.report(kIndentation,
               atDepthLimit ? "blocks are nested too deeply" : "indentation does not match the surrounding block",
               lineSpan(line));
    Form form = readLine(p, line);
    form.malformed = misplaced;
    std::string_view head = form.Head();
    chainLines |= head == "elif" || head == "else";
    ++i;
    if (!atDepthLimit && i < p.lines.size() && p.lines[i].indent > line.indent) {
      form.children = readBlock(p, p.lines[i].indent, i, depth + 1);
      form.span.end = form.children.back().span.end;
    }
    forms.push_back(std::move(form));
  }
  if (chainLines) foldConditionalBlock(forms, p.chainDiagnostics);
  return forms;
}

}  // namespace

std::vector<Form> readBlocks(Parser& p) {
  size_t i = 0;
  return readBlock(p, 0, i, 0);
}

}  // namespace reader

ParseResult Parse(std::string_view text) {
  reader::Parser p(text);
  reader::checkText(p);
  reader::scanLines(p);
  reader::foldMultilineStrings(p);
  ParseResult result;
  Module& module = result.module.emplace();
  module.forms = reader::readBlocks(p);
  for (Diagnostic& d : p.chainDiagnostics) p.diagnostics.push_back(std::move(d));
  module.span = Span{Position{0, 1, 1}, p.index.positionAt(text, text.size())};
  result.diagnostics = std::move(p.diagnostics);
  return result;
}

}  // namespace tavrine::phase0
