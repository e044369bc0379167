/*
 * Runs a server application's main for one HTTP request and checks what comes back before handing
 * out a response. The request goes in as a record; the returned value is resolved, unwrapped, then
 * checked for type, status and headers in the steps common to both kinds of response. After that
 * either wholeResponse copies the body or streamResponse takes over the gate and the executor,
 * which otherwise end with the call. The first failing check decides the error.
 */
#include "appvm/server_request.h"

#include <algorithm>
#include <array>

#include "appvm/callables.h"
#include "appvm/capability_gate.h"
#include "appvm/server_values.h"
#include "support/utf8.h"
#include "value/strings.h"
#include "value/display.h"
#include "value/host_access.h"
#include "value/plain.h"

namespace tavrine::appvm {

using value::Value;

namespace {

// Records are recognised by exact comparison with these names, so they must match the type names
// the program's records carry.
constexpr std::string_view kRequestType = "std/server.tvn::Request";
constexpr std::string_view kResponseType = "std/server.tvn::Response";
constexpr std::string_view kStreamResponseType = "std/server.tvn::StreamResponse";
constexpr std::string_view kStreamType = "std/server.tvn::Stream";

// Headers the server writes itself: a program that set them could break
// the response's framing or the connection.
constexpr std::array<std::string_view, 4> kFramingHeaders = {"connection", "content-length", "trailer",
                                                             "transfer-encoding"};

// Control bytes but the horizontal tab would reach the wire raw.
bool validHeaderValue(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20; the cast
    // lets UTF-8 text through.
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

Value requestRecord(std::string_view method, std::string_view path, std::string_view query,
                    const std::map<std::string, std::string>& headers, std::string_view body) {
  // The given map is in ascending byte order already: a later name that
  // lower-cases to the same key replaces the earlier one.
  value::Map::Entries dict;
  for (const auto& [name, text] : headers) dict[value::lowerString(name)] = value::makeString(text);
  return value::NewRecordValue(std::string(kRequestType), {
                                                               {"body", value::makeString(std::string(body))},
                                                               {"headers", value::makeMap(std::move(dict))},
                                                               {"method", value::makeString(std::string(method))},
                                                               {"path", value::makeString(std::string(path))},
                                                               {"query", value::makeString(std::string(query))},
                                                           });
}

Result<std::vector<std::pair<std::string, std::string>>> responseHeaders(const value::Map& dict) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(dict.entries.size());
  for (const auto& [name, item] : dict.entries) {
    const value::String* text = value::asString(item);
    // One bad entry fails the whole response instead of being dropped. CR and LF are among the
    // refused bytes, since they would end the header line early.
    if (!text || !validHTTPHeaderName(name) || !validHeaderValue(text->text()))
      return fail("server response headers must contain String names and values");
    out.emplace_back(name, std::string(text->text()));
  }
  return out;
}

// The first framing header set, lower-cased, or nothing.
std::optional<std::string> framingHeader(const std::vector<std::pair<std::string, std::string>>& headers,
                                         bool stream) {
  for (const auto& entry : headers) {
    // The names in kFramingHeaders are lower case and compared exactly, so "Content-Length" is
    // found only after this conversion.
    std::string name = value::lowerString(entry.first);
    if (stream && name == "connection") return name;
    if (std::find(kFramingHeaders.begin(), kFramingHeaders.end(), name) != kFramingHeaders.end()) return name;
  }
  return std::nullopt;
}

Result<ServerResponse> wholeResponse(const value::Map& fields, ServerResponse response) {
  // The caller has already limited the status to 100 to 599, which leaves 200 to 599 here.
  if (response.Status < 200)
    return fail("server response status " + std::to_string(response.Status) + " is informational");
  if (auto name = framingHeader(response.Headers, false)) return fail("server response must not set " + *name);
  const Value* body = fields.find("body");
  // A missing body and one that is not a String both become null and fail with the same message.
  const value::String* text = body ? value::asString(*body) : nullptr;
  if (!text || !utf8::isValid(text->text())) return fail("server.Response body must be a valid UTF-8 String");
  response.Body = std::string(text->text());
  return response;
}

// Owns the gate and the executor from here on: a failed check destroys them, success moves them
// into the stream.
Result<ServerResponse> streamResponse(const value::Map& fields, ServerResponse response,
                                      std::unique_ptr<capabilityHost> gate,
                                      std::unique_ptr<bytecode::Executor> executor) {
  const int64_t status = response.Status;
  // HTTP gives 1xx, 204 and 304 responses no body, so there would be nowhere to send the chunks.
  if (status < 200 || status == 204 || status == 304)
    return fail("streaming response status must permit a response body");
  if (auto name = framingHeader(response.Headers, true)) return fail("streaming response must not set " + *name);
  const Value* stream = fields.find("stream");
  auto parts = stream ? value::RecordValue(*stream) : std::nullopt;
  if (!parts || parts->typeName != kStreamType) return fail("server.StreamResponse requires a server.Stream");
  const Value* next = parts->fields->find("next");
  // The step function is checked now, while the request can still fail as a whole, and not at the
  // first chunk. It also needs the executor's module, so it has to precede the move below.
  auto arity = next ? CallableArity(executor->module(), *next) : std::nullopt;
  if (!arity || *arity != 1) return fail("server stream next must be a one-argument function");
  // Unlike next, the state is optional: without the field the first step receives nil.
  const Value* state = parts->fields->find("state");
  response.Stream =
      std::make_shared<ServerStream>(std::move(gate), std::move(executor), *next, state ? *state : Value());
  return response;
}

}  // namespace

bool validHTTPHeaderName(std::string_view name) {
  constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    // Explicit ASCII ranges keep the answer independent of the locale; spaces, colons and bytes
    // above 0x7F are refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           marks.find(c) != std::string_view::npos;
  });
}

