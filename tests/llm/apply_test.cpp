// From JSON texts to validated completions and candidate files.

#include <gtest/gtest.h>

#include <algorithm>

#include "llm/apply.h"
#include "llm/fixture.h"
#include "llm/validate.h"

namespace tavrine::llm {
namespace {

using testing::baseCompletion;
using testing::baseRequest;
using testing::file;
using testing::sealed;

// Drives the path from JSON to files: a request and a completion are made as records, turned into
// text, sometimes damaged, and passed to DecodeRequest, ValidateJSON or CandidateFiles, while
// Apply takes the records directly. A completion changed by a test has to go through sealed()
// again before it is written, because its digests cover its contents and the request. The faults
// are checked by their exact messages, and ValidateJSON and CandidateFiles must report the same
// one.
std::string requestText(const Request& r) { return canonicalRequest(r); }

TEST(DecodeTest, RequestRoundTripsThroughItsText) {
  const Request r = baseRequest();
  // The text lists the files by path, so extra.tvn, third in the base request, is first after
  // decoding. The digests still agree because InputDigest works on the canonical order as well.
  auto decoded = DecodeRequest(requestText(r));
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->Files[0].Path, "extra.tvn");  // normalised
  EXPECT_EQ(decoded->Constraints, r.Constraints);
  EXPECT_EQ(*InputDigest(*decoded), *InputDigest(r));
}

TEST(DecodeTest, ConstraintsAbsentNullAndEmpty) {
  Request r = baseRequest();
  r.Constraints.reset();
  const std::string absent = requestText(r);  // "constraints":null
  std::string missing = absent;
  // The key is the last one in the object, so removing it with the comma before it leaves valid
  // JSON. If the text were not found, erase would throw.
  missing.erase(missing.find(",\"constraints\":null"), std::string_view(",\"constraints\":null").size());
  std::string empty = absent;
  // The brace in the search picks the null that closes the object; replacing four characters keeps
  // that brace and turns the value into [].
  empty.replace(empty.find("null}"), 4, "[]");
  EXPECT_FALSE(DecodeRequest(absent)->Constraints);
  EXPECT_FALSE(DecodeRequest(missing)->Constraints);
  EXPECT_EQ(DecodeRequest(empty)->Constraints, std::vector<std::string>{});
  // A missing key and null are the same request, but an empty list is a different one, so a
  // completion sealed for one does not fit the other.
  EXPECT_EQ(*InputDigest(*DecodeRequest(missing)), *InputDigest(*DecodeRequest(absent)));
  EXPECT_NE(*InputDigest(*DecodeRequest(empty)), *InputDigest(*DecodeRequest(absent)));
}

// An empty request or completion stands for the intact base text, so each case names just the side
// it damages. A case for a really empty text cannot be written this way.
struct TextCase {
  std::string name;
  std::string request;     // empty: the base request's text
  std::string completion;  // empty: the base completion's text
  std::string message;
};

class TextFaultTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFaultTest, Message) {
  const Request r = baseRequest();
  const std::string request = GetParam().request.empty() ? requestText(r) : GetParam().request;
  const std::string completion =
      GetParam().completion.empty() ? MarshalJSON(baseCompletion(r)) : GetParam().completion;
  auto v = ValidateJSON(request, completion);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), GetParam().message);
  // Producing files must stop at the same fault with the same message, and not return a partial
  // list.
  auto files = CandidateFiles(request, completion);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text(), GetParam().message);
}

// Inserts right after the opening brace, so extra has to end with a comma to keep the object well
// formed.
std::string withKey(std::string text, std::string_view extra) {
  text.insert(1, extra);
  return text;
}

// Byte positions in the messages count from 1: "not json" fails at byte 1, and "[" fails at byte
// 2, just past its end. The two invalid records at the end decode well and get past the id check
// before failing, since they carry an id.
INSTANTIATE_TEST_SUITE_P(
    Faults, TextFaultTest,
    ::testing::Values(
        TextCase{"CompletionTrailingValue", "", MarshalJSON(baseCompletion(baseRequest())) + " {}",
                 "invalid LLM completion: JSON contains trailing values"},
        TextCase{"CompletionUnknownKey", "", withKey(MarshalJSON(baseCompletion(baseRequest())), "\"usage\":1,"),
                 "invalid LLM completion: json: unknown field \"usage\""},
        TextCase{"CompletionNotJson", "", "not json", "invalid LLM completion: invalid JSON at byte 1: invalid literal"},
        TextCase{"CompletionStartIsFloat", "",
                 R"({"edits":[{"path":"main.tvn","start":1.5}]})",
                 "invalid LLM completion: json: field \"edits[0].start\" must be an integer, not a number"},
        TextCase{"RequestUnknownKey", withKey(canonicalRequest(baseRequest()), "\"extra\":true,"), "",
                 "invalid LLM request: json: unknown field \"extra\""},
        TextCase{"RequestNotJson", "[", "", "invalid LLM request: invalid JSON at byte 2: expected a value"},
        // Validation faults come without the decoding prefix.
        TextCase{"RequestInvalid", R"({"id":"x"})", "", "request instruction must contain 1 through 262144 bytes"},
        TextCase{"CompletionInvalid", "", R"({"request-id":"req-1"})",
                 "completion provider, model, and finish-reason must be nonempty"}),
    [](const auto& info) { return info.param.name; });

