/*
 * Reads one line of the window script's output into an event record. Lines that do not have the
 * shape of an event come back as a record with isEvent false, so other output passes through
 * without an error. Once the marker, field count and number fit, bad Base64 or a malformed pointer
 * value is a failure. The payload is then turned into a value according to the kind field.
 */
#include "tavrine/desktop/gui_events.h"

#include <charconv>
#include <optional>
#include <vector>

#include "support/base64.h"
#include "value/plain.h"

namespace tavrine::desktop {

namespace {

// Keeps empty fields: n separators give n + 1 fields, and an empty text gives one empty field.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  for (;;) {
    size_t end = text.find(separator, at);
    if (end == std::string_view::npos) {
      fields.push_back(text.substr(at));
      return fields;
    }
    fields.push_back(text.substr(at, end - at));
    at = end + 1;
  }
}

// A decimal integer with an optional sign that fits 64 bits.
std::optional<int64_t> decimal(std::string_view text) {
  // std::from_chars takes a minus sign but refuses a plus, so one plus is dropped first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

}  // namespace

Result<nativeGUIEvent> parseNativeGUIEvent(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  nativeGUIEvent event;
  if (line == "TVN-CLOSE") {
    event.close = true;
    event.isEvent = true;
    return event;
  }
  std::vector<std::string_view> fields = splitAt(line, '\t');
  if ((fields.size() != 4 && fields.size() != 5) || fields[0] != "TVN") return event;
  if (fields.size() == 5) {
    // A fifth field that is no event number is some other line.
    std::optional<int64_t> n = decimal(fields[4]);
    // decimal lets +3 through, so the sign is refused separately; 0 is refused because a sequence
    // of 0 means that none was given.
    if (!n || *n <= 0 || fields[4].front() == '+') return event;
    event.sequence = static_cast<uint64_t>(*n);
  }
  std::optional<std::string> handler = base64::decode(fields[1]);
  if (!handler) return fail("invalid native gui handler: illegal base64 data");
  std::optional<std::string> text = base64::decode(fields[3]);
  if (!text) return fail("invalid native gui value: illegal base64 data");
  event.handler = std::move(*handler);
  event.isEvent = true;
  const std::string_view kind = fields[2];
  if (kind == "pointer") {
    // The parts are views into text, which must therefore stay untouched until the button name has
    // been copied out.
    std::vector<std::string_view> parts = splitAt(*text, ',');
    if (parts.size() != 3) return fail("invalid native gui pointer value");
    std::optional<int64_t> x = decimal(parts[0]), y = decimal(parts[1]);
    if (!x || !y) return fail("invalid native gui pointer coordinates");
    value::Map::Entries entries;
    entries.emplace("kind", value::makeString("pointer"));
    entries.emplace("key", value::makeString(""));
    entries.emplace("x", value::Value::integer(*x));
    entries.emplace("y", value::Value::integer(*y));
    entries.emplace("button", value::makeString(std::string(parts[2])));
    event.value = value::makeMap(std::move(entries));
    event.hasValue = true;
  } else if (kind == "value") {
    event.value = value::makeString(std::move(*text));
    event.hasValue = true;
  }
  return event;
}

}  // namespace tavrine::desktop