// Later requests rely on the checks made here: StartServerRequest dereferences Application and
// Main without testing them and starts its executor without validating the module again.
Result<std::shared_ptr<const PreparedServer>> PrepareServer(std::shared_ptr<const bytecode::Module> module) {
  auto valid = bytecode::validatedModule(std::move(module));
  if (!valid) return std::unexpected(valid.error());
  const auto& app = (*valid)->Application;
  if (!app || app->Surface != "server" || !app->Main)
    return fail("portable server execution requires a server application main");
  auto prepared = std::make_shared<PreparedServer>();
  prepared->module_ = std::move(*valid);
  return std::shared_ptr<const PreparedServer>(std::move(prepared));
}

Result<ServerResponse> StartServerRequest(bytecode::Host* host, const bytecode::Limits& limits,
                                          const PreparedServer& server, std::string_view method,
                                          std::string_view path, std::string_view query,
                                          const std::map<std::string, std::string>& headers, std::string_view body) {
  const bytecode::Application& app = *server.module().Application;
  // The executor holds a plain pointer to the gate, so the gate is declared first and thereby
  // destroyed last.
  std::unique_ptr<capabilityHost> gate = newCapabilityHost(app, host);
  auto executor = bytecode::executorOfValidated(limits, gate.get(), server.shared());
  if (!executor) return std::unexpected(executor.error());

  auto returned = (*executor)->executeFunction(*app.Main, {requestRecord(method, path, query, headers, body)});
  if (!returned) return std::unexpected(returned.error().toError());
  // Main's return value may still be a task, so it is resolved before the Result around the answer
  // is unwrapped and the record type is read.
  auto outcome = (*executor)->ResolveTask(*returned);
  if (!outcome) return std::unexpected(outcome.error().toError());
  auto answer = unwrappedResult(*outcome, "server main failed: ");
  if (!answer) return std::unexpected(answer.error());

  auto record = value::RecordValue(*answer);
  const bool whole = record && record->typeName == kResponseType;
  if (!whole && !(record && record->typeName == kStreamResponseType))
    return fail("server main must return server.Response, server.StreamResponse, or Result");
  const value::Map& fields = *record->fields;
  const Value* status = fields.find("status");
  const Value* dict = fields.find("headers");
  auto entries = dict ? dictEntries(*dict) : value::Ref<value::Map>();
  // Both fields are required: a program with no headers to send still has to give an empty Dict.
  if (!status || !status->isInt() || !entries) return fail("server response contains invalid fields");
  // A status such as 101 passes this test, then fails in either branch below with a more specific
  // message.
  if (status->asInt() < 100 || status->asInt() > 599) return fail("server response status must be between 100 and 599");
  auto named = responseHeaders(*entries);
  if (!named) return std::unexpected(named.error());

  ServerResponse response;
  response.Status = status->asInt();
  response.Headers = std::move(*named);
  // The body is copied out of the record, so nothing in a whole response needs the executor after
  // this returns.
  if (whole) return wholeResponse(fields, std::move(response));
  return streamResponse(fields, std::move(response), std::move(gate), std::move(*executor));
}

// Validates the module on each call; a caller with many requests should prepare once and use the
// other overload.
Result<ServerResponse> StartServerRequest(bytecode::Host* host, const bytecode::Limits& limits,
                                          std::shared_ptr<const bytecode::Module> module, std::string_view method,
                                          std::string_view path, std::string_view query,
                                          const std::map<std::string, std::string>& headers, std::string_view body) {
  auto prepared = PrepareServer(std::move(module));
  if (!prepared) return std::unexpected(prepared.error());
  return StartServerRequest(host, limits, **prepared, method, path, query, headers, body);
}

}  // namespace tavrine::appvm
