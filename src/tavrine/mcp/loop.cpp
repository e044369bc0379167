/*
 * Runs the server's message loop: lines are read from the input descriptor, parsed, checked as
 * JSON-RPC 2.0 envelopes and dispatched by method name. Tool calls are passed on to be started
 * elsewhere, while the other methods are answered in turn on the reading thread. The initialized
 * and shutdown flags on the server gate the tool and resource methods, so a client has to
 * initialize first. However the loop ends, running requests are waited for before it returns. The
 * command's entry point repairs an interrupted edit before the first line is read.
 */
#include "tavrine/mcp/loop.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

#include "runtimecontract/information.h"
#include "tavrine/mcp/admission.h"
#include "tavrine/mcp/journal.h"
#include "tavrine/mcp/resources.h"
#include "tavrine/mcp/results.h"
#include "tavrine/mcp/schemas.h"
#include "tavrine/mcp/wire.h"
#include "value/strings.h"

namespace tavrine::mcp {

namespace {

// The order is the order of preference: answerInitialize takes the first entry that the client
// also offers.
constexpr std::string_view kVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26", "2024-11-05"};

// Sent as error data when initialize is refused over its parameters or version, so that the client
// can see what it may offer instead.
Json supportedVersions() {
  std::vector<Json> items;
  for (auto v : kVersions) items.push_back(jsonText(std::string(v)));
  return jsonObject({{"supported", jsonList(std::move(items))}});
}

// The member of the envelope named `name`: an exact match first, else one
// whose name equals it without regard to case.
const Json* envelopeMember(const value::Map& envelope, std::string_view name) {
  // `name` must be given in lower case, because the fallback compares it with the lowered key.
  // Without an exact match the first key in the map's order wins, so "ID" is taken before "Id".
  if (const Json* exact = envelope.find(name)) return exact;
  for (const auto& [key, v] : envelope.entries)
    if (value::lowerString(key) == name) return &v;
  return nullptr;
}

// "_meta" is declared so that it decodes as a known field; nothing here reads it afterwards.
struct ListParams {
  std::string cursor;
  Json meta;
};
void describeJson(jsonvalue::Fields& f, ListParams& p) { f.add("cursor", p.cursor).add("_meta", p.meta); }

struct ReadParams {
  std::string uri;
  Json meta;
};
void describeJson(jsonvalue::Fields& f, ReadParams& p) { f.add("uri", p.uri).add("_meta", p.meta); }

// A client may name one version, a list of versions, or both. The capabilities and client info are
// decoded but do not affect the answer.
struct InitializeParams {
  std::string protocolVersion;
  std::vector<std::string> protocolVersions;
  Json capabilities;
  Json clientInfo;
};
void describeJson(jsonvalue::Fields& f, InitializeParams& p) {
  f.add("protocolVersion", p.protocolVersion)
      .add("protocolVersions", p.protocolVersions)
      .add("capabilities", p.capabilities)
      .add("clientInfo", p.clientInfo);
}

void answerInitialize(Server& server, const RequestID& id, const Json* params) {
  // A second initialize is refused even after shutdown, since the flag is never cleared here. The
  // refusals further down leave the flag unset, so a client may try again with other parameters.
  if (server.initialized) return writeError(server, id, -32600, "server is already initialized");
  InitializeParams p;
  // Starts out as a failure, so that absent or null parameters, and parameters that cannot be
  // encoded, end in the same refusal as a failed decode.
  Result<void> decoded = fail("missing parameters");
  if (params && !params->isNil()) {
    // The decoder works on text, so the parsed value is written out again first. Unknown fields
    // are let through here.
    if (auto text = encodeCompact(*params))
      decoded = jsonvalue::DecodeStrict(*text, p, jsonvalue::DecodeOptions{.allowUnknownFields = true});
  }
  if (!decoded) return writeError(server, id, -32602, "invalid initialize parameters", supportedVersions());
  std::vector<std::string> candidates = p.protocolVersions;
  if (!p.protocolVersion.empty()) candidates.push_back(p.protocolVersion);
  std::string_view chosen;
  // The server's order decides, not the client's: for an offer of 2024-11-05 and 2025-06-18 the
  // loop passes over 2025-11-25, finds 2025-06-18 and stops there.
  for (auto v : kVersions) {
    if (std::find(candidates.begin(), candidates.end(), v) != candidates.end()) {
      chosen = v;
      break;
    }
  }
  if (chosen.empty()) return writeError(server, id, -32602, "unsupported MCP protocol version", supportedVersions());
  server.initialized = true;
  logf(server, LogLevel::Info, fmt::format("initialized protocol {}", chosen));
  writeResult(server, id,
              jsonObject({
                  {"capabilities",
                   jsonObject({{"resources", jsonObject({{"listChanged", jsonBool(true)}, {"subscribe", jsonBool(true)}})},
                               {"tools", jsonObject({{"listChanged", jsonBool(false)}})}})},
                  {"instructions", jsonText("Use Tavrine documentation resources and compiler-backed checks before "
                                            "applying revision-bound source edits.")},
                  {"protocolVersion", jsonText(std::string(chosen))},
                  {"serverInfo", jsonObject({{"name", jsonText("tavrine")},
                                             {"version", jsonText(std::string(runtimecontract::kToolchainVersion))}})},
              }));
}

// On false the refusal has already been written, so the caller must return without answering
// again. After shutdown the same error is given as before initialize.
bool requireInitialized(Server& server, const RequestID& id) {
  if (server.initialized && !server.shutdown) return true;
  writeError(server, id, -32002, "server is not initialized");
  return false;
}

// Pages the list that `items` makes once the parameters have decoded;
// `items` answers its own failure and gives nothing then.
template <class Items>
void answerList(Server& server, const RequestID& id, const Json* params, std::string_view invalid, Items&& items,
                std::string_view member) {
  ListParams p;
  if (auto decoded = decodeStrict(params, p); !decoded)
    return writeError(server, id, -32602, invalid, errorData(decoded.error().message));
  // The items are gathered only after the parameters have decoded, so a malformed request does not
  // cost a listing.
  std::optional<std::vector<Json>> all = items();
  if (!all) return;
  auto page = paginateMCP(*all, p.cursor);
  if (!page) return writeError(server, id, -32602, "invalid pagination cursor");
  JsonMembers result{{std::string(member), jsonList(std::move(page->items))}};
  // The last page carries no "nextCursor" member at all, which tells the client to stop asking.
  if (!page->nextCursor.empty()) result.emplace("nextCursor", jsonText(page->nextCursor));
  writeResult(server, id, jsonObject(std::move(result)));
}

// The "uri" of a read or subscription; nothing once the refusal is answered.
std::optional<std::string> resourceURI(Server& server, const RequestID& id, const Json* params, std::string_view invalid) {
  ReadParams p;
  if (auto decoded = decodeStrict(params, p); !decoded) {
    writeError(server, id, -32602, invalid, errorData(decoded.error().message));
    return std::nullopt;
  }
  // An empty text decodes without error, so it needs a refusal of its own.
  if (p.uri.empty()) {
    writeError(server, id, -32602, invalid);
    return std::nullopt;
  }
  return p.uri;
}

Json resourceTemplates() {
  auto row = [](std::string_view uri, std::string_view name, std::string_view mime) {
    return jsonObject({{"mimeType", jsonText(std::string(mime))},
                       {"name", jsonText(std::string(name))},
                       {"uriTemplate", jsonText(std::string(uri))}});
  };
  return jsonList({row("tavrine://docs/{slug}", "Tavrine documentation", "text/markdown"),
                   row("tavrine://stdlib/{module}", "Tavrine standard module", "text/x-tavrine"),
                   row("tavrine://examples/{slug}", "Verified Tavrine example", "text/x-tavrine"),
                   row("tavrine://workspace/{path}", "Tavrine workspace file", "text/plain")});
}

// The next line of `fd` without its line feed (and a carriage return
// before it); nothing at the end of input.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) { buffer_.reserve(64 * 1024); }

