/*
 * Drives server requests and response streams with values that the tests build in C++. A small
 * relay module passes the request and its step function to a fake host, and whatever the host
 * answers becomes the result of main or of a stream step. The tests then compare the response,
 * chunk or error as one short text. Streams add state: each emitted chunk carries the state that
 * the next step receives, so a scripted host can record how far the stream has moved.
 */
#include <gtest/gtest.h>

#include <functional>

#include "app_fixture.h"
#include "appvm/server_request.h"
#include "value/host_access.h"
#include "value/records.h"

namespace tavrine::appvm::testing {
namespace {

// The module hands its values over to the test: async main awaits the host
// task "fs.write" with the request and the step function, and the step
// awaits "fs.read" with its state; the host answers what each test builds
// in C++, and main and step give back the answer (a failed task as Error).
enum : int32_t { kWrite, kRead, kFirstConstant };

// Function 0 is the entry, 1 is main and 2 is the step. The Application record names 1 as main and
// declares the capability "files", without which the host tasks are refused.
Module relayModule(std::string surface = "server") {
  Fn entry{{I(Opcode::RETURN, 0)}, 1};
  // Main's request sits in register 0 and the step function is loaded into register 1, because the
  // host task takes its two arguments from adjacent registers starting at 0.
  Fn main{{I(Opcode::LOAD_FUNCTION, 1, 0, 0, 2), I(Opcode::MAKE_HOST_TASK, 2, 0, 2, kWrite), I(Opcode::AWAIT, 3, 2),
           I(Opcode::RESULT_UNWRAP, 4, 3), I(Opcode::RETURN, 4)},
          5, 1, true};
  // The state is the step's only parameter, so the task takes one argument from register 0.
  Fn step{{I(Opcode::MAKE_HOST_TASK, 1, 0, 1, kRead), I(Opcode::AWAIT, 2, 1), I(Opcode::RESULT_UNWRAP, 3, 2),
           I(Opcode::RETURN, 3)},
          4, 1, true};
  Module m = bytecode::testing::assemble({KS("fs.write"), KS("fs.read")}, {entry, main, step});
  m.Application = bytecode::Application{"site", surface, 0, 0, 0, std::nullopt, 1u, {"files"}};
  return m;
}

// Answers main with `respond` of the request and the step function, and
// each step with `step` of the state.
class RelayHost final : public bytecode::Host {
 public:
  // A failure returned here reaches the module as an Error that RESULT_UNWRAP hands back from main
  // or step. Any task name other than "fs.write" counts as a stream step.
  Result<Value> RunTask(std::string_view name, std::vector<Value> args) override {
    if (name == "fs.write") {
      request = args[0];
      return respond(args[0], args[1]);
    }
    steps += 1;
    return step(args[0]);
  }

