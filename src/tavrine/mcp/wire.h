// The server's side of the wire: whole messages written as single lines
// under the write lock, log lines, ids, strict parameter decoding and
// pagination. Any thread may call these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jsonvalue/record.h"
#include "support/error.h"
#include "tavrine/mcp/json.h"
#include "tavrine/mcp/server.h"

namespace tavrine::mcp {

// Writes one message, compact and followed by a line feed, holding
// `writeMu`. A failed write is ignored: the client is gone.
void write(Server& server, const Json& message);
void writeResult(Server& server, const RequestID& id, Json result);
void writeError(Server& server, const RequestID& id, int code, std::string_view message,
                std::optional<Json> data = {});
void writeNotification(Server& server, std::string_view method, Json params);
// {"message": text}
Json errorData(std::string_view message);

enum class LogLevel { Error = 0, Info = 1, Debug = 2 };
// "tavrine-mcp [LEVEL] MESSAGE" on the log stream when the configured
// level admits it, with one write.
void logf(const Server& server, LogLevel level, std::string_view message);

// The key of an active call, which a cancellation names it by: the id by
// its value, an integral number within the 64-bit range as that integer (so
// a call sent as 7.0 is cancelled by 7, and 2^53+1 keeps its digits), any
// other value as its compact text. The answers carry the id as it was sent.
std::string idKey(const Json& id);
inline std::string idKey(const RequestID& id) { return idKey(id.value); }

// Strict decoding of parameters: absent or null reads as {}; unknown
// members and trailing JSON are refused.
template <class T>
Result<void> decodeStrict(const Json* params, T& record) {
  if (!params || params->isNil()) return jsonvalue::DecodeStrict("{}", record);
  auto text = encodeCompact(*params);
  if (!text) return std::unexpected(text.error());
  return jsonvalue::DecodeStrict(*text, record);
}
// The same from a raw text (the edit journal, tool arguments).
Result<void> decodeStrictText(std::string_view text, auto& record) {
  size_t b = text.find_first_not_of(" \t\r\n");
  std::string_view trimmed = b == std::string_view::npos ? std::string_view() : text.substr(b);
  trimmed = trimmed.substr(0, trimmed.find_last_not_of(" \t\r\n") + 1);
  if (trimmed.empty() || trimmed == "null") return jsonvalue::DecodeStrict("{}", record);
  auto r = jsonvalue::DecodeStrict(trimmed, record);
  if (!r && r.error().message == "JSON contains trailing values") return fail("arguments contain trailing JSON");
  return r;
}

struct Page {
  std::vector<Json> items;
  std::string nextCursor;  // empty: none
};
inline constexpr size_t kPageSize = 50;
// One page from `cursor` (empty: 0); nothing for a cursor that is not a
// decimal integer from 0 to the item count.
std::optional<Page> paginateMCP(const std::vector<Json>& items, std::string_view cursor, size_t pageSize = kPageSize);

}  // namespace tavrine::mcp