  // Gives lines from the buffer first and reads more only when it holds no complete line, so one
  // read may serve several calls. After an error the buffer is left as it is, and the caller is
  // expected to stop.
  Result<std::optional<std::string>> next() {
    for (;;) {
      const size_t newline = buffer_.find('\n', scanned_);
      if (newline != std::string::npos) {
        // The index of the line feed is the line's length, so with a limit of 4194304 bytes the
        // longest line has 4194303 bytes plus its line feed. A carriage return counts towards this
        // length.
        if (newline > kMaxLineBytes - 1) return tooLong();
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        // What follows the removed line has moved to the front and has not been searched yet, so
        // the next search must start at 0.
        scanned_ = 0;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return std::optional<std::string>(std::move(line));
      }
      // No line feed lies before this offset, so the next search looks only at newly read bytes
      // instead of going over a long line again with each chunk.
      scanned_ = buffer_.size();
      // Stops a line that has no end in sight; without this check the buffer would grow for as
      // long as the client kept sending.
      if (buffer_.size() > kMaxLineBytes - 1) return tooLong();
      // Input that ends without a line feed still yields its last line. The call after that finds
      // the buffer empty and reports the end.
      if (ended_) {
        if (buffer_.empty()) return std::optional<std::string>();
        std::string line = std::move(buffer_);
        buffer_.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return std::optional<std::string>(std::move(line));
      }
      char chunk[65536];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0) {
        // A signal interrupted the read before any data arrived, so it is simply tried again.
        if (errno == EINTR) continue;
        return fail("read standard input: " + std::string(std::strerror(errno)));
      }
      // The end is only noted here; the next turn of the loop hands out what is left in the
      // buffer.
      if (n == 0) ended_ = true;
      else buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  static std::unexpected<Error> tooLong() { return fail(fmt::format("MCP request exceeds {} bytes", kMaxLineBytes)); }
  int fd_;
  std::string buffer_;
  size_t scanned_ = 0;
  bool ended_ = false;
};

// The result is a view into `line` and is valid only as long as that text. For "  {} " the first
// kept index is 2 and the last is 3, which gives a length of 2.
std::string_view trimmed(std::string_view line) {
  const size_t b = line.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  return line.substr(b, line.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

}  // namespace

// Only "notifications/exit" returns true; refusals and failed requests return false, so the loop
// goes on to the next message.
bool handle(Server& server, const RequestID& id, bool hasID, std::string_view method, const Json* params) {
  if (method == "initialize") {
    answerInitialize(server, id, params);
  } else if (method == "ping") {
    writeResult(server, id, jsonObject());
  } else if (method == "tools/list") {
    if (requireInitialized(server, id))
      answerList(server, id, params, "invalid tools/list parameters",
                 [&] { return std::optional(toolDefinitions(server.config)); }, "tools");
  } else if (method == "tools/call") {
    (void)requireInitialized(server, id);  // reaches here only when the gate fails
  } else if (method == "resources/list") {
    if (!requireInitialized(server, id)) return false;
    answerList(
        server, id, params, "invalid resources/list parameters",
        [&]() -> std::optional<std::vector<Json>> {
          auto listed = listResources(server);
          if (listed) return std::move(*listed);
          writeError(server, id, -32603, "could not list resources",
                     errorData(safeText(server.config, listed.error().message)));
          return std::nullopt;
        },
        "resources");
  } else if (method == "resources/templates/list") {
    if (requireInitialized(server, id)) writeResult(server, id, jsonObject({{"resourceTemplates", resourceTemplates()}}));
  } else if (method == "resources/read") {
    if (!requireInitialized(server, id)) return false;
    auto uri = resourceURI(server, id, params, "invalid resources/read parameters");
    if (!uri) return false;
    auto read = readResource(server, *uri);
    if (!read) return writeError(server, id, -32002, safeText(server.config, read.error().message)), false;
    writeResult(server, id, jsonObject({{"contents", jsonList({std::move(*read)})}}));
  } else if (method == "resources/subscribe" || method == "resources/unsubscribe") {
    if (!requireInitialized(server, id)) return false;
    auto uri = resourceURI(server, id, params, "invalid resource subscription parameters");
    if (!uri) return false;
    if (method == "resources/subscribe") {
      // The resource is read once as a test, so a URI that cannot be read is refused rather than
      // recorded. This happens before the lock is taken, which is then held only for the
      // insertion.
      auto read = readResource(server, *uri);
      if (!read) return writeError(server, id, -32002, safeText(server.config, read.error().message)), false;
      std::unique_lock lock(server.subscriptionMu);
      server.subscriptions.insert(*uri);
    } else {
      // There is no check that the URI was subscribed; the answer is the same empty object either
      // way.
      std::unique_lock lock(server.subscriptionMu);
      server.subscriptions.erase(*uri);
    }
    writeResult(server, id, jsonObject());
  } else if (method == "shutdown") {
    // The wait comes before the flag and the answer, so the client hears of the shutdown only
    // after running requests are done. No tool call can start meanwhile, because they are started
    // from this same thread. The loop keeps reading afterwards.
    server.requestWG.wait();
    server.shutdown = true;
    logf(server, LogLevel::Info, "shutdown complete");
    writeResult(server, id, jsonNull());
  } else if (method == "notifications/initialized") {
  } else if (method == "notifications/cancelled") {
    cancelRequest(server, params);
  } else if (method == "notifications/exit") {
    return true;
  } else if (hasID) {
    // An unknown method is answered only when the message has an id; an unknown notification
    // passes without a reply.
    writeError(server, id, -32601, "method not found", jsonObject({{"method", jsonText(std::string(method))}}));
  }
  return false;
}

Result<void> serve(Server& server, std::FILE* input) {
  // Reads go straight to the descriptor, so bytes that stdio had already buffered from `input`
  // would be missed; nothing may read from it beforehand.
  LineReader reader(::fileno(input));
  Result<void> ending;
  for (;;) {
    joinFinishedToolCalls(server);
    auto next = reader.next();
    if (!next) {
      ending = std::unexpected(next.error());
      break;
    }
    if (!*next) break;
    // The view points into the string held by `next`, which lives until the end of this turn.
    std::string_view line = trimmed(**next);
    if (line.empty()) continue;
    auto message = parseMessage(line);
    std::optional<Json> parsed;
    if (message) parsed = std::move(message->value);
    // The envelope: an object (or null, the empty envelope) whose
    // "jsonrpc" and "method" are texts when present.
    const value::Map* envelope = parsed ? value::asMap(*parsed) : nullptr;
    // A bare null gets past the syntax check as an envelope without members and is then refused
    // for its missing version.
    const bool empty = parsed && parsed->isNil();
    const Json* version = envelope ? envelopeMember(*envelope, "jsonrpc") : nullptr;
    const Json* methodValue = envelope ? envelopeMember(*envelope, "method") : nullptr;
    if (!parsed || (!envelope && !empty) || (version && !version->isNil() && !textOf(*version)) ||
        (methodValue && !methodValue->isNil() && !textOf(*methodValue))) {
      writeError(server, jsonNull(), -32700, "invalid JSON");
      continue;
    }
    const Json* idValue = envelope ? envelopeMember(*envelope, "id") : nullptr;
    const Json idJson = idValue ? *idValue : jsonNull();
    // Most ids are small integers, whose text the value gives back; any
    // other number is answered under its literal.
    std::optional<std::string> literal;
    // Zero is looked up too, because JSON also allows it to be written as -0, and an integer value
    // does not keep that sign.
    if (idJson.isFloat() || (idJson.isInt() && idJson.asInt() == 0)) literal = numberLiteral(line, {"id"}, idJson);
    const RequestID id = literal ? RequestID(idJson, std::move(*literal)) : RequestID(idJson);
    // An explicit "id": null counts as an id, so such a message is answered, unlike one with no id
    // member.
    const bool hasID = idValue != nullptr;
    const Json* params = envelope ? envelopeMember(*envelope, "params") : nullptr;
    std::string_view method = methodValue ? textOf(*methodValue).value_or("") : "";
    // The version is checked before notifications are set apart, so even a message without an id
    // gets this error, under a null id. That is what {} receives.
    if (!version || textOf(*version).value_or("") != "2.0") {
      writeError(server, id, -32600, "jsonrpc must be 2.0");
      continue;
    }
    // A message without an id is a notification, which is never answered:
    // only the notification methods act, every other is dropped.
    if (!hasID && !method.starts_with("notifications/")) continue;
    // A Float beyond the range anywhere in the message: the message is read
    // far enough to refuse it under its id.
    if (message->outOfRange > 0) {
      if (hasID) writeError(server, id, -32602, "invalid parameters", errorData("a number is out of range"));
      continue;
    }
    // Calls made before initialize or after shutdown fall through to handle, which answers them
    // with the "not initialized" error.
    if (method == "tools/call" && server.initialized && !server.shutdown) {
      startToolCall(server, id, hasID, params);
      continue;
    }
    if (handle(server, id, hasID, method, params)) break;
  }
  // Reached on end of input, on exit and on a read error alike. Only the last sets `ending`; the
  // other two return success.
  server.requestWG.wait();
  joinAllToolCalls(server);
  return ending;
}

Result<void> mcpCommandMain(std::span<const std::string> words, std::FILE* input, std::FILE* output,
                            std::FILE* errors) {
  auto config = parseMCPConfig(words);
  if (!config) return std::unexpected(config.error());
  Server server(std::move(*config), output, errors);
  // Must succeed before serving, so that no request sees files from a half-finished commit. If it
  // fails, the command ends without reading a message.
  if (auto recovered = recoverInterruptedEdit(server.config); !recovered)
    return fail("recover interrupted MCP edit: " + recovered.error().message);
  return serve(server, input);
}

}  // namespace tavrine::mcp
