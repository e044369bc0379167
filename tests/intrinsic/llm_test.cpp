/*
 * Runs llm.apply-json on a request and a completion, both passed as JSON text, and compares the
 * JSON text it returns. Refused or malformed input still makes a successful call: the answer then
 * has "ok" false, no files and an error message.
 */
#include "llm/apply.h"
#include "llm/digest.h"
#include "native_cases.h"
#include "support/sha256.h"

namespace tavrine::intrinsic {
namespace {

using namespace testcases;

// A failed call is recorded and gives an empty string, so the caller's own comparison fails too
// instead of reading a missing result.
std::string applyJson(const std::string& request, const std::string& completion) {
  std::vector<Value> args{S(request), S(completion)};
  auto r = Execute("llm.apply-json", args);
  EXPECT_TRUE(r) << (r ? "" : r.error().text());
  return r ? std::string(value::asString(*r)->text()) : std::string();
}

TEST(LlmApplyJson, AppliesAValidCompletion) {
  llm::Request request;
  request.ID = "r1";
  request.Instruction = "rename";
  request.Profile = "p";
  request.Entry = "main.tvn";
  request.Files = {{"main.tvn", llm::SourceDigest("let a 1\n"), "let a 1\n"}};
  llm::Completion completion;
  completion.RequestID = "r1";
  completion.Provider = "x";
  completion.Model = "m";
  completion.FinishReason = "stop";
  // The digests come after the fields they are computed from: the request is complete here, and
  // the edits and creates are set before OutputDigest below.
  completion.InputDigest = llm::InputDigest(request).value();
  // Offsets 4 to 5 of "let a 1\n" cover the "a", so the edit yields "let b< 1\n".
  completion.Edits = {{"main.tvn", 4, 5, "a", "b<"}};
  completion.Creates = {{"lib.tvn", "x"}};
  completion.OutputDigest = llm::OutputDigest(completion);

  const std::string got = applyJson(llm::canonicalRequest(request), llm::MarshalJSON(completion));
  EXPECT_EQ(got, "{\"ok\":true,\"files\":[{\"path\":\"lib.tvn\",\"digest\":\"" + sha256::hex("x") +
                     "\",\"content\":\"x\"},{\"path\":\"main.tvn\",\"digest\":\"" + sha256::hex("let b< 1\n") +
                     "\",\"content\":\"let b\\u003c 1\\n\"}],\"error\":\"\"}");

  // A completion that does not answer the request is reported inside.
  completion.RequestID = "r2";
  const std::string refused = applyJson(llm::canonicalRequest(request), llm::MarshalJSON(completion));
  EXPECT_EQ(refused, "{\"ok\":false,\"files\":[],\"error\":\"completion request-id \\\"r2\\\" does not match \\\"r1\\\"\"}");
}

TEST(LlmApplyJson, MalformedTextsAreReportedNotFailed) {
  const std::string got = applyJson("not json", "{}");
  EXPECT_TRUE(got.starts_with("{\"ok\":false,\"files\":[],\"error\":\"invalid LLM request: ")) << got;
}

}  // namespace
}  // namespace tavrine::intrinsic
