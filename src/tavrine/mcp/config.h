// `tavrine mcp [ROOT] [OPTION]...`: the server's configuration, fixed once
// start-up is over and then read by every thread without a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrine::mcp {

inline constexpr int64_t kDefaultMaxBytes = 2 * 1024 * 1024;
// The largest file or output bound an option may ask for. A request line
// may be up to 4 MiB (the loop's bound), so a file between 4 and 16 MiB can
// be read and returned but never sent back whole inside one request.
inline constexpr int64_t kMaxBytesOption = 16 * 1024 * 1024;

struct Config {
  std::string root = ".";  // absolute, links resolved, once parsed
  bool readOnly = false;
  bool allowRun = false;
  std::set<std::string> allowedCapability;
  int64_t maxFileBytes = kDefaultMaxBytes;
  int64_t maxOutputBytes = kDefaultMaxBytes;
  std::string logLevel = "error";
  // Secret-looking environment values, longest first.
  std::vector<std::string> sensitiveValues;
};

// The words after "mcp". The environment is read for `sensitiveValues`
// whether or not the words parse.
Result<Config> parseMCPConfig(std::span<const std::string> words);

// An integer literal at the start of `word` after blanks: a sign, then
// decimal digits, or digits after "0x", "0o" or "0b" (a leading "0" alone
// meaning octal), underscores allowed between digits; what follows is
// ignored. Nothing when there is no literal or it overflows.
std::optional<int64_t> scanIntegerLiteral(std::string_view word);

// The values of the environment entries ("NAME=VALUE") whose upper-cased
// name holds a secret-looking word, each of at least 8 bytes, longest first.
std::vector<std::string> mcpSensitiveEnvironmentValues(std::span<const std::string> environment);
// The same for the process's own environment.
std::vector<std::string> mcpSensitiveEnvironmentValues();

}  // namespace tavrine::mcp
