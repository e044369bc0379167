/*
 * Admits tool calls, runs each on its own thread and sends its result within the output limit.
 * startToolCall takes a slot, registers the id with its cancellation and starts a thread in
 * runCall, which decodes, validates, calls the tool and hands the outcome to finishToolCall. The
 * thread then gives back the id and the slot and lists its own number, so that a later join can
 * collect it. cancelRequest reaches a running call through the same id table. The id table, the
 * thread table and the subscriptions each have their own mutex, and none is held while a message
 * is written.
 */
#include "tavrine/mcp/admission.h"

#include <fmt/format.h>

#include "value/strings.h"

#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/registry.h"
#include "tavrine/mcp/schemas.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

namespace {

struct CallParams {
  std::string name;
  Json arguments;
  Json meta;
};
void describeJson(jsonvalue::Fields& f, CallParams& p) {
  f.add("name", p.name).add("arguments", p.arguments).add("_meta", p.meta);
}

// An edit result too large to send: the commit has happened and must be
// reported, so the diffs go and "diffsOmitted" says so.
Json withoutDiffs(const Json& v) {
  const value::Map* object = value::asMap(v);
  if (!object) return v;
  JsonMembers members = object->entries;
  if (auto changes = members.find("changes"); changes != members.end()) {
    if (const value::List* list = value::asList(changes->second)) {
      std::vector<Json> items;
      for (const Json& change : list->items) {
        const value::Map* c = value::asMap(change);
        if (!c) {
          items.push_back(change);
          continue;
        }
        JsonMembers m = c->entries;
        // Only a diff that is present is blanked, and its key stays; path and kind survive, which
        // notifyToolMutation still reads from the slimmed result.
        if (m.contains("diff")) m["diff"] = jsonText("");
        items.push_back(jsonObject(std::move(m)));
      }
      changes->second = jsonList(std::move(items));
    }
  }
  members["diffsOmitted"] = jsonBool(true);
  return jsonObject(std::move(members));
}

// A run or test result too large to send: its captured texts are cut
// further until the encoded result fits.
std::optional<Json> shrinkCapturedOutput(const Json& v, size_t limit) {
  const value::Map* object = value::asMap(v);
  if (!object) return std::nullopt;
  JsonMembers members = object->entries;
  // Each round cuts one text and measures again, because escapes and the added "truncated" member
  // make the saving inexact. stderr is used up before stdout is touched.
  for (int round = 0; round < 64; ++round) {
    auto encoded = encodeCompact(jsonObject(members));
    if (!encoded) return std::nullopt;
    if (encoded->size() <= limit) return jsonObject(std::move(members));
    size_t excess = encoded->size() - limit;
    bool cut = false;
    for (const char* key : {"stderr", "stdout"}) {
      auto it = members.find(key);
      if (it == members.end()) continue;
      auto text = textOf(it->second);
      if (!text || text->empty()) continue;
      // Escapes may make a byte cost up to six on the wire; cut at least
      // the excess, and the ellipsis that the cut adds.
      std::string_view body = *text;
      // The ellipsis of an earlier round is three bytes of UTF-8; dropping it first keeps repeated
      // cuts from stacking ellipses.
      if (body.ends_with("\u2026")) body.remove_suffix(3);
      // With a body of 500 bytes and an excess of 200, 297 bytes are kept, and the ellipsis brings
      // the text to 300. A body no longer than the excess plus 3 shrinks to the ellipsis alone.
      const size_t keep = body.size() > excess + 3 ? body.size() - excess - 3 : 0;
      it->second = jsonText(keep == 0 ? std::string("\u2026") : truncateMCPText(body, keep));
      // The text was already a bare ellipsis, so nothing was gained: the next key is tried, and if
      // neither can shrink the loop gives up.
      if (keep == 0 && body.empty()) continue;
      members["truncated"] = jsonBool(true);
      cut = true;
      break;
    }
    if (!cut) return std::nullopt;
  }
  return std::nullopt;
}

// Keeps a long result within `maxOutputBytes` where the tool allows it;
// nothing when it cannot be made to fit.
std::optional<Json> fitResult(std::string_view name, const Json& v, size_t limit) {
  const ToolRow* tool = findMCPTool(name);
  switch (tool ? tool->fit : ToolFit::None) {
    case ToolFit::Diffs: {
      Json slim = withoutDiffs(v);
      auto encoded = encodeCompact(slim);
      if (encoded && encoded->size() <= limit) return slim;
      return std::nullopt;
    }
    case ToolFit::CapturedOutput: return shrinkCapturedOutput(v, limit);
    case ToolFit::None: return std::nullopt;
  }
  return std::nullopt;
}

// The body of a call's thread. It takes its arguments by value because startToolCall returns while
// it runs, and every path through the try block and its handler reaches the cleanup below.
void runCall(Server& server, RequestID id, Json params, Cancellation context, std::string key, uint64_t thread) {
  std::string name = "unknown";
  try {
    CallParams call;
    auto decoded = decodeStrict(&params, call);
    if (!decoded || call.name.empty()) {
      if (decoded) writeError(server, id, -32602, "invalid tools/call parameters");
      else writeError(server, id, -32602, "invalid tools/call parameters", errorData(decoded.error().message));
    } else if (auto valid = validateToolArguments(server.config, call.name, &call.arguments); !valid) {
      writeError(server, id, -32602, "invalid tools/call parameters", errorData(valid.error().message));
    } else {
      name = call.name;
      logf(server, LogLevel::Debug, fmt::format("tool call started: {}", name));
      ToolOutcome outcome = callToolContext(server, context, name, &call.arguments);
      if (outcome) logf(server, LogLevel::Debug, fmt::format("tool call completed: {}", name));
      else
        logf(server, LogLevel::Error,
             fmt::format("tool call failed: {}: {}", name, safeText(server.config, outcome.error().message)));
      finishToolCall(server, id, name, std::move(outcome));
    }
  } catch (...) {
    // A failure that escapes a tool ends this call, never the server; its
    // own text may hold anything and is neither sent nor logged.
    finishToolCall(server, id, name, toolError("internal MCP tool failure"));
    logf(server, LogLevel::Error, fmt::format("tool call panicked: {}", name));
  }
  {
    // The id is freed only after the reply is written, so a second call under it is refused until
    // then.
    std::lock_guard lock(server.requestMu);
    server.requests.erase(key);
  }
  context.cancel();
  server.requestSlots.release();
  {
    // A thread cannot join itself, so it leaves its number for joinFinishedToolCalls.
    std::lock_guard lock(server.threadsMu);
    server.finishedThreads.push_back(thread);
  }
  // Signalled last: whoever waits on the group finds the id, the slot and the thread number
  // already handed back. The thread itself may still be returning and needs its join.
  server.requestWG.done();
}

}  // namespace

