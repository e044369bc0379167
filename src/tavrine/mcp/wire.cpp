/*
 * Sends the server's messages as lines on `server.out`, and supplies log lines, call keys and
 * pages of lists. Results and errors pass through `writeWithID`, notifications through `write`;
 * both finish encoding before they take `writeMu`, so the lock covers only the write and the
 * flush. A message that cannot be encoded is dropped without output. `logf` writes to the separate
 * log stream without that lock, while `idKey` and `paginateMCP` touch no server state.
 */
#include "tavrine/mcp/wire.h"

#include <charconv>
#include <cmath>

namespace tavrine::mcp {

void write(Server& server, const Json& message) {
  auto text = encodeCompact(message);
  if (!text) return;
  text->push_back('\n');
  std::lock_guard lock(server.writeMu);
  std::fwrite(text->data(), 1, text->size(), server.out);
  std::fflush(server.out);
}

namespace {

// The id is spliced in as its own text: the members stay in name order
// ("error", "id", "jsonrpc", "result").
void writeWithID(Server& server, const RequestID& id, JsonMembers members) {
  // Must be read before `members` is moved from below.
  const bool error = members.contains("error");
  members.emplace("jsonrpc", jsonText("2.0"));
  auto text = encodeCompact(jsonObject(std::move(members)));
  if (!text) return;
  const std::string member = "\"id\":" + id.text;
  if (error) {
    // Searched from the end, because the error's data may hold a "jsonrpc" member of its own. With
    // id 7, {"error":{...},"jsonrpc":"2.0"} becomes {"error":{...},"id":7,"jsonrpc":"2.0"}.
    const size_t at = text->rfind(",\"jsonrpc\":");
    if (at == std::string::npos) return;
    text->insert(at, "," + member);
  } else {
    // Position 1 is just after the opening brace, since "id" sorts before both "jsonrpc" and
    // "result".
    text->insert(1, member + ",");
  }
  text->push_back('\n');
  std::lock_guard lock(server.writeMu);
  std::fwrite(text->data(), 1, text->size(), server.out);
  std::fflush(server.out);
}

}  // namespace

void writeResult(Server& server, const RequestID& id, Json result) {
  writeWithID(server, id, JsonMembers{{"result", std::move(result)}});
}

void writeError(Server& server, const RequestID& id, int code, std::string_view message, std::optional<Json> data) {
  JsonMembers error{{"code", jsonInt(code)}, {"message", jsonText(std::string(message))}};
  if (data) error.emplace("data", std::move(*data));
  writeWithID(server, id, JsonMembers{{"error", jsonObject(std::move(error))}});
}

void writeNotification(Server& server, std::string_view method, Json params) {
  write(server, jsonObject({{"jsonrpc", jsonText("2.0")}, {"method", jsonText(std::string(method))},
                            {"params", std::move(params)}}));
}

Json errorData(std::string_view message) { return jsonObject({{"message", jsonText(std::string(message))}}); }

void logf(const Server& server, LogLevel level, std::string_view message) {
  static constexpr std::string_view kNames[] = {"error", "info", "debug"};
  const std::string& configured = server.config.logLevel;
  // A configured level other than "debug" or "info" admits errors only. With "info" the limit is
  // 1, so Info passes and Debug is left out.
  const int limit = configured == "debug" ? 2 : configured == "info" ? 1 : 0;
  if (static_cast<int>(level) > limit) return;
  std::string line = "tavrine-mcp [";
  line += kNames[static_cast<int>(level)];
  line += "] ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), server.log);
  std::fflush(server.log);
}

std::string idKey(const Json& id) {
  Json canonical = id;
  if (id.isFloat()) {
    // The tests come before the cast because converting a non-finite or out-of-range double to an
    // integer is undefined. A value such as 7.5 fails them and keeps its own text.
    const double x = id.asFloat();
    // 2^63 is the first double past the 64-bit range.
    if (std::isfinite(x) && x == std::trunc(x) && x >= -9223372036854775808.0 && x < 9223372036854775808.0)
      canonical = jsonInt(static_cast<int64_t>(x));
  }
  auto text = encodeCompact(canonical);
  return text ? *text : std::string();
}

// The cursor is simply the index of the next item. For 120 items and a page size of 50, the empty
// cursor gives items 0 to 49 and "50", then "50" gives "100", and "100" gives the last 20 items
// and no cursor.
std::optional<Page> paginateMCP(const std::vector<Json>& items, std::string_view cursor, size_t pageSize) {
  size_t start = 0;
  if (!cursor.empty()) {
    std::string_view digits = cursor;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
      negative = digits.front() == '-';
      digits.remove_prefix(1);
    }
    // A sign with no digits is refused here; "+5" reads as 5 and "-0" as 0.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Digits too large for 64 bits end here.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (negative && n != 0) return std::nullopt;
    // A cursor equal to the item count is allowed and gives an empty page; it also keeps `start`
    // within the list for the iterators below.
    if (n > items.size()) return std::nullopt;
    start = static_cast<size_t>(n);
  }
  Page page;
  const size_t stop = std::min(items.size(), start + pageSize);
  page.items.assign(items.begin() + static_cast<std::ptrdiff_t>(start),
                    items.begin() + static_cast<std::ptrdiff_t>(stop));
  if (stop < items.size()) page.nextCursor = std::to_string(stop);
  return page;
}

}  // namespace tavrine::mcp
