#include "tavrine/lsp/server.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <utility>

#include "language/service.h"
#include "support/freed_memory.h"
#include "support/table_function.h"

namespace tavrine::lsp {

namespace {

constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

using Handler = Result<void> (*)(lspServer&, const RawValue& id, const RawValue& params);

// A method and, when answering it is a feature the client must be told of,
// the capability it announces at initialize: `true`, or the options that
// `options` makes.
struct Route {
  std::string_view method;
  RequiredFunction<Handler> handler;
  std::string_view capability = {};
  OptionalFunction<Json (*)()> options = {};
};

Json jsonList(std::span<const std::string_view> texts) {
  Json list = Json::array();
  for (std::string_view t : texts) list.push(Json::string(std::string(t)));
  return list;
}
Json jsonList(std::initializer_list<std::string_view> texts) {
  return jsonList(std::span<const std::string_view>(texts.begin(), texts.size()));
}

template <class P>
Result<P> decoded(const RawValue& params) {
  P p;
  if (auto r = decodeLenient(params, p); !r) return std::unexpected(std::move(r.error()));
  return p;
}

// A request whose params decode into P and whose adapter's value is the
// reply. Params that do not decode are refused under the request's id and
// the server goes on: one faulty request of a client must not end the
// whole session.
template <class P, Json (lspServer::*Adapter)(const P&) const>
Result<void> answer(lspServer& s, const RawValue& id, const RawValue& params) {
  auto p = decoded<P>(params);
  if (!p) return s.replyError(id, kInvalidParams, p.error().message);
  return s.reply(id, (s.*Adapter)(*p));
}

// The document a request is about, when it names one.
template <class P>
std::string documentOf(const P& p) {
  if constexpr (requires { p.textDocument.uri; }) return p.textDocument.uri;
  else return "";
}

// A long request: its work is prepared now, from the documents as they
// are, and done where long requests are worked on, when there is such a
// place and someone to answer; else at once.
template <class P, LongWork (lspServer::*Prepare)(const P&) const>
Result<void> lengthy(lspServer& s, const RawValue& id, const RawValue& params) {
  auto p = decoded<P>(params);
  if (!p) return s.replyError(id, kInvalidParams, p.error().message);
  LongWork work = (s.*Prepare)(*p);
  if (!s.longRequests || !id.present) return s.reply(id, work(Cancellation()));
  s.longRequests->start(rawText(id), documentOf(*p), std::move(work));
  return {};
}

// A notification whose params do not decode has no one to be told: it is
// dropped and the documents stay as they were.
template <class P, Result<void> (lspServer::*Event)(const P&)>
Result<void> event(lspServer& s, const RawValue&, const RawValue& params) {
  auto p = decoded<P>(params);
  if (!p) return {};
  return (s.*Event)(*p);
}

// A change's text is taken over from the message, not copied.
Result<void> change(lspServer& s, const RawValue&, const RawValue& params) {
  DidChangeParams p;
  if (!decodeTaking(params, p)) return {};
  return s.didChange(std::move(p));
}

Result<void> initialize(lspServer& s, const RawValue& id, const RawValue& params) {
  InitializeParams p;
  (void)decodeLenient(params, p);  // a malformed initialize still starts the server
  s.rootPath = uriPath(p.rootUri);
  if (s.rootPath.empty()) s.rootPath = p.rootPath;
  return s.reply(id, initializeResult());
}

Result<void> expand(lspServer& s, const RawValue& id, const RawValue& params) {
  auto p = decoded<ExpandParams>(params);
  if (!p) return s.replyError(id, kInvalidParams, p.error().message);
  auto expansion = s.macroExpansion(p->textDocument.uri, p->all, p->trace);
  if (!expansion) return s.replyError(id, kInvalidParams, expansion.error().message);
  return s.reply(id, std::move(*expansion));
}

Result<void> rename(lspServer& s, const RawValue& id, const RawValue& params) {
  auto p = decoded<RenameParams>(params);
  if (!p) return s.replyError(id, kInvalidParams, p.error().message);
  auto edit = s.rename(*p);
  if (!edit) return s.replyError(id, kInvalidParams, edit.error().message);
  return s.reply(id, std::move(*edit));
}

// Every method the server answers; any other is refused when it is a
// request and ignored when it is a notification.
constexpr std::array kRoutes = {
    Route{"initialize", initialize},
    Route{"initialized", [](lspServer&, const RawValue&, const RawValue&) -> Result<void> { return {}; }},
    Route{"shutdown",
          [](lspServer& s, const RawValue& id, const RawValue&) {
            s.shutdownFlag = true;
            return s.reply(id, Json());
          }},
    Route{"exit",
          [](lspServer& s, const RawValue&, const RawValue&) -> Result<void> {
            s.exitFlag = true;
            return {};
          }},
    Route{"textDocument/didOpen", event<DocumentParams, &lspServer::didOpen>},
    // Every change sends the document's whole text.
    Route{"textDocument/didChange", change, "textDocumentSync",
          [] { return Json::integer(1); }},
    Route{"textDocument/didClose", event<DocumentParams, &lspServer::didClose>},
    Route{"tavrine/expand", expand, "experimental",
          [] { return Json::object({{"tavrineMacroExpansion", Json::boolean(true)}}); }},
    Route{"textDocument/documentSymbol", lengthy<DocumentParams, &lspServer::documentSymbolsWork>,
          "documentSymbolProvider"},
    Route{"textDocument/semanticTokens/full", lengthy<DocumentParams, &lspServer::semanticTokensWork>,
          "semanticTokensProvider",
          [] {
            Json legend = Json::object(
                {{"tokenTypes", jsonList(language::kSemanticTokenTypes)}, {"tokenModifiers", jsonList(language::kSemanticTokenModifiers)}});
            return Json::object({{"legend", std::move(legend)}, {"full", Json::boolean(true)}});
          }},
    Route{"textDocument/foldingRange", lengthy<DocumentParams, &lspServer::foldingRangesWork>, "foldingRangeProvider"},
    Route{"textDocument/documentLink", answer<DocumentParams, &lspServer::documentLinks>, "documentLinkProvider",
          [] { return Json::object({{"resolveProvider", Json::boolean(false)}}); }},
    Route{"textDocument/selectionRange", answer<SelectionParams, &lspServer::selectionRanges>,
          "selectionRangeProvider"},
    Route{"workspace/symbol", answer<WorkspaceSymbolParams, &lspServer::workspaceSymbols>,
          "workspaceSymbolProvider"},
    Route{"textDocument/definition", answer<PositionParams, &lspServer::definition>, "definitionProvider"},
    Route{"textDocument/implementation", answer<PositionParams, &lspServer::implementations>,
          "implementationProvider"},
    Route{"textDocument/hover", answer<PositionParams, &lspServer::hover>, "hoverProvider"},
    Route{"textDocument/completion", answer<PositionParams, &lspServer::completion>, "completionProvider",
          [] { return Json::object({{"triggerCharacters", jsonList({"."})}}); }},
    Route{"textDocument/signatureHelp", answer<PositionParams, &lspServer::signatureHelp>, "signatureHelpProvider",
          [] { return Json::object({{"triggerCharacters", jsonList({" ", "("})}}); }},
    Route{"textDocument/references", lengthy<ReferenceParams, &lspServer::referencesWork>, "referencesProvider"},
    Route{"textDocument/documentHighlight", answer<PositionParams, &lspServer::documentHighlights>,
          "documentHighlightProvider"},
    Route{"textDocument/codeAction", answer<RangeParams, &lspServer::codeActions>, "codeActionProvider"},
    Route{"textDocument/prepareRename", answer<PositionParams, &lspServer::prepareRename>},
    // The rename capability says that prepareRename is answered too.
    Route{"textDocument/rename", rename, "renameProvider",
          [] { return Json::object({{"prepareProvider", Json::boolean(true)}}); }},
    Route{"textDocument/prepareCallHierarchy", answer<PositionParams, &lspServer::prepareCallHierarchy>,
          "callHierarchyProvider"},
    Route{"callHierarchy/incomingCalls", answer<HierarchyParams, &lspServer::incomingCalls>},
    Route{"callHierarchy/outgoingCalls", answer<HierarchyParams, &lspServer::outgoingCalls>},
    Route{"textDocument/prepareTypeHierarchy", answer<PositionParams, &lspServer::prepareTypeHierarchy>,
          "typeHierarchyProvider"},
    Route{"typeHierarchy/supertypes", answer<HierarchyParams, &lspServer::typeSupertypes>},
    Route{"typeHierarchy/subtypes", answer<HierarchyParams, &lspServer::typeSubtypes>},
};

// One row per method, and a capability announced by one row only (that
// every row has a handler, its type ensures).
consteval bool distinct(std::span<const Route> routes) {
  for (size_t i = 0; i < routes.size(); ++i) {
    if (routes[i].options && routes[i].capability.empty()) return false;
    for (size_t j = 0; j < i; ++j) {
      if (routes[i].method == routes[j].method) return false;
      if (!routes[i].capability.empty() && routes[i].capability == routes[j].capability) return false;
    }
  }
  return true;
}
static_assert(distinct(kRoutes), "a method or a capability is routed twice");

}  // namespace

Json initializeResult() {
  Json capabilities = Json::object();
  for (const Route& route : kRoutes) {
    if (route.capability.empty()) continue;
    capabilities.set(std::string(route.capability), route.options ? route.options() : Json::boolean(true));
  }
  return Json::object({{"capabilities", std::move(capabilities)},
                       {"serverInfo", Json::object({{"name", Json::string("tavrine")},
                                                    {"version", Json::string("0.1")}})}});
}

// A notification (no id) is never answered, whatever it asked for.
Result<void> lspServer::reply(const RawValue& id, const Json& result) {
  if (!id.present) return {};
  return replyTo(rawText(id), result);
}

Result<void> lspServer::replyError(const RawValue& id, int code, std::string_view message) {
  if (!id.present) return {};
  return replyErrorTo(rawText(id), code, message);
}

Result<void> lspServer::replyTo(const std::string& id, const Json& result) {
  std::string body = "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":";
  body += encodeJson(result);
  body += '}';
  return write(body);
}

Result<void> lspServer::replyErrorTo(const std::string& id, int code, std::string_view message) {
  Json error = Json::object({{"code", Json::integer(code)}, {"message", Json::string(std::string(message))}});
  std::string body = "{\"error\":" + encodeJson(error) + ",\"id\":" + id + ",\"jsonrpc\":\"2.0\"}";
  return write(body);
}

Result<void> lspServer::notify(std::string_view method, const Json& params) {
  std::string body = "{\"jsonrpc\":\"2.0\",\"method\":" + encodeJson(Json::string(std::string(method)));
  body += ",\"params\":";
  body += encodeJson(params);
  body += '}';
  return write(body);
}

Result<void> lspServer::write(std::string_view body) {
  std::lock_guard guard(writing_);
  return writeLSPMessage(output, body);
}

Result<void> lspServer::handle(std::string_view method, const RawValue& id, const RawValue& params) {
  // After "shutdown" only "exit" is served; other requests are refused and
  // other notifications dropped.
  if (shutdownFlag && method != "exit") return replyError(id, kInvalidRequest, "server is shut down");
  for (const Route& route : kRoutes) {
    if (route.method == method) return route.handler(*this, id, params);
  }
  if (!id.present) return {};
  return replyError(id, kMethodNotFound, "method not found: " + std::string(method));
}

namespace {

// Hands the memory that the caches freed back to the system. An edit of a
// large document frees the parses and indexes it evicts, tens of megabytes
// in many small blocks, which the allocator would otherwise keep: the
// server's resident size would stay at the largest document it ever held.
// Trimming is not free: it walks the whole heap and the pages it hands back
// fault in again on the next parse, a fifth of an edit's time on a small
// file. So the heap is trimmed only once the caches have dropped more than
// a large document's parses and indexes take; below that the allocator
// reuses the blocks for the next edit anyway. The caches say what they
// evict; asking the allocator how much it holds free walks every bin of
// the heap, as costly as a small edit's check, so that is asked only every
// so many messages, for memory freed elsewhere (replaced documents and
// their indexes).
constexpr size_t kTrimAboveFreeBytes = 32 * 1024 * 1024;
constexpr unsigned kHeapLookEvery = 64;

class MemoryRelease {
 public:
  // Once a publication is out: on its thread, beside no check.
  void afterPublication() {
#if defined(__GLIBC__)
    evicted_ += freed::Take();
    bool trim = evicted_ > kTrimAboveFreeBytes;
    if (!trim && ++sinceLook_ >= kHeapLookEvery) {
      sinceLook_ = 0;
      trim = ::mallinfo2().fordblks > kTrimAboveFreeBytes;
    }
    if (!trim) return;
    ::malloc_trim(0);
    evicted_ = 0;
    sinceLook_ = 0;
#endif
  }

