// The diagnostic record of a self-hosted answer and the records inside it:
// spans, fixes, syntax sources and macro frames.
#include <string>

#include <fmt/format.h>

#include "compiler/bootstrap_reading.h"
#include "compiler/bootstrap_result.h"

namespace tavrine::compiler {

namespace {

using bootstrap::nonEmptyString;
using bootstrap::stringOf;
using bootstrap::taggedRecord;
using value::Value;

}  // namespace

// After the tag come six numbers: offset, line and column of the start, then the same for the end.
// `context` begins the error messages, so a caller passes the place of the span within the whole
// diagnostic.
Result<phase0::Span> materializeBootstrapSpan(const Value& v, std::string_view context) {
  const value::List* list = value::asList(v);
  // A value that is no Vector is reported like a wrong tag, without naming its kind.
  if (!list || !taggedRecord(list->items, 7, "span")) return fail(fmt::format("{} has an invalid tag or field count", context));
  int64_t n[6];
  for (size_t k = 0; k < 6; ++k) {
    // 63 bits hold just the non-negative values of int64_t, so negative coordinates fail here and
    // the cast below changes nothing.
    auto coordinate = bootstrapUint(list->items[k + 1], 63, fmt::format("{} coordinate {}", context, k));
    if (!coordinate) return std::unexpected(coordinate.error());
    n[k] = static_cast<int64_t>(*coordinate);
  }
  const auto& [startOffset, startLine, startColumn, endOffset, endLine, endColumn] = n;
  // Lines and columns count from 1 and offsets from 0. Equal offsets are accepted and make an
  // empty span.
  if (startLine < 1 || startColumn < 1 || endLine < 1 || endColumn < 1 || endOffset < startOffset)
    return fail(fmt::format("{} has invalid coordinates", context));
  phase0::Span span;
  span.start = phase0::Position::saturated(startOffset, startLine, startColumn);
  span.end = phase0::Position::saturated(endOffset, endLine, endColumn);
  return span;
}

// The record holds a tag, a text, a span and a second text. `index` serves the error messages
// alone.
Result<phase0::DiagnosticFix> materializeBootstrapFix(const Value& v, size_t index) {
  const value::List* list = value::asList(v);
  if (!list || !taggedRecord(list->items, 4, "fix"))
    return fail(fmt::format("diagnostic fix {} has an invalid tag or field count", index));
  const auto& items = list->items;
  // The first text must not be empty, but the second may be. Testing both here allows the direct
  // dereferences in the return below.
  if (!nonEmptyString(items[1]) || !stringOf(items[3])) return fail(fmt::format("diagnostic fix {} has invalid text fields", index));
  auto span = materializeBootstrapSpan(items[2], fmt::format("diagnostic fix {} span", index));
  if (!span) return std::unexpected(span.error());
  return phase0::DiagnosticFix{std::string(*stringOf(items[1])), *span, std::string(*stringOf(items[3]))};
}

// Reads a module name and a span within it. A macro frame uses it twice, and `context` tells the
// two apart in messages.
Result<phase0::SyntaxSource> materializeBootstrapSyntaxSource(const Value& v, std::string_view context) {
  const value::List* list = value::asList(v);
  if (!list || !taggedRecord(list->items, 3, "source"))
    return fail(fmt::format("{} has an invalid tag or field count", context));
  if (!nonEmptyString(list->items[1])) return fail(fmt::format("{} has an invalid module", context));
  // The context grows on the way down, so a bad number is reported as, for example, "diagnostic
  // macro frame 0 definition span coordinate 2 is not an unsigned 63-bit integer".
  auto span = materializeBootstrapSpan(list->items[2], std::string(context) + " span");
  if (!span) return std::unexpected(span.error());
  return phase0::SyntaxSource{std::string(*stringOf(list->items[1])), *span};
}

// Holds a name and two sources, first the definition and then the invocation. When both are
// malformed, the definition is the one reported.
Result<phase0::MacroDiagnosticFrame> materializeBootstrapMacroFrame(const Value& v, size_t index) {
  const value::List* list = value::asList(v);
  if (!list || !taggedRecord(list->items, 4, "macro"))
    return fail(fmt::format("diagnostic macro frame {} has an invalid tag or field count", index));
  if (!nonEmptyString(list->items[1])) return fail(fmt::format("diagnostic macro frame {} has an invalid name", index));
  auto definition =
      materializeBootstrapSyntaxSource(list->items[2], fmt::format("diagnostic macro frame {} definition", index));
  if (!definition) return std::unexpected(definition.error());
  auto invocation =
      materializeBootstrapSyntaxSource(list->items[3], fmt::format("diagnostic macro frame {} invocation", index));
  if (!invocation) return std::unexpected(invocation.error());
  return phase0::MacroDiagnosticFrame{std::string(*stringOf(list->items[1])), std::move(*definition),
                                      std::move(*invocation)};
}

// Reads the tag, code, path, message, primary span and three lists, in this order. The first
// failure ends the reading, and no partly filled diagnostic is returned. The texts are copied into
// the result, which therefore does not depend on the lifetime of `v`.
Result<phase0::Diagnostic> materializeBootstrapDiagnostic(const Value& v) {
  auto items = bootstrapVector(v, "compiler diagnostic");
  if (!items) return std::unexpected(wrap("bootstrap compiler returned an invalid diagnostic payload", items.error()));
  if (!taggedRecord(*items, 8, "diagnostic"))
    return fail(fmt::format("bootstrap compiler returned an invalid diagnostic payload tag or field count ({} fields)",
                            items->size()));
  const auto& fields = *items;
  // The path may be an empty String; the code and the message may not.
  if (!nonEmptyString(fields[1]) || !stringOf(fields[2]) || !nonEmptyString(fields[3]))
    return fail("bootstrap compiler returned invalid diagnostic identity fields");
  phase0::Diagnostic d;
  d.code = std::string(*stringOf(fields[1]));
  d.path = std::string(*stringOf(fields[2]));
  d.message = std::string(*stringOf(fields[3]));
  auto primary = materializeBootstrapSpan(fields[4], "diagnostic primary span");
  if (!primary) return std::unexpected(primary.error());
  d.primary = *primary;
  // All three lists are tested for being Vectors before an element of any is read. A wrong kind
  // for the macro stack is thus reported even if a secondary span is malformed too.
  auto secondary = bootstrapVector(fields[5], "diagnostic secondary spans");
  if (!secondary) return std::unexpected(secondary.error());
  auto fixes = bootstrapVector(fields[6], "diagnostic fixes");
  if (!fixes) return std::unexpected(fixes.error());
  auto frames = bootstrapVector(fields[7], "diagnostic macro stack");
  if (!frames) return std::unexpected(frames.error());
  // Elements keep their order, and an empty list is valid and leaves the member empty.
  for (size_t i = 0; i < secondary->size(); ++i) {
    auto span = materializeBootstrapSpan((*secondary)[i], fmt::format("diagnostic secondary span {}", i));
    if (!span) return std::unexpected(span.error());
    d.secondary.push_back(*span);
  }
  for (size_t i = 0; i < fixes->size(); ++i) {
    auto fix = materializeBootstrapFix((*fixes)[i], i);
    if (!fix) return std::unexpected(fix.error());
    d.fixes.push_back(std::move(*fix));
  }
  for (size_t i = 0; i < frames->size(); ++i) {
    auto frame = materializeBootstrapMacroFrame((*frames)[i], i);
    if (!frame) return std::unexpected(frame.error());
    d.macroStack.push_back(std::move(*frame));
  }
  return d;
}

}  // namespace tavrine::compiler