void startToolCall(Server& server, const RequestID& id, bool hasID, const Json* params) {
  if (!hasID || id.isNil()) return writeError(server, id, -32600, "tools/call requires an id");
  // The attempt does not block: a full server answers with an error at once instead of stalling
  // the caller.
  if (!server.requestSlots.try_acquire())
    return writeError(server, id, -32000, "MCP server has too many active tool requests",
                      jsonObject({{"limit", jsonInt(kMaxActiveToolCalls)}}));
  Cancellation context = Cancellation::withDeadline(Cancellation::Clock::now() + server.callDeadline);
  const std::string key = idKey(id);
  {
    // Lookup and insertion share one lock, so two calls cannot both claim an id. The duplicate
    // path unlocks before writing and returns the slot it took.
    std::unique_lock lock(server.requestMu);
    if (server.requests.contains(key)) {
      lock.unlock();
      context.cancel();
      server.requestSlots.release();
      return writeError(server, id, -32600, "request id is already active");
    }
    server.requests.emplace(key, context);
  }
  // Counted before the thread exists, since runCall's matching done could otherwise come first.
  server.requestWG.add();
  // The values move to another thread: their counts become atomic first.
  Json shared = params ? *params : jsonNull();
  for (const Json* v : {&id.value, static_cast<const Json*>(&shared)})
    if (const value::Object* o = v->object()) o->makeShared();
  // Held until the thread is in the table. A call that ends at once must wait here to list its
  // number; otherwise joinFinishedToolCalls could meet a number with no entry, discard it and
  // leave the thread unjoined.
  std::lock_guard lock(server.threadsMu);
  const uint64_t thread = server.nextThread++;
  server.threads.emplace(thread, std::thread(runCall, std::ref(server), id, std::move(shared), context,
                                             key, thread));
}