 private:
  size_t evicted_ = 0;
  unsigned sinceLook_ = 0;
};

// The document a didChange names, or nothing when its params do not decode.
std::optional<std::string> changedURI(const lspMessage& m) {
  if (m.method != "textDocument/didChange") return std::nullopt;
  // Its document alone: the text (megabytes, maybe) is left for the
  // thread that takes the change in.
  DocumentParams p;
  if (!decodeLenient(m.params, p)) return std::nullopt;
  return p.textDocument.uri;
}

// The notifications that publish again once handled, so that the
// publication running can be stopped for them (a close publishes nothing
// for the documents left open).
bool republishes(std::string_view method) {
  return method == "textDocument/didOpen" || method == "textDocument/didChange";
}

// The id text a "$/cancelRequest" names, or nothing.
std::optional<std::string> cancelledID(const lspMessage& m) {
  if (m.method != "$/cancelRequest" || m.id.present || !m.params.present || !m.params.node) return std::nullopt;
  const jsonvalue::JsonNode params = *m.params.node;
  if (params.kind() != jsonvalue::JsonKind::Object) return std::nullopt;
  for (size_t i = 0; i < params.size(); ++i)
    if (params.key(i) == "id") return rawText(params.element(i));
  return std::nullopt;
}

// How long the reading thread waits for input before it looks again
// whether the server has ended.
constexpr std::chrono::milliseconds kReadPoll{50};

// The messages read and not yet answered, filled by the reading thread.
class Inbox {
 public:
  explicit Inbox(BufferedReader& input, LongRequests& longRequests) : input_(input), long_(longRequests) {}

