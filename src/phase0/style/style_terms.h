// Terms and forms as the style rewrites build them: only the kind, text,
// parts (of a path) and span are set.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "phase0/style/style_sugar.h"

namespace tavrine::phase0::style {

inline Term makeTerm(TermKind kind, std::string_view text, Span span) {
  Term t;
  t.kind = kind;
  t.text = std::string(text);
  t.span = span;
  return t;
}
inline Term pathTerm(std::string_view text, Span span) { return makeTerm(TermKind::Path, text, span); }
inline Term stringTerm(std::string_view text, Span span) { return makeTerm(TermKind::String, text, span); }
inline Term keywordTerm(std::string_view text, Span span) { return makeTerm(TermKind::Keyword, text, span); }

inline bool isSimplePath(const Term& t) { return t.kind == TermKind::Path && t.parts().size() == 1; }
inline bool isPathNamed(const Term& t, std::string_view text) { return t.kind == TermKind::Path && t.text == text; }

inline std::unexpected<StyleBlockError> styleError(std::string message, Span span) {
  return std::unexpected(StyleBlockError{std::move(message), span});
}

// Whether the text reads as a finite 64-bit float in plain decimal syntax
// (no words for infinity or not-a-number, no hexadecimal forms).
bool readsAsFloat(std::string_view text);

// Declaration lines into a `dict` form at `span`.
std::expected<Form, StyleBlockError> expandDeclarations(Span span, std::span<const Form* const> lines);
// Whether a block of these lines is style sugar: any lines but a lone
// `dict` line, which is a dictionary expression written out.
bool declarationBlock(std::span<const Form* const> lines);

}  // namespace tavrine::phase0::style
