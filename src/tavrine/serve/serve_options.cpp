/*
 * Turns the words of a serve command into a path and settings, then checks the settings as a
 * whole. Parsing takes the path first and the rest as option-value pairs, stopping at the first
 * word or value it cannot read. Ranges are checked after the last pair, so defaults pass the same
 * checks as given values. Failures come back as error results with the message to show.
 */
#include "tavrine/serve/serve_options.h"

#include <array>
#include <charconv>

#include "support/quote.h"
#include "tavrine/roads/bytecode_file.h"

namespace tavrine::cmd::serve {

namespace {

// Parsing finds a row by `word` and writes through `field`; validation reads through the same
// `field`, so a row here gives an option both.
struct DurationOption {
  std::string_view word;
  std::string_view name;  // in the range message
  Nanoseconds maximum;
  Nanoseconds ServerSettings::*field;
};

// In the order the settings are checked.
constexpr std::array<DurationOption, 5> kDurations = {{
    {"--read-header-timeout", "read-header timeout", 5 * kMinute, &ServerSettings::readHeaderTimeout},
    {"--read-timeout", "read timeout", kHour, &ServerSettings::readTimeout},
    {"--write-timeout", "write timeout", kHour, &ServerSettings::writeTimeout},
    {"--idle-timeout", "idle timeout", 24 * kHour, &ServerSettings::idleTimeout},
    {"--shutdown-timeout", "shutdown timeout", 5 * kMinute, &ServerSettings::shutdownTimeout},
}};

Result<int64_t> parseInteger(std::string_view text) {
  int64_t v = 0;
  const char* end = text.data() + text.size();
  // `from_chars` takes no leading plus, so it is stepped over: "+2048" gives 2048. It also stops
  // quietly at the first non-digit, hence the `ptr != end` test that refuses "2048k".
  auto [ptr, ec] = std::from_chars(text.data() + (!text.empty() && text[0] == '+' ? 1 : 0), end, v);
  if (ec == std::errc::result_out_of_range) return fail("value out of range");
  if (ec != std::errc() || ptr != end || text.empty()) return fail("invalid syntax");
  return v;
}

// True for empty text too, since nothing is found there either.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

}  // namespace

Result<ServeCommand> parseServeCommand(std::span<const std::string> words) {
  if (words.empty()) return fail("serve requires a source file, artifact, or release directory");
  ServeCommand command;
  auto path = absolutePath(words[0]);
  if (!path) return std::unexpected(path.error());
  command.path = *path;
  ServerSettings& s = command.settings;
  // A repeated option overwrites the earlier value: `--max-header-bytes 10 --max-header-bytes
  // 2048` passes, as 10 is gone before the range check.
  for (size_t i = 1; i < words.size(); i += 2) {
    const std::string& word = words[i];
    if (i + 1 >= words.size()) return fail("serve option " + word + " requires a value");
    const std::string& text = words[i + 1];
    auto invalid = [&](const Error& cause) {
      return fail("invalid " + word + " value " + quote(text) + ": " + cause.message);
    };
    if (word == "--listen") {
      s.listen = text;
      continue;
    }
    if (word == "--max-header-bytes") {
      auto n = parseInteger(text);
      if (!n) return invalid(n.error());
      s.maxHeaderBytes = *n;
      continue;
    }
    const DurationOption* option = nullptr;
    for (const DurationOption& d : kDurations)
      if (d.word == word) option = &d;
    if (!option) return fail("unknown serve option " + quote(word));
    auto d = ParseDuration(text);
    if (!d) return invalid(d.error());
    s.*(option->field) = *d;
  }
  if (auto valid = validateServerConfig(s); !valid) return std::unexpected(valid.error());
  return command;
}

Result<void> validateServerConfig(const ServerSettings& settings) {
  if (blank(settings.listen)) return fail("serve listen address must be nonempty");
  for (const DurationOption& d : kDurations) {
    Nanoseconds value = settings.*(d.field);
    // Zero is refused, so it cannot be used to switch a time-out off.
    if (value <= 0 || value > d.maximum)
      return fail("serve " + std::string(d.name) + " must be greater than zero and at most " +
                  FormatDuration(d.maximum));
  }
  // Both bounds are allowed; negative numbers, which `parseInteger` accepts, are stopped here.
  if (settings.maxHeaderBytes < 1024 || settings.maxHeaderBytes > 1'048'576)
    return fail("serve max header bytes must be between 1024 and 1048576");
  return {};
}

}  // namespace tavrine::cmd::serve
