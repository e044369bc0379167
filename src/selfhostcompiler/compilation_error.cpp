/*
 * Turns a failure into a compile error whose positions fit the caller's texts. compilationError
 * copies a diagnostic, settles its path and hands it to hydrateDiagnosticOffsets, which sends each
 * span through hydrateSpan; there the text is looked up and walked to find columns and offsets.
 * The path has to be settled first, because it is the key under which the text is found. A plain
 * failure has no spans and is taken apart as text instead.
 */
#include "selfhostcompiler/compilation_error.h"

#include <charconv>
#include <memory>
#include <optional>

#include "support/utf8.h"

namespace tavrine::selfhost {

namespace {

constexpr std::string_view kTextFailure = "bootstrap compilation failed: ";
constexpr std::string_view kLinePrefix = "line ";
constexpr std::string_view kUnknownSource = "<source>";

// A walk over a text by positions: CR LF, a lone CR and LF are one break
// each; every other code point (an invalid byte counting as one) moves one
// column.
struct textWalk {
  std::string_view text;
  size_t pos = 0;
  int64_t line = 1;
  int64_t column = 1;

  bool done() const { return pos >= text.size(); }
  bool atBreak() const { return !done() && (text[pos] == '\r' || text[pos] == '\n'); }
  // Reads text[pos] without a bounds check, so callers test done() first.
  void step() {
    if (text[pos] == '\r') {
      pos += pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
      ++line;
      column = 1;
    } else if (text[pos] == '\n') {
      ++pos;
      ++line;
      column = 1;
    } else {
      pos += utf8::decode(text, pos).length;
      ++column;
    }
  }
};

// The decimal integer the whole text spells, with an optional sign.
std::optional<int64_t> decimal(std::string_view text) {
  // from_chars accepts a minus but no plus, so the plus is taken off by hand and "+-5" is refused.
  // A number too large for 64 bits also yields nullopt.
  bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

void hydrateSpan(phase0::Span& span, const std::string& path, const compiler::SourceFiles& files) {
  auto file = files.find(path);
  if (file == files.end()) return;
  std::string_view text = file->second;
  if (span.start.column == 1) span.start.column = static_cast<int32_t>(originalLineIndentColumn(text, span.start.line));
  if (span.end.column == 1) span.end.column = static_cast<int32_t>(originalLineIndentColumn(text, span.end.line));
  span.start.offset = static_cast<int32_t>(originalSourceOffset(text, span.start.line, span.start.column));
  span.end.offset = static_cast<int32_t>(originalSourceOffset(text, span.end.line, span.end.column));
}

}  // namespace

int64_t originalLineIndentColumn(std::string_view text, int64_t line) {
  textWalk walk{text};
  while (!walk.done() && walk.line < line) walk.step();
  if (walk.line != line) return 1;
  while (!walk.done() && (text[walk.pos] == ' ' || text[walk.pos] == '\t')) {
    ++walk.pos;
    ++walk.column;
  }
  return walk.column;
}

int64_t originalSourceOffset(std::string_view text, int64_t line, int64_t column) {
  if (line < 1 || column < 1) return 0;
  textWalk walk{text};
  while (!walk.done()) {
    if (walk.line == line && walk.column == column) return static_cast<int64_t>(walk.pos);
    // Past the wanted line nothing can match any more.
    if (walk.line > line) break;
    walk.step();
  }
  return static_cast<int64_t>(text.size());
}

void hydrateDiagnosticOffsets(phase0::Diagnostic& diagnostic, const compiler::SourceFiles& files) {
  hydrateSpan(diagnostic.primary, diagnostic.path, files);
  for (phase0::Span& span : diagnostic.secondary) hydrateSpan(span, diagnostic.path, files);
  for (phase0::DiagnosticFix& fix : diagnostic.fixes) hydrateSpan(fix.span, diagnostic.path, files);
  for (phase0::MacroDiagnosticFrame& frame : diagnostic.macroStack) {
    hydrateSpan(frame.definition.span, frame.definition.module, files);
    hydrateSpan(frame.invocation.span, frame.invocation.module, files);
  }
}

compiler::Failure compilationError(const std::string& entry, const compiler::SourceFiles& files,
                                   const compiler::Failure& failure) {
  if (const compiler::Error* e = failure.compileError()) {
    if (!e->Detail) return failure;
    phase0::Diagnostic d = *e->Detail;
    if (d.path.empty() || d.path == kUnknownSource) d.path = entry;
    hydrateDiagnosticOffsets(d, files);
    compiler::Error out;
    // Read only after the offsets are recomputed, because a start column of 1 may have become the
    // indent column by then.
    out.Path = d.path;
    out.Line = d.primary.start.line;
    out.Column = d.primary.start.column;
    out.Message = d.message;
    out.Detail = std::make_shared<const phase0::Diagnostic>(std::move(d));
    return out;
  }
  if (failure.kind() != compiler::Failure::Kind::Plain) return failure;
  const std::string text = failure.text();
  if (!text.starts_with(kTextFailure)) return failure;
  std::string_view rest = std::string_view(text).substr(kTextFailure.size());
  compiler::Error out;
  out.Path = entry;
  out.Line = 1;
  out.Column = 1;
  out.Message = std::string(rest);
  size_t colon = rest.find(": ");
  if (rest.starts_with(kLinePrefix) && colon != std::string_view::npos && colon > kLinePrefix.size()) {
    if (auto line = decimal(rest.substr(kLinePrefix.size(), colon - kLinePrefix.size()))) {
      // A compile error's line is at least 1, whatever the answer said.
      out.Line = *line < 1 ? 1 : *line;
      out.Message = std::string(rest.substr(colon + 2));
    }
  }
  return out;
}

}  // namespace tavrine::selfhost
