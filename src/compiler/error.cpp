/*
 * Builds compile errors from source spans, wraps other stops as failures and renders both as text.
 * A Failure of any kind keeps its words in the same Error member, so its text() only chooses
 * whether a position goes in front.
 */
#include "compiler/error.h"

#include <fmt/format.h>

namespace tavrine::compiler {

std::string Error::text() const {
  // A detail replaces path, line, column and message together, so Path is ignored even when the
  // detail's own path is empty.
  std::string path = Path;
  int64_t line = Line;
  int64_t column = Column;
  const std::string* message = &Message;
  if (Detail) {
    path = Detail->path;
    line = Detail->primary.start.line;
    column = Detail->primary.start.column;
    message = &Detail->message;
  }
  if (path.empty()) return fmt::format("{}:{}: {}", line, column, *message);
  return fmt::format("{}:{}:{}: {}", path, line, column, *message);
}

Error sourceError(std::string_view path, const phase0::Span& span, std::string message) {
  Error e;
  e.Path = std::string(path);
  e.Line = span.start.line < 1 ? 1 : span.start.line;
  e.Column = span.start.column < 1 ? 1 : span.start.column;
  // The empty span is no place in the text: its 1:1 is at offset 0.
  e.Offset = span.start.line < 1 || span.start.column < 1 ? 0 : span.start.offset;
  e.Message = std::move(message);
  return e;
}

Failure Failure::cancelled(CancelState state) { return Failure(Kind::Cancelled, std::string(cancelMessage(state))); }
Failure Failure::plain(std::string message) { return Failure(Kind::Plain, std::move(message)); }
Failure Failure::macroExpansionObserved() { return Failure(Kind::MacroExpansionObserved, "macro expansion observed"); }

std::optional<Failure> cancelledFailure(const Cancellation& context) {
  CancelState state = context.state();
  if (state == CancelState::Running) return std::nullopt;
  return Failure::cancelled(state);
}

std::string Failure::text() const { return kind_ == Kind::Compile ? compile_.text() : compile_.Message; }

}  // namespace tavrine::compiler
