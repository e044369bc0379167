#include "tavrine/lsp/server.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <span>

namespace tavrine::lsp {

namespace {

constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

using Handler = Result<void> (*)(lspServer&, const RawValue& id, const RawValue& params);

struct Route {
  std::string_view method;
  Handler handler;
};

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

// A notification whose params do not decode has no one to be told: it is
// dropped and the documents stay as they were.
template <class P, Result<void> (lspServer::*Event)(const P&)>
Result<void> event(lspServer& s, const RawValue&, const RawValue& params) {
  auto p = decoded<P>(params);
  if (!p) return {};
  return (s.*Event)(*p);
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
const std::array kRoutes = {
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
    Route{"textDocument/didChange", event<DidChangeParams, &lspServer::didChange>},
    Route{"textDocument/didClose", event<DocumentParams, &lspServer::didClose>},
    Route{"tavrine/expand", expand},
    Route{"textDocument/documentSymbol", answer<DocumentParams, &lspServer::documentSymbols>},
    Route{"textDocument/semanticTokens/full", answer<DocumentParams, &lspServer::semanticTokens>},
    Route{"textDocument/foldingRange", answer<DocumentParams, &lspServer::foldingRanges>},
    Route{"textDocument/documentLink", answer<DocumentParams, &lspServer::documentLinks>},
    Route{"textDocument/selectionRange", answer<SelectionParams, &lspServer::selectionRanges>},
    Route{"workspace/symbol", answer<WorkspaceSymbolParams, &lspServer::workspaceSymbols>},
    Route{"textDocument/definition", answer<PositionParams, &lspServer::definition>},
    Route{"textDocument/implementation", answer<PositionParams, &lspServer::implementations>},
    Route{"textDocument/hover", answer<PositionParams, &lspServer::hover>},
    Route{"textDocument/completion", answer<PositionParams, &lspServer::completion>},
    Route{"textDocument/signatureHelp", answer<PositionParams, &lspServer::signatureHelp>},
    Route{"textDocument/references", answer<ReferenceParams, &lspServer::references>},
    Route{"textDocument/documentHighlight", answer<PositionParams, &lspServer::documentHighlights>},
    Route{"textDocument/codeAction", answer<RangeParams, &lspServer::codeActions>},
    Route{"textDocument/prepareRename", answer<PositionParams, &lspServer::prepareRename>},
    Route{"textDocument/rename", rename},
    Route{"textDocument/prepareCallHierarchy", answer<PositionParams, &lspServer::prepareCallHierarchy>},
    Route{"callHierarchy/incomingCalls", answer<HierarchyParams, &lspServer::incomingCalls>},
    Route{"callHierarchy/outgoingCalls", answer<HierarchyParams, &lspServer::outgoingCalls>},
    Route{"textDocument/prepareTypeHierarchy", answer<PositionParams, &lspServer::prepareTypeHierarchy>},
    Route{"typeHierarchy/supertypes", answer<HierarchyParams, &lspServer::typeSupertypes>},
    Route{"typeHierarchy/subtypes", answer<HierarchyParams, &lspServer::typeSubtypes>},
};

Json jsonList(std::span<const std::string_view> texts) {
  Json list = Json::array();
  for (std::string_view t : texts) list.push(Json::string(std::string(t)));
  return list;
}

}  // namespace

Json initializeResult() {
  Json capabilities = Json::object();
  capabilities.set("experimental", Json::object({{"tavrineMacroExpansion", Json::boolean(true)}}));
  capabilities.set("textDocumentSync", Json::integer(1));
  for (const char* provider :
       {"documentSymbolProvider", "definitionProvider", "implementationProvider", "hoverProvider",
        "referencesProvider", "documentHighlightProvider", "codeActionProvider", "workspaceSymbolProvider",
        "callHierarchyProvider", "foldingRangeProvider", "selectionRangeProvider", "typeHierarchyProvider"}) {
    capabilities.set(provider, Json::boolean(true));
  }
  capabilities.set("documentLinkProvider", Json::object({{"resolveProvider", Json::boolean(false)}}));
  Json legend = Json::object({{"tokenTypes", jsonList(language::kSemanticTokenTypes)},
                              {"tokenModifiers", jsonList(language::kSemanticTokenModifiers)}});
  capabilities.set("semanticTokensProvider",
                   Json::object({{"legend", std::move(legend)}, {"full", Json::boolean(true)}}));
  capabilities.set("renameProvider", Json::object({{"prepareProvider", Json::boolean(true)}}));
  capabilities.set("completionProvider", Json::object({{"triggerCharacters", jsonList(std::array<std::string_view, 1>{"."})}}));
  capabilities.set("signatureHelpProvider", Json::object({{"triggerCharacters", jsonList(std::array<std::string_view, 2>{" ", "("})}}));
  return Json::object({{"capabilities", std::move(capabilities)},
                       {"serverInfo", Json::object({{"name", Json::string("tavrine")},
                                                    {"version", Json::string("0.1")}})}});
}

// A notification (no id) is never answered, whatever it asked for.
Result<void> lspServer::reply(const RawValue& id, const Json& result) {
  if (!id.present) return {};
  std::string body = "{\"id\":" + rawText(id) + ",\"jsonrpc\":\"2.0\",\"result\":";
  body += encodeJson(result);
  body += '}';
  return writeLSPMessage(output, body);
}

Result<void> lspServer::replyError(const RawValue& id, int code, std::string_view message) {
  if (!id.present) return {};
  Json error = Json::object({{"code", Json::integer(code)}, {"message", Json::string(std::string(message))}});
  std::string body = "{\"error\":" + encodeJson(error) + ",\"id\":" + rawText(id) + ",\"jsonrpc\":\"2.0\"}";
  return writeLSPMessage(output, body);
}

Result<void> lspServer::notify(std::string_view method, const Json& params) {
  std::string body = "{\"jsonrpc\":\"2.0\",\"method\":" + encodeJson(Json::string(std::string(method)));
  body += ",\"params\":";
  body += encodeJson(params);
  body += '}';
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

constexpr int kRequestCancelled = -32800;

// Hands the memory that the caches freed back to the system. An edit of a
// large document frees the parses and indexes it evicts, tens of megabytes
// in many small blocks, which the allocator would otherwise keep: the
// server's resident size would stay at the largest document it ever held.
void releaseFreedMemory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

// The document a didChange names, or nothing when its params do not decode.
std::optional<std::string> changedURI(const lspMessage& m) {
  if (m.method != "textDocument/didChange") return std::nullopt;
  DidChangeParams p;
  if (!decodeLenient(m.params, p)) return std::nullopt;
  return p.textDocument.uri;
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

}  // namespace

Result<void> runLSP(ByteSource& in, ByteSink& out) {
  lspServer server(in, out);
  std::deque<lspMessage> waiting;
  std::optional<ReadFailure> ended;  // how reading stopped, once it has
  auto readOne = [&] {
    auto message = readLSPMessage(server.input);
    if (message) waiting.push_back(std::move(*message));
    else ended = std::move(message.error());
  };
  while (!server.exitFlag) {
    if (waiting.empty()) {
      if (ended) break;
      readOne();
      continue;
    }
    while (!ended && waiting.size() < kReadAhead && server.input.ready()) readOne();
    lspMessage message = std::move(waiting.front());
    waiting.pop_front();
    if (auto uri = changedURI(message)) {
      const bool superseded = std::any_of(waiting.begin(), waiting.end(),
                                          [&](const lspMessage& later) { return changedURI(later) == uri; });
      if (superseded) {
        DidChangeParams p;
        if (decodeLenient(message.params, p)) server.applyChange(p);
        continue;
      }
    }
    if (message.id.present && !server.shutdownFlag) {
      const std::string id = rawText(message.id);
      const bool cancelled = std::any_of(waiting.begin(), waiting.end(),
                                         [&](const lspMessage& later) { return cancelledID(later) == id; });
      if (cancelled) {
        if (auto r = server.replyError(message.id, kRequestCancelled, "request cancelled"); !r) return r;
        continue;
      }
    }
    if (auto r = server.handle(message.method, message.id, message.params); !r) return r;
    if (message.method.starts_with("textDocument/did")) releaseFreedMemory();
  }
  if (server.exitFlag || !ended || ended->endOfInput) return {};
  return std::unexpected(std::move(ended->error));
}

Result<void> runLSPOnStandardStreams() {
  FdSource in(0);
  FdSink out(1);
  return runLSP(in, out);
}

}  // namespace tavrine::lsp
