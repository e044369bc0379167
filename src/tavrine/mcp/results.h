// Tool results and redaction. A tool either returns a value, which goes
// out whole as the structured content of a success, or a failure, whose
// text and details are redacted before they leave the server: the project
// root becomes ".", candidate directories "<temporary-project>", secret
// environment values and written credentials "<redacted>", and a stack
// dump is cut off.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"
#include "tavrine/mcp/config.h"
#include "tavrine/mcp/json.h"

namespace tavrine::mcp {

// A tool's failure: its text, and structured details for programs (such as
// diagnostics) when it has them.
struct ToolFailure {
  std::string message;
  std::optional<Json> details;

  ToolFailure() = default;
  ToolFailure(std::string m) : message(std::move(m)) {}  // NOLINT: plain failures convert
  ToolFailure(std::string m, Json d) : message(std::move(m)), details(std::move(d)) {}
  ToolFailure(const Error& e) : message(e.message) {}  // NOLINT
};

using ToolOutcome = std::expected<Json, ToolFailure>;

inline std::unexpected<ToolFailure> toolError(std::string message) {
  return std::unexpected(ToolFailure(std::move(message)));
}
inline std::unexpected<ToolFailure> toolError(const Error& e) { return std::unexpected(ToolFailure(e)); }

inline constexpr size_t kContentTextBytes = 4096;

// `text` when it has at most n bytes, else its first n bytes and "…".
std::string truncateMCPText(std::string_view text, size_t n);

// The success result of tool `name` with value `value`.
Json mcpToolSuccess(std::string_view name, const Json& value);
// The failed result of a failure, redacted.
Json toolFailure(const Config& config, const ToolFailure& failure);

// The redacted text and the redacted copy of a value (texts at any depth;
// member names stay).
std::string safeText(const Config& config, std::string_view text);
Json safeValue(const Config& config, const Json& value);

// The start of every candidate directory's path: the temporary directory
// and "tavrine-mcp-candidate-".
std::string candidatePrefix();

// What opens a stack dump inside a message: a line feed, then the header
// word of a thread's entry and a blank.
inline constexpr std::string_view kStackDumpMarker = "\nThread ";

}  // namespace tavrine::mcp