  // Reads until the end of input, an error, or stop(). It reads ahead of
  // the message being answered only what has already arrived, so that a
  // source that cannot tell waits for each message to be answered first;
  // and it looks at each message as it comes, to stop the long request
  // it cancels or whose document it changes.
  void read() {
    for (;;) {
      bool idle;
      {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return stopping_ || messages_.size() < kReadAhead; });
        if (stopping_) return;
        idle = messages_.empty();
      }
      if (idle ? !input_.waitReadable(kReadPoll) : !input_.ready()) {
        if (!idle) {
          std::unique_lock guard(lock_);
          caughtUp_ = true;
          changed_.notify_all();
          changed_.wait_for(guard, kReadPoll, [&] { return stopping_ || messages_.empty(); });
        }
        continue;
      }
      auto message = readLSPMessage(input_);
      if (!message) {
        std::lock_guard guard(lock_);
        ended_ = std::move(message.error());
        changed_.notify_all();
        return;
      }
      auto cancelled = cancelledID(*message);
      auto changed = changedURI(*message);
      const bool more = input_.ready();
      {
        std::lock_guard guard(lock_);
        messages_.push_back(Arrived{std::move(*message), cancelled, changed});
        caughtUp_ = !more;
        changed_.notify_all();
      }
      // After the message is in the inbox, so that a request being
      // dispatched now either sees it waiting or is already started.
      if (cancelled) long_.cancel(*cancelled);
      if (changed) long_.cancelDocument(*changed);
    }
  }