TEST(DecodeTest, KeysMatchWithoutRegardToCase) {
  const Request r = baseRequest();
  std::string completion = MarshalJSON(baseCompletion(r));
  // The 12 is the length of the key with its quotes. Just the spelling of the key changes; the
  // digests are over the decoded record, so they still match.
  completion.replace(completion.find("\"request-id\""), 12, "\"Request-ID\"");
  EXPECT_TRUE(ValidateJSON(requestText(r), completion));
}

TEST(DecodeTest, CompletionWithoutOperationKeysDigestsAsEmptyArrays) {
  const Request r = baseRequest();
  Completion c = baseCompletion(r);
  // The digest must be sealed over empty lists, because the text below has no edits, creates or
  // deletes keys and is expected to decode to just that. Its other values repeat those of
  // baseCompletion().
  c.Edits.clear();
  c = sealed(r, c);
  const std::string text = R"({"request-id":"req-1","provider":"local","model":"m1","input-digest":")" +
                           c.InputDigest + R"(","output-digest":")" + c.OutputDigest +
                           R"(","finish-reason":"stop","summary":"renamed"})";
  auto v = ValidateJSON(requestText(r), text);
  EXPECT_TRUE(v) << v.error().text();
}

TEST(ApplyTest, NoOperationsGiveTheRequestFilesSorted) {
  const Request r = baseRequest();
  Completion c = baseCompletion(r);
  c.Edits.clear();
  auto files = CandidateFiles(requestText(r), MarshalJSON(sealed(r, c)));
  ASSERT_TRUE(files) << files.error().text();
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].Path, "extra.tvn");
  EXPECT_EQ((*files)[1].Path, "lib/util.tvn");
  EXPECT_EQ((*files)[2].Path, "main.tvn");
  // Content and digest must come through untouched. The paths were checked above, so the search
  // finds an original for each file.
  for (const SourceFile& f : *files) {
    const auto original = std::find_if(r.Files.begin(), r.Files.end(), [&](auto& o) { return o.Path == f.Path; });
    EXPECT_EQ(f.Content, original->Content);
    EXPECT_EQ(f.Digest, original->Digest);
  }
}

TEST(ApplyTest, EditsUseTheRequestOffsets) {
  Request r = baseRequest();
  r.Files[2] = file("extra.tvn", "abcdefgh");
  Completion c = baseCompletion(r);
  // All offsets refer to "abcdefgh" as sent, not to the partly edited text. "abc" becomes
  // "ABCDEF", "de" stays, "fg" goes, "h" stays and "!" follows at offset 8, giving "ABCDEFdeh!".
  // Applying them in turn to the changed text would miss, since the first edit shifts the rest by
  // three bytes.
  c.Edits = {{"extra.tvn", 0, 3, "abc", "ABCDEF"},  // longer
             {"extra.tvn", 5, 7, "fg", ""},         // removed
             {"extra.tvn", 8, 8, "", "!"}};         // appended at the very end
  c.Creates = {{"new.tvn", "fresh\n"}};
  // A delete has to carry the digest of the file as the request holds it.
  c.Deletes = {{"lib/util.tvn", r.Files[1].Digest}};
  auto snapshot = Apply(r, sealed(r, c));
  ASSERT_TRUE(snapshot) << snapshot.error().text();
  EXPECT_EQ(*snapshot, (std::map<std::string, std::string>{
                           {"extra.tvn", "ABCDEFdeh!"}, {"main.tvn", r.Files[0].Content}, {"new.tvn", "fresh\n"}}));

  auto files = CandidateFiles(requestText(r), MarshalJSON(sealed(r, c)));
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 3u);
  // The digest must be worked out from the edited content; the one in the request belongs to the
  // old text.
  EXPECT_EQ((*files)[0].Digest, SourceDigest("ABCDEFdeh!"));
  EXPECT_EQ((*files)[2].Path, "new.tvn");
  EXPECT_EQ((*files)[2].Digest, SourceDigest("fresh\n"));
}

TEST(ApplyTest, AnInvalidCompletionGivesNoFiles) {
  const Request r = baseRequest();
  Completion c = baseCompletion(r);
  // Two insertions at one offset have no defined order, so they count as overlapping although
  // neither covers a byte.
  c.Edits = {{"extra.tvn", 1, 1, "", "a"}, {"extra.tvn", 1, 1, "", "b"}};
  auto snapshot = Apply(r, sealed(r, c));
  ASSERT_FALSE(snapshot);
  EXPECT_EQ(snapshot.error().text(), "edits for extra.tvn overlap");
}

}  // namespace
}  // namespace tavrine::llm