// Checks run in order: output schema, encoding, then size. A fitted result is not validated again,
// so what fitResult changes must already suit the tool's schema.
void finishToolCall(Server& server, const RequestID& id, std::string_view name, ToolOutcome outcome) {
  if (outcome) {
    if (auto valid = validateMCPToolOutput(name, *outcome); !valid) {
      outcome = toolError(fmt::format("{} returned invalid structured content: {}", name, valid.error().message));
    } else if (auto encoded = encodeCompact(*outcome); !encoded) {
      outcome = toolError(fmt::format("encode {} result: {}", name, encoded.error().message));
    } else if (encoded->size() > static_cast<size_t>(server.config.maxOutputBytes)) {
      auto fitted = fitResult(name, *outcome, static_cast<size_t>(server.config.maxOutputBytes));
      if (fitted) outcome = std::move(*fitted);
      else
        outcome = toolError(fmt::format("{} result exceeds the {}-byte MCP output limit", name,
                                        server.config.maxOutputBytes));
    }
  }
  // A tool's failure travels as a result, not as a protocol error, and sends no change
  // notifications.
  if (!outcome) return writeResult(server, id, toolFailure(server.config, outcome.error()));
  writeResult(server, id, mcpToolSuccess(name, *outcome));
  notifyToolMutation(server, name, *outcome);
}

void notifyToolMutation(Server& server, std::string_view name, const Json& v) {
  const ToolRow* tool = findMCPTool(name);
  if (!tool || !tool->edit) return;
  const Json* changes = member(v, "changes");
  const value::List* list = changes ? value::asList(*changes) : nullptr;
  if (!list || list->items.empty()) return;
  // Updates go out per subscribed path, but the list notice at most once, after the loop: two
  // created files give one.
  bool listChanged = false;
  for (const Json& change : list->items) {
    const Json* path = member(change, "path");
    auto text = path ? textOf(*path) : std::nullopt;
    if (!text || text->empty()) continue;
    const Json* kind = member(change, "kind");
    auto kindText = kind ? textOf(*kind) : std::nullopt;
    if (kindText && (*kindText == "create" || *kindText == "delete")) listChanged = true;
    const std::string uri = mcpWorkspaceURI(*text);
    bool subscribed;
    {
      std::shared_lock lock(server.subscriptionMu);
      subscribed = server.subscriptions.contains(uri);
    }
    if (subscribed) writeNotification(server, "notifications/resources/updated", jsonObject({{"uri", jsonText(uri)}}));
  }
  if (listChanged) writeNotification(server, "notifications/resources/list_changed", jsonObject());
}

void cancelRequest(Server& server, const Json* params) {
  const value::Map* object = params ? value::asMap(*params) : nullptr;
  if (!object) return;
  // The exact spelling wins; failing that, names are matched without regard to case and the last
  // match in entry order is taken.
  const Json* requestID = object->find("requestId");
  if (!requestID) {
    for (const auto& [k, v] : object->entries)
      if (value::lowerString(k) == "requestid") requestID = &v;
  }
  if (!requestID || requestID->isNil()) return;
  // The cancellation is copied out under the lock and triggered after it, so it stays usable even
  // if runCall erases the entry meanwhile. An id that is not active is ignored.
  std::optional<Cancellation> found;
  {
    std::lock_guard lock(server.requestMu);
    auto it = server.requests.find(idKey(*requestID));
    if (it != server.requests.end()) found = it->second;
  }
  if (found) found->cancel();
}

void joinFinishedToolCalls(Server& server) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(server.threadsMu);
    for (uint64_t id : server.finishedThreads) {
      auto it = server.threads.find(id);
      // joinAllToolCalls may have taken the thread before it listed its number.
      if (it == server.threads.end()) continue;
      done.push_back(std::move(it->second));
      server.threads.erase(it);
    }
    server.finishedThreads.clear();
  }
  for (std::thread& t : done) t.join();
}

// Waits for running calls too, without cancelling them. The table is swapped out first because
// each call needs threadsMu to finish: joining under the lock would deadlock.
void joinAllToolCalls(Server& server) {
  std::map<uint64_t, std::thread> all;
  {
    std::lock_guard lock(server.threadsMu);
    all.swap(server.threads);
    server.finishedThreads.clear();
  }
  for (auto& [id, t] : all) t.join();
}

}  // namespace tavrine::mcp
