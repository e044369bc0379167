// The canonical encoding and the digests over it, checked against texts
// written out by hand from the encoding rules.

#include <gtest/gtest.h>

#include "llm/digest.h"
#include "llm/fixture.h"
#include "support/sha256.h"

namespace tavrine::llm {
namespace {

using testing::file;

// Files in reverse order, "<", ">" and "&" in texts, no constraints.
Request handRequest() {
  Request r;
  r.ID = "r<1>";
  r.Instruction = "fix & go";
  r.Profile = "p";
  r.Entry = "main.tvn";
  r.Files = {file("main.tvn", "say \"hi\"\n"), file("b.tvn", "x\n")};
  return r;
}

constexpr std::string_view kHandRequestText =
    R"({"id":"r\u003c1\u003e","instruction":"fix \u0026 go","profile":"p","entry":"main.tvn",)"
    R"("files":[{"path":"b.tvn","digest":"73cb3858a687a8494ca3323053016282f3dad39d42cf62ca4e79dda2aac7d9ac","content":"x\n"},)"
    R"({"path":"main.tvn","digest":"a4f73b2b83c57eb600730fcce1e8dc265ef07427ed43e51ca35972b99904d82d","content":"say \"hi\"\n"}],)"
    R"("selection":{"path":"","start":0,"end":0,"expected":""},"constraints":null})";

TEST(DigestTest, SourceDigestIsLowerCaseHexSha256) {
  EXPECT_EQ(SourceDigest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // The same value stands as the digest of b.tvn in kHandRequestText, so the two must change
  // together.
  EXPECT_EQ(SourceDigest("x\n"), "73cb3858a687a8494ca3323053016282f3dad39d42cf62ca4e79dda2aac7d9ac");
}

TEST(DigestTest, InputDigestOfAHandWrittenCanonicalText) {
  // sha256 of kHandRequestText, computed independently.
  const std::string expected = "d553c3a3a1fc5b6a403bb795f35ad5873ae1a4362e41b0723ea17b805682b57a";
  // Checks the literal against the known digest first. If this holds and the next line fails, the
  // fault is in the encoding, not in the text written here.
  EXPECT_EQ(sha256::hex(kHandRequestText), expected);
  EXPECT_EQ(InputDigest(handRequest()), expected);
}

TEST(DigestTest, OutputDigestOfAHandWrittenCanonicalText) {
  Completion c;
  c.RequestID = "r<1>";
  c.Provider = "prov";
  c.Model = "m";
  c.InputDigest = "d553c3a3a1fc5b6a403bb795f35ad5873ae1a4362e41b0723ea17b805682b57a";
  // A digest cannot cover itself, so the field is hashed as an empty string whatever it holds; the
  // text below has "output-digest":"".
  c.OutputDigest = "whatever is here is left out";
  c.FinishReason = "stop";
  c.Summary = "s\x7f/\xe2\x80\xa8\x01\xff";
  // Edits and deletes are given against path order, while the text lists b.tvn before main.tvn and
  // a.tvn before z.tvn.
  c.Edits = {SourceEdit{"main.tvn", 4, 8, "\"hi\"", "'yo'"}, SourceEdit{"b.tvn", 0, 1, "x", "y"}};
  c.Deletes = {SourceDelete{"z.tvn", "d"}, SourceDelete{"a.tvn", "e"}};
  const std::string_view text =
      R"({"request-id":"r\u003c1\u003e","provider":"prov","model":"m",)"
      R"("input-digest":"d553c3a3a1fc5b6a403bb795f35ad5873ae1a4362e41b0723ea17b805682b57a",)"
      "\"output-digest\":\"\",\"finish-reason\":\"stop\",\"summary\":\"s\x7f/\\u2028\\u0001\\ufffd\","
      R"("edits":[{"path":"b.tvn","start":0,"end":1,"expected":"x","replacement":"y"},)"
      R"({"path":"main.tvn","start":4,"end":8,"expected":"\"hi\"","replacement":"'yo'"}],)"
      R"("creates":[],"deletes":[{"path":"a.tvn","expected-digest":"e"},{"path":"z.tvn","expected-digest":"d"}]})";
  EXPECT_EQ(OutputDigest(c), sha256::hex(text));
  // The completion itself is left as it was.
  EXPECT_EQ(c.Edits[0].Path, "main.tvn");
  EXPECT_EQ(c.OutputDigest, "whatever is here is left out");
}

TEST(DigestTest, OutputDigestSortsEditsStablyByPathStartEnd) {
  Completion a;
  a.Edits = {SourceEdit{"b.tvn", 5, 6, "", "1"}, SourceEdit{"a.tvn", 3, 3, "", "2"},
             SourceEdit{"b.tvn", 2, 4, "", "3"}, SourceEdit{"b.tvn", 2, 3, "", "4"}};
  a.Creates = {SourceCreate{"y.tvn", ""}, SourceCreate{"x.tvn", ""}};
  Completion b = a;
  // This is the sorted order already: a.tvn 3:3, then b.tvn 2:3, 2:4 and 5:6. The two at start 2
  // differ just in their end, so the end has to be part of the key.
  b.Edits = {a.Edits[1], a.Edits[3], a.Edits[2], a.Edits[0]};
  b.Creates = {a.Creates[1], a.Creates[0]};
  EXPECT_EQ(OutputDigest(a), OutputDigest(b));
  // Order matters when the sort keys tie: a stable sort keeps it.
  Completion c = a;
  // Path, start and end are equal and just the replacements differ, so swapping the two must show
  // in the digest.
  c.Edits = {SourceEdit{"a.tvn", 1, 2, "", "p"}, SourceEdit{"a.tvn", 1, 2, "", "q"}};
  Completion d = c;
  std::swap(d.Edits[0], d.Edits[1]);
  EXPECT_NE(OutputDigest(c), OutputDigest(d));
}

TEST(DigestTest, AbsentAndEmptyConstraintsDigestApart) {
  Request absent = handRequest();
  Request empty = handRequest();
  empty.Constraints = std::vector<std::string>{};
  // Both results are checked here because the next line dereferences them.
  ASSERT_TRUE(InputDigest(absent) && InputDigest(empty));
  EXPECT_NE(*InputDigest(absent), *InputDigest(empty));
}

TEST(DigestTest, MarshalWritesEveryKeyAndEmptyArrays) {
  Completion c;
  c.RequestID = "r";
  // Marshalling does not validate: unset provider, model and digests are written as empty strings,
  // and no key is dropped.
  EXPECT_EQ(MarshalJSON(c),
            R"({"request-id":"r","provider":"","model":"","input-digest":"","output-digest":"",)"
            R"("finish-reason":"","summary":"","edits":[],"creates":[],"deletes":[]})");
}

TEST(DigestTest, InputDigestRefusesAnInvalidRequest) {
  Request r = handRequest();
  // The request is otherwise valid, so the error is the one from request validation, passed on
  // without a prefix.
  r.Profile.clear();
  EXPECT_EQ(InputDigest(r).error().text(), "request profile must contain 1 through 128 bytes");
}

}  // namespace
}  // namespace tavrine::llm