  std::function<Result<Value>(const Value&, const Value&)> respond;
  // The default makes an unexpected step fail with a readable message. An unset respond has no
  // such fallback: calling an empty std::function throws.
  std::function<Result<Value>(const Value&)> step = [](const Value&) -> Result<Value> { return fail("no step"); };
  Value request;
  int steps = 0;
};

Value str(std::string s) { return value::makeString(std::move(s)); }
Value dict(value::Map::Entries entries) { return value::makeMap(std::move(entries)); }
Value record(std::string type, const value::Map::Entries& fields) {
  // Callers pass the short type name, so "Response" becomes "std/server.tvn::Response", the full
  // name that also shows up in some expected errors.
  return value::NewRecordValue("std/server.tvn::" + type, fields);
}
Value response(Value status, Value headers, Value body) {
  return record("Response", {{"status", status}, {"headers", headers}, {"body", body}});
}
// The stream part pairs the first state with the function that is to receive it.
Value streamResponse(int64_t status, Value headers, Value next, Value state) {
  return record("StreamResponse", {{"status", Value::integer(status)},
                                   {"headers", headers},
                                   {"stream", record("Stream", {{"state", state}, {"next", next}})}});
}
Value variant(std::string type, std::string caseName, std::optional<Value> payload = std::nullopt) {
  // A case without a payload is built by a different constructor call than one whose payload is an
  // empty value, so End carries nothing at all.
  if (!payload) return Value::object(value::make<value::Variant>(std::move(type), std::move(caseName)));
  return Value::object(value::make<value::Variant>(std::move(type), std::move(caseName), std::move(*payload)));
}
// The state given here is the one the following step should receive, not the state that produced
// this chunk.
Value emit(std::string body, Value state) {
  return variant("std/server.tvn::StreamStep", "std/server.tvn::Emit",
                 record("StreamChunk", {{"body", str(std::move(body))}, {"state", state}}));
}
Value end() { return variant("std/server.tvn::StreamStep", "std/server.tvn::End"); }
Value ok(Value v) { return variant("Result", "Ok", std::move(v)); }
Value error(Value v) { return variant("Result", "Error", std::move(v)); }

// Joins the status, the headers in their stored order and the body, as in "200
// Content-Type=text/plain [hi]". A streaming response shows "<stream>" in place of its body, and
// an error shows "! " and the message.
std::string shown(const Result<ServerResponse>& r) {
  if (!r) return "! " + r.error().message;
  std::string out = std::to_string(r->Status);
  for (const auto& [name, text] : r->Headers) out += " " + name + "=" + text;
  out += r->Stream ? " <stream>" : " [" + r->Body + "]";
  return out;
}

Result<ServerResponse> start(RelayHost& host, const std::map<std::string, std::string>& headers = {},
                             Module m = relayModule()) {
  // The space in the path and the escape in the query are there to show that both reach the
  // program unchanged, neither decoded nor encoded.
  return StartServerRequest(&host, {}, std::make_shared<const Module>(std::move(m)), "POST", "/a b", "x=%20",
                            headers, "body");
}

std::string answerWith(Value v) {
  RelayHost host;
  // Capturing v by reference works because main asks for its answer while start is still running.
  host.respond = [&](const Value&, const Value&) -> Result<Value> { return v; };
  return shown(start(host));
}

TEST(StartServerRequest, BuildsTheRequestRecord) {
  RelayHost host;
  host.respond = [](const Value&, const Value&) -> Result<Value> {
    return response(Value::integer(200), dict({}), str(""));
  };
  // Header names reach the program in lower case, so "Accept" and "accept" fall together. The
  // std::map yields "Accept" first, as capitals sort before small letters, and the value expected
  // to remain is the later "b".
  ASSERT_EQ(shown(start(host, {{"Accept", "a"}, {"accept", "b"}, {"X-Long", "1"}})), "200 []");
  EXPECT_EQ(value::Display(host.request),
            "Request{:body \"body\" :headers {:accept \"b\" :x-long \"1\"} :method \"POST\" :path \"/a b\" "
            ":query \"x=%20\"}");
}

TEST(StartServerRequest, ReadsWholeResponses) {
  // The statuses sit on both sides of each limit: 99 and 600 are out of range, 100 and 199 are in
  // range but informational, and 599 is accepted. A response may also come wrapped in Ok. The last
  // row has a status field but the wrong record type, so the type name decides and not the fields.
  const std::vector<std::pair<Value, std::string>> cases = {
      {response(Value::integer(200), dict({{"Content-Type", str("text/plain")}}), str("hi")),
       "200 Content-Type=text/plain [hi]"},
      {ok(response(Value::integer(201), dict({}), str("made"))), "201 [made]"},
      {response(Value::integer(599), dict({}), str("")), "599 []"},
      {response(Value::integer(100), dict({}), str("")), "! server response status 100 is informational"},
      {response(Value::integer(199), dict({}), str("")), "! server response status 199 is informational"},
      {response(Value::integer(99), dict({}), str("")), "! server response status must be between 100 and 599"},
      {response(Value::integer(600), dict({}), str("")), "! server response status must be between 100 and 599"},
      {response(str("200"), dict({}), str("")), "! server response contains invalid fields"},
      {response(Value::integer(200), str("h"), str("")), "! server response contains invalid fields"},
      {response(Value::integer(200), dict({}), Value::integer(1)),
       "! server.Response body must be a valid UTF-8 String"},
      {response(Value::integer(200), dict({}), str("\xff")), "! server.Response body must be a valid UTF-8 String"},
      {error(str("no luck")), "! server main failed: no luck"},
      {error(Value::integer(7)), "! server main failed: 7"},
      {str("hello"), "! server main must return server.Response, server.StreamResponse, or Result"},
      {record("Request", {{"status", Value::integer(200)}}),
       "! server main must return server.Response, server.StreamResponse, or Result"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(answerWith(v), expected) << expected;
}

TEST(StartServerRequest, ChecksResponseHeaders) {
  const std::string refused = "! server response headers must contain String names and values";
  // Tab is the one control character accepted in a value. The explicit length 3 keeps the zero
  // byte inside its string, and the name with the two high bytes is split into two literals
  // because a hex escape would otherwise swallow the following "d". Forbidden names are matched
  // without regard to case and reported in lower case.
  const std::vector<std::pair<value::Map::Entries, std::string>> cases = {
      {{{"X-Ok", str("a\tb")}}, "200 X-Ok=a\tb [b]"},
      {{{"X-Bad", str("a\nb")}}, refused},
      {{{"X-Bad", str("a\rb")}}, refused},
      {{{"X-Bad", str(std::string("a\0b", 3))}}, refused},
      {{{"X-Bad", str("a\x1b")}}, refused},
      {{{"X-Bad", str("a\x7f")}}, refused},
      {{{"X-Bad", Value::integer(1)}}, refused},
      {{{"X Bad", str("a")}}, refused},
      {{{"X-B\xc3\xa4" "d", str("a")}}, refused},
      {{{"", str("a")}}, refused},
      {{{"Content-Length", str("1")}}, "! server response must not set content-length"},
      {{{"TRANSFER-ENCODING", str("chunked")}}, "! server response must not set transfer-encoding"},
      {{{"Connection", str("close")}}, "! server response must not set connection"},
      {{{"trailer", str("x")}}, "! server response must not set trailer"},
  };
  // Status and body are the same for every row, so a differing outcome can only come from the
  // headers.
  for (const auto& [headers, expected] : cases)
    EXPECT_EQ(answerWith(response(Value::integer(200), dict(headers), str("b"))), expected) << expected;
}

TEST(StartServerRequest, ChecksStreamResponses) {
  const std::string refusedStatus = "! streaming response status must permit a response body";
  struct Case {
    int64_t status;
    value::Map::Entries headers;
    std::string expected;
  };
  // Besides 199, streaming refuses 204 and 304, since HTTP gives those responses no body. The
  // forbidden headers are the same four as for whole responses, but the message says "streaming
  // response".
  const std::vector<Case> cases = {
      {200, {{"Content-Type", str("text/plain")}}, "200 Content-Type=text/plain <stream>"},
      {199, {}, refusedStatus},
      {204, {}, refusedStatus},
      {304, {}, refusedStatus},
      {200, {{"Content-Length", str("1")}}, "! streaming response must not set content-length"},
      {200, {{"Trailer", str("x")}}, "! streaming response must not set trailer"},
      {200, {{"Transfer-Encoding", str("x")}}, "! streaming response must not set transfer-encoding"},
      {200, {{"Connection", str("keep-alive")}}, "! streaming response must not set connection"},
  };
  for (const Case& c : cases) {
    RelayHost host;
    host.respond = [&](const Value&, const Value& next) -> Result<Value> {
      // Passing on the function that main loaded gives the stream a real one-argument function of
      // the module; these rows only check the start and never pull a chunk.
      return streamResponse(c.status, dict(c.headers), next, Value::integer(0));
    };
    EXPECT_EQ(shown(start(host)), c.expected) << c.expected;
  }

  RelayHost host;
  host.respond = [](const Value&, const Value&) -> Result<Value> {
    return record("StreamResponse", {{"status", Value::integer(200)}, {"headers", dict({})}, {"stream", str("s")}});
  };
  EXPECT_EQ(shown(start(host)), "! server.StreamResponse requires a server.Stream");
  // The same host can serve another start because the answer is looked up anew on each run of
  // main.
  host.respond = [](const Value&, const Value&) -> Result<Value> {
    return streamResponse(200, dict({}), str("not a function"), Value());
  };
  EXPECT_EQ(shown(start(host)), "! server stream next must be a one-argument function");
}

TEST(StartServerRequest, RequiresAServerMain) {
  RelayHost host;
  // This host has no respond function, so reaching it would throw; each of these modules has to be
  // refused before main asks for anything.
  EXPECT_EQ(shown(start(host, {}, relayModule("cli"))),
            "! portable server execution requires a server application main");
  Module none = relayModule();
  // Changes are made to a copy, and start takes its module by value, so each case begins from a
  // fresh relay module.
  none.Application.reset();
  EXPECT_EQ(shown(start(host, {}, none)), "! portable server execution requires a server application main");
  Module noMain = relayModule();
  noMain.Application->Main.reset();
  EXPECT_EQ(shown(start(host, {}, noMain)), "! application server surface requires a main function");
}

TEST(StartServerRequest, HostFailuresReachTheProgramAsErrors) {
  RelayHost host;
  host.respond = [](const Value&, const Value&) -> Result<Value> { return fail("disk on fire"); };
  EXPECT_EQ(shown(start(host)), "! server main failed: disk on fire");
  // Without the capability the gate refuses before the host is asked.
  Module m = relayModule();
  // The host would still answer "disk on fire", so the different message shows that the refusal
  // did not come from it.
  m.Application->Capabilities.clear();
  EXPECT_EQ(shown(start(host, {}, m)), "! server main failed: application does not declare capability files");
}

// A stream whose steps the host answers from a list, one per call.
struct scriptedStream {
  // Declared before the stream, so it is destroyed after it; the stream was started with a pointer
  // to this host.
  RelayHost host;
  std::vector<Result<Value>> answers;
  std::vector<std::string> states;  // the state each step received
  std::shared_ptr<ServerStream> stream;

  explicit scriptedStream(std::vector<Result<Value>> steps, Value first = Value::integer(0))
      : answers(std::move(steps)) {
    // The first state is captured by value because the function stays in the host after the
    // constructor's parameter is gone.
    host.respond = [first](const Value&, const Value& next) -> Result<Value> {
      return streamResponse(200, dict({}), next, first);
    };
    // The closure keeps a pointer to this object, so a scriptedStream must stay where it was built
    // and not be copied or moved.
    host.step = [this](const Value& state) -> Result<Value> {
      states.push_back(value::Display(state));
      // The state was just recorded, so the index is the number of earlier calls: the first call
      // takes answer 0. Calls beyond the list get End.
      size_t i = states.size() - 1;
      return i < answers.size() ? answers[i] : Result<Value>(end());
    };
    auto r = StartServerRequest(&host, {}, std::make_shared<const Module>(relayModule()), "GET", "/", "", {}, "");
    // Stays null when the start fails, which is why the tests assert the stream before calling
    // next(); next() dereferences it without a check.
    if (r) stream = r->Stream;
  }

  // The brackets tell an empty chunk, "[]", from the end of the stream, "<end>".
  std::string next() {
    auto step = stream->Next();
    if (!step) return "! " + step.error().message;
    return step->done ? "<end>" : "[" + step->chunk + "]";
  }
};

TEST(ServerStream, EmitsChunksThenEndsForGood) {
  // The middle step is wrapped in Ok and emits an empty chunk: neither may end the stream.
  scriptedStream s({emit("a", Value::integer(1)), ok(emit("", Value::integer(2))), end()});
  ASSERT_TRUE(s.stream);
  EXPECT_EQ(s.next(), "[a]");
  EXPECT_EQ(s.next(), "[]");
  EXPECT_EQ(s.next(), "<end>");
  EXPECT_EQ(s.next(), "<end>");
  // Four pulls but three steps: once End has been seen, the host is not asked again.
  EXPECT_EQ(s.host.steps, 3);
  EXPECT_EQ(s.states, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ServerStream, RefusesBadStepsAndRetriesTheSameStep) {
  // The rows cover an Error, a value of another kind, a variant of another type, the right variant
  // with a wrong payload, and a chunk that is not UTF-8. A plain dict is not enough for Emit, even
  // with a body field.
  const std::vector<std::pair<Value, std::string>> cases = {
      {error(str("gone")), "! server stream failed: gone"},
      {str("x"), "! server stream next must return server.StreamStep or Result (received String \"\")"},
      {variant("main::Other", "main::Emit", Value::integer(1)),
       "! server stream next must return server.StreamStep or Result (received Variant \"main::Other\")"},
      {variant("std/server.tvn::StreamStep", "std/server.tvn::Emit", dict({{"body", str("x")}})),
       "! server stream produced an invalid std/server.tvn::Emit step with payload \"\""},
      {variant("std/server.tvn::StreamStep", "std/server.tvn::End", Value::integer(1)),
       "! server stream produced an invalid std/server.tvn::End step with payload \"\""},
      {variant("std/server.tvn::StreamStep", "std/server.tvn::Emit", record("Response", {{"body", str("x")}})),
       "! server stream produced an invalid std/server.tvn::Emit step with payload \"std/server.tvn::Response\""},
      {emit("\xff", Value()), "! server stream chunks must be valid UTF-8 Strings"},
  };
  for (const auto& [bad, expected] : cases) {
    // The second answer is valid, so the pull after the failure shows whether the stream is still
    // usable.
    scriptedStream s({bad, emit("after", Value::integer(5))});
    ASSERT_TRUE(s.stream);
    EXPECT_EQ(s.next(), expected);
    // Nothing moved: the retried step sees the first state again.
    EXPECT_EQ(s.next(), "[after]");
    EXPECT_EQ(s.states, (std::vector<std::string>{"0", "0"}));
  }
}

TEST(ServerStream, EndsAfterTheLastChunkTheLimitAllows) {
  // The final End is not counted as a chunk: 4096 chunks followed by End is a complete stream.
  std::vector<Result<Value>> steps(kStreamChunkLimit, emit("x", Value::integer(0)));
  steps.push_back(end());
  scriptedStream s(steps);
  for (int64_t i = 0; i < kStreamChunkLimit; ++i) ASSERT_EQ(s.next(), "[x]") << i;
  EXPECT_EQ(s.next(), "<end>");

  // One chunk more than allowed. The chunks are empty, so only their number can trip a limit, and
  // the 4097th pull fails.
  std::vector<Result<Value>> more(kStreamChunkLimit + 1, emit("", Value::integer(0)));
  scriptedStream over(more);
  for (int64_t i = 0; i < kStreamChunkLimit; ++i) ASSERT_EQ(over.next(), "[]") << i;
  EXPECT_EQ(over.next(), "! server stream exceeds 4096 chunks");
}

TEST(ServerStream, AllowsSixteenMebibytesExactly) {
  // Half of 16777216 is 8388608 bytes. Each pull below yields that many characters plus two
  // brackets.
  const std::string half(kStreamByteLimit / 2, 'a');
  scriptedStream exact({emit(half, Value()), emit(half, Value()), end()});
  EXPECT_EQ(exact.next().size(), half.size() + 2);
  EXPECT_EQ(exact.next().size(), half.size() + 2);
  EXPECT_EQ(exact.next(), "<end>");

  // The second chunk has one extra byte, which makes 8388608 + 8388609 = 16777217, one more than
  // the limit.
  scriptedStream over({emit(half, Value()), emit(half + "b", Value()), emit("c", Value())});
  EXPECT_EQ(over.next().size(), half.size() + 2);
  EXPECT_EQ(over.next(), "! server stream exceeds 16777216 bytes");
}

TEST(ValidHTTPHeaderName, AcceptsTokensOnly) {
  for (std::string_view name : {"a", "X-Request-Id", "!#$%&'*+-.^_`|~", "0"}) EXPECT_TRUE(validHTTPHeaderName(name));
  // Among the refused names are the empty one, separators such as the colon and slash, DEL, and
  // bytes outside ASCII.
  for (std::string_view name : {"", "a b", "a:b", "a\"", "caf\xc3\xa9", "(x)", "a\x7f", "a/b"})
    EXPECT_FALSE(validHTTPHeaderName(name)) << name;
}

}  // namespace
}  // namespace tavrine::appvm::testing
