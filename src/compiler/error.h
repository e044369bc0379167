// How compiler steps fail. A compile `Error` places a fault in a module at a
// line and column; a `Failure` is what every step returns: a compile error,
// or an error that is none (cancellation, an expired deadline, a pruning or
// preparation failure), which callers pass on unchanged. Other packages tell
// a compile failure from the rest by `compileError()`.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"
#include "support/cancel.h"
#include "support/error.h"

namespace tavrine::compiler {

struct Error {
  std::string Path;     // module path of the failing module; may be empty
  int64_t Line = 1;     // from 1
  int64_t Column = 1;   // from 1
  std::string Message;  // a fixed sentence without a final full stop
  // A full diagnostic behind the error, when its code is not C0001's.
  std::shared_ptr<const phase0::Diagnostic> Detail;
  // The byte offset of Line and Column in the module's text, when the error
  // was made from a span of it; 0 when only the line and column are known.
  int64_t Offset = 0;

  // "path:line:column: message", or "line:column: message" without a path;
  // taken from the detail when there is one.
  std::string text() const;
};

// An error at the start of `span`, line and column each raised to 1 (the
// empty span gives 1:1).
Error sourceError(std::string_view path, const phase0::Span& span, std::string message);

class Failure {
 public:
  enum class Kind : uint8_t {
    Compile,    // a compile Error
    Cancelled,  // the caller's cancellation or deadline
    Plain,      // any other error, passed on as it is
    // The sentinel with which the expansion trace stops the driver once it
    // has seen the expanded modules; recognised by kind, never by text.
    MacroExpansionObserved,
  };

  Failure(Error e) : kind_(Kind::Compile), compile_(std::move(e)) {}  // NOLINT: implicit by design
  static Failure cancelled(CancelState state);
  static Failure plain(std::string message);
  static Failure plain(const tavrine::Error& e) { return plain(e.message); }
  static Failure macroExpansionObserved();

  Kind kind() const { return kind_; }
  bool isCompileError() const { return kind_ == Kind::Compile; }
  const Error* compileError() const { return kind_ == Kind::Compile ? &compile_ : nullptr; }
  Error* compileError() { return kind_ == Kind::Compile ? &compile_ : nullptr; }
  // The whole text as a caller prints it.
  std::string text() const;
  tavrine::Error toError() const { return tavrine::Error(text()); }

 private:
  Failure(Kind kind, std::string message) : kind_(kind) { compile_.Message = std::move(message); }

  Kind kind_;
  Error compile_;  // for the other kinds only Message is used
};

template <class T>
using Expected = std::expected<T, Failure>;

inline std::unexpected<Failure> failWith(Failure f) { return std::unexpected<Failure>(std::move(f)); }

// The failure of a compilation whose context was cancelled or ran past its
// deadline; nothing while it runs.
std::optional<Failure> cancelledFailure(const Cancellation& context);

}  // namespace tavrine::compiler
