/*
 * Reads the words after "mcp" in one left-to-right pass, where an option that takes a value moves
 * the shared index past it. Sizes go through the integer scanner. The root touches the file system
 * only once every word has been accepted, so an unknown option is reported before a missing
 * directory. The environment's secret-looking values are gathered before the first word is looked
 * at and travel in the same Config.
 */
#include "tavrine/mcp/config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

extern char** environ;

namespace tavrine::mcp {

namespace {

// An empty text counts as blank, because all_of over no characters is true.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The 99 for a character that is no digit lies above every base in use, so the single test `d >=
// base` ends a literal at a foreign character as well as at a digit too large for the base.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// "--max-file-bytes" and "--max-output-bytes" share one rule.
Result<int64_t> sizeOption(std::string_view option, std::span<const std::string> words, size_t& i) {
  if (i + 1 >= words.size()) return fail(fmt::format("{} requires a positive integer", option));
  // The increment consumes the value, so the caller's loop goes on with the word after it. The
  // scanner ignores what follows the literal: "4096k" gives 4096.
  auto n = scanIntegerLiteral(words[++i]);
  if (!n || *n < 1 || *n > kMaxBytesOption)
    return fail(fmt::format("{} must be between 1 and {}", option, kMaxBytesOption));
  return *n;
}

// The first letter is lowered because the text follows a prefix and a colon within one message.
std::string causeOf(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Result<std::string> resolveRoot(const std::string& word) {
  std::error_code ec;
  // An empty word stands for the current directory. This step only makes the path absolute;
  // realpath below resolves the links and fails when the directory does not exist.
  std::filesystem::path absolute = std::filesystem::absolute(word.empty() ? "." : word, ec);
  if (ec) return fail(ec.message());
  // With a null second argument realpath allocates the result, which is copied and then has to be
  // freed here.
  char* resolved = ::realpath(absolute.c_str(), nullptr);
  if (!resolved) return fail("resolve MCP project root: " + causeOf(errno));
  std::string root(resolved);
  std::free(resolved);
  struct stat st;
  if (::stat(root.c_str(), &st) != 0) return fail("stat " + root + ": " + causeOf(errno));
  if (!S_ISDIR(st.st_mode)) return fail("MCP project root is not a directory");
  return root;
}

}  // namespace

// Digits are gathered in an unsigned magnitude and the sign is applied at the end, so the full
// int64_t range fits. " -0x1F" skips the blank, notes the sign, takes base 16 and gives -31.
std::optional<int64_t> scanIntegerLiteral(std::string_view word) {
  size_t i = 0;
  while (i < word.size() && std::isspace(static_cast<unsigned char>(word[i]))) ++i;
  bool negative = false;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
  int base = 10;
  bool digitBefore = false;  // an underscore needs a digit (or a prefix) before it
  // A second character is needed to tell the bases apart, so a lone "0" stays decimal and is read
  // as an ordinary digit. "017" and "0_17" both take base 8 and give 15.
  if (i + 1 < word.size() && word[i] == '0') {
    const char p = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i + 1])));
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      i += 2;
      digitBefore = true;
    } else if (digitValue(word[i + 1]) < 8 || word[i + 1] == '_') {
      base = 8;
      i += 1;
      digitBefore = true;
    }
  }
  uint64_t magnitude = 0;
  bool anyDigit = false;
  while (i < word.size()) {
    const char c = word[i];
    if (c == '_') {
      // An underscore must have a digit of the same base right after it, else the literal ends
      // there: "1_000" is 1000, while "1__0" stops at 1.
      if (!digitBefore || i + 1 >= word.size() || digitValue(word[i + 1]) >= base) break;
      ++i;
      continue;
    }
    const int d = digitValue(c);
    if (d >= base) break;
    // Tests for overflow before multiplying, since the product itself would wrap. In base 10, a
    // magnitude of 1844674407370955161 still takes the digit 5 but not 6.
    if (magnitude > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    anyDigit = digitBefore = true;
    ++i;
  }
  // The octal form has read its leading zero already.
  if (!anyDigit) {
    if (base == 8) return 0;
    return std::nullopt;
  }
  if (negative) {
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // The magnitude 2^63 has no positive int64_t, so INT64_MIN is returned directly instead of by
    // negation.
    return magnitude == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
  }
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

std::vector<std::string> mcpSensitiveEnvironmentValues(std::span<const std::string> environment) {
  static constexpr std::string_view kWords[] = {"TOKEN",      "PASSWORD", "PASSWD",        "SECRET",
                                                "CREDENTIAL", "API_KEY",  "AUTHORIZATION", "PRIVATE_KEY"};
  std::vector<std::string> values;
  for (const std::string& entry : environment) {
    // Splits at the first "=", as a value may hold more of them.
    const size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string name = entry.substr(0, eq);
    std::string value = entry.substr(eq + 1);
    if (value.size() < 8) continue;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::any_of(std::begin(kWords), std::end(kWords),
                    [&](std::string_view w) { return name.find(w) != std::string::npos; }))
      values.push_back(std::move(value));
  }
  // Entries of equal length keep their order in the environment.
  std::stable_sort(values.begin(), values.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  return values;
}

std::vector<std::string> mcpSensitiveEnvironmentValues() {
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e) environment.emplace_back(*e);
  return mcpSensitiveEnvironmentValues(environment);
}

Result<Config> parseMCPConfig(std::span<const std::string> words) {
  Config config;
  config.sensitiveValues = mcpSensitiveEnvironmentValues();
  // Stays empty until a root is given, so even an empty word counts as the one root and a second
  // is refused.
  std::optional<std::string> root;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--read-only") {
      config.readOnly = true;
    } else if (w == "--allow-run") {
      config.allowRun = true;
    } else if (w == "--allow-capability") {
      if (i + 1 >= words.size() || blank(words[i + 1])) return fail("--allow-capability requires a name");
      config.allowedCapability.insert(words[++i]);
    } else if (w == "--log-level") {
      if (i + 1 >= words.size() || (words[i + 1] != "error" && words[i + 1] != "info" && words[i + 1] != "debug"))
        return fail("--log-level requires error, info, or debug");
      config.logLevel = words[++i];
    } else if (w == "--max-file-bytes") {
      auto n = sizeOption(w, words, i);
      if (!n) return std::unexpected(n.error());
      config.maxFileBytes = *n;
    } else if (w == "--max-output-bytes") {
      auto n = sizeOption(w, words, i);
      if (!n) return std::unexpected(n.error());
      config.maxOutputBytes = *n;
    } else if (w.starts_with("-")) {
      return fail("unknown MCP option " + w);
    } else {
      if (root) return fail("tavrine mcp accepts one project root");
      root = w;
    }
  }
  auto resolved = resolveRoot(root.value_or("."));
  if (!resolved) return std::unexpected(resolved.error());
  // Checked after the loop, so the order of the two options does not matter.
  if (config.readOnly && config.allowRun) return fail("--read-only cannot be combined with --allow-run");
  config.root = *resolved;
  return config;
}

}  // namespace tavrine::mcp