  void stop() {
    std::lock_guard guard(lock_);
    stopping_ = true;
    changed_.notify_all();
  }

  // The next message once every message that has arrived is read, with
  // whether a later change of the same document supersedes it and whether
  // a later cancellation names it; nothing once the input has ended.
  struct Next {
    lspMessage message;
    bool superseded = false;
    bool cancelled = false;
  };
  std::optional<Next> next() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] {
      return ended_ || (!messages_.empty() && (caughtUp_ || messages_.size() >= kReadAhead));
    });
    if (messages_.empty()) return std::nullopt;
    Arrived first = std::move(messages_.front());
    Next n{std::move(first.message)};
    messages_.pop_front();
    changed_.notify_all();
    if (first.changed)
      n.superseded = std::any_of(messages_.begin(), messages_.end(),
                                 [&](const Arrived& later) { return later.changed == first.changed; });
    if (n.message.id.present) n.cancelled = waiting(rawText(n.message.id), "");
    return n;
  }

  // Whether a cancellation of the id, or (for a document) a change of it,
  // is waiting.
  bool cancelWaiting(const std::string& id, const std::string& uri) {
    std::lock_guard guard(lock_);
    return waiting(id, uri);
  }

  std::optional<ReadFailure> ended() {
    std::lock_guard guard(lock_);
    return ended_;
  }

 private:
  BufferedReader& input_;
  LongRequests& long_;
  std::mutex lock_;
  std::condition_variable changed_;
  // A message with what the reading thread found in it as it came: the
  // request it cancels and the document it changes (each a decoding of its
  // params, the whole text of a change).
  struct Arrived {
    lspMessage message;
    std::optional<std::string> cancelled;
    std::optional<std::string> changed;
  };
  std::deque<Arrived> messages_;
  std::optional<ReadFailure> ended_;
  bool caughtUp_ = false;
  bool stopping_ = false;

  // Under the lock.
  bool waiting(const std::string& id, const std::string& uri) const {
    return std::any_of(messages_.begin(), messages_.end(), [&](const Arrived& later) {
      return later.cancelled == id || (!uri.empty() && later.changed == uri);
    });
  }
};

}  // namespace

Result<void> runLSP(ByteSource& in, ByteSink& out) {
  lspServer server(in, out);
  Releaser releaser;
  server.releaser = &releaser;
  LongRequests longRequests([&](const std::string& id, const Json* result) -> Result<void> {
    if (!result) return server.replyErrorTo(id, kRequestCancelled, "request cancelled");
    return server.replyTo(id, *result);
  });
  server.longRequests = &longRequests;
  MemoryRelease memoryRelease;
  // The last check is torn down before the heap is trimmed, so that the
  // trim hands its memory back too.
  DiagnosticsWorker diagnostics([&] {
    language::DropFinishedChecks();
    memoryRelease.afterPublication();
  });
  server.diagnosticsWorker = &diagnostics;
  Inbox inbox(server.input, longRequests);
  std::thread reader([&] { inbox.read(); });
  auto end = [&](Result<void> result) -> Result<void> {
    inbox.stop();
    reader.join();
    // Every publication begun is sent, at exit too.
    diagnostics.wait();
    server.diagnosticsWorker = nullptr;
    if (auto failed = diagnostics.failure(); failed && result) result = std::unexpected(std::move(*failed));
    // At "exit" the long requests still running are stopped; at the end
    // of input every request read is answered.
    longRequests.finish(server.exitFlag);
    if (!result) return result;
    if (auto failed = longRequests.failure()) return std::unexpected(std::move(*failed));
    return {};
  };
  while (!server.exitFlag) {
    auto next = inbox.next();
    if (!next) break;
    const lspMessage& message = next->message;
    // Requests are answered while a publication runs; a notification
    // (which may change the documents) and the end of the session wait
    // for it. Whether a change is superseded was judged as it was taken,
    // from the messages read by then, as when publications ran in turn.
    if ((!message.id.present && message.method != "$/cancelRequest") || message.method == "shutdown") {
      // A change of the documents makes the publication running stale: it
      // is stopped, and the newest text's diagnostics come first.
      if (republishes(message.method)) diagnostics.cancel();
      diagnostics.wait();
      if (auto failed = diagnostics.failure()) return end(std::unexpected(std::move(*failed)));
    }
    if (next->superseded) {
      DidChangeParams p;
      if (decodeTaking(message.params, p)) server.applyChange(std::move(p));
      continue;
    }
    if (next->cancelled && !server.shutdownFlag) {
      if (auto r = server.replyError(message.id, kRequestCancelled, "request cancelled"); !r) return end(r);
      continue;
    }
    if (auto r = server.handle(message.method, message.id, message.params); !r) return end(r);
    // A long request just started whose cancellation, or a change of its
    // document, arrived while it was prepared: stopped now (one arriving
    // later stops it as it is read).
    if (message.id.present) {
      const std::string id = rawText(message.id);
      DocumentParams p;
      const bool document = decodeLenient(message.params, p).has_value();
      if (inbox.cancelWaiting(id, document ? p.textDocument.uri : "")) longRequests.cancel(id);
    }
    if (auto failed = longRequests.failure()) return end(std::unexpected(std::move(*failed)));
  }
  auto ended = inbox.ended();
  if (auto r = end({}); !r) return r;
  if (server.exitFlag || !ended || ended->endOfInput) return {};
  return std::unexpected(std::move(ended->error));
}

Result<void> runLSPOnStandardStreams() {
  FdSource in(0);
  FdSink out(1);
  return runLSP(in, out);
}

}  // namespace tavrine::lsp
