// The validation steps of requests and completions, each with its message.

#include <gtest/gtest.h>

#include <functional>

#include "llm/fixture.h"
#include "llm/validate.h"

namespace tavrine::llm {
namespace {

using testing::baseCompletion;
using testing::baseRequest;
using testing::file;
using testing::sealed;

// Pins down which requests and completions are accepted and the exact message for each refusal.
// The path and range checks are tested alone first; then parameterised tests take a valid base
// record, apply one change and expect one message, which also fixes the order of the steps where a
// change causes more than one fault. For completions the digests are normally recomputed after the
// change, so that the intended step is the one that fails. The plain tests cover accepted input
// and sizes at the limits.
TEST(WorkspacePathTest, AcceptableModulePaths) {
  // Extra dots in a file name are fine, and "stdx" is not taken for the refused "std" directory,
  // so the match is on the whole first component.
  for (std::string_view ok : {"a.tvn", "dir/a.b.tvn", "stdx/a.tvn", "a/b/c.tvn"})
    EXPECT_TRUE(workspacePath(ok).acceptable) << ok;
  // Refused are paths not in cleaned form, absolute ones, ones that climb out, backslashes, the
  // std directory, and names that do not end in ".tvn". A path that would clean to a good one,
  // such as "a/../b.tvn", is refused and not repaired.
  for (std::string_view bad : {"./a.tvn", "a//b.tvn", "a/", "/a.tvn", "a\\b.tvn", "../a.tvn", "std/x.tvn",
                               "a.txt", "", ".", "..", "a/../b.tvn", "a.tvn/b", "a/./b.tvn", "tvn"})
    EXPECT_FALSE(workspacePath(bad).acceptable) << bad;
  // Cleaning drops the doubled slash, the "." and the trailing slash, and ".." cancels "c", which
  // leaves a/b/d.tvn.
  EXPECT_EQ(workspacePath("a//b/./c/../d.tvn/").cleaned, "a/b/d.tvn");
  // Leading ".." parts of a relative path have nothing to cancel and stay, whereas at the root, as
  // in the next line, they vanish.
  EXPECT_EQ(workspacePath("../../x").cleaned, "../../x");
  EXPECT_EQ(workspacePath("/../x").cleaned, "/x");
}

TEST(ValidateRangeTest, BoundsBoundariesAndText) {
  // The text has 5 bytes: a at 0, b at 1, the two-byte character at 2 and 3, z at 4. Ranges are
  // half open, so 2:4 is the whole character.
  const std::string content = "ab\xc3\xa9z";  // é spans offsets 2 and 3
  EXPECT_TRUE(validateRange(content, 0, 5, content));
  EXPECT_TRUE(validateRange(content, 2, 4, "\xc3\xa9"));
  // An empty range at the very end is valid; it is where text gets appended.
  EXPECT_TRUE(validateRange(content, 5, 5, ""));
  // The expected text does not match here either, yet the boundary fault is reported, so
  // boundaries are checked before the text.
  EXPECT_EQ(validateRange(content, 3, 4, "").error().text(),
            "range 3:4 does not use UTF-8 code point boundaries");
  EXPECT_EQ(validateRange(content, 2, 3, "").error().text(),
            "range 2:3 does not use UTF-8 code point boundaries");
  EXPECT_EQ(validateRange(content, 2, 6, "").error().text(), "range 2:6 is outside a 5-byte source");
  EXPECT_EQ(validateRange(content, -1, 2, "").error().text(), "range -1:2 is outside a 5-byte source");
  // A reversed range counts as outside the source, as a negative start or an end past the last
  // byte does.
  EXPECT_EQ(validateRange(content, 3, 2, "").error().text(), "range 3:2 is outside a 5-byte source");
  EXPECT_EQ(validateRange(content, 0, 1, "b").error().text(), "expected text does not match the source range");
}

// The change works in place on a fresh base request, so cases cannot affect one another.
struct RequestCase {
  std::string name;
  std::function<void(Request&)> change;
  std::string message;
};

class RequestStepTest : public ::testing::TestWithParam<RequestCase> {};

// Where a change breaks more than one rule, the message expected is that of the earliest step, so
// reordering the checks can fail cases here.
TEST_P(RequestStepTest, FirstFaultIsReported) {
  Request r = baseRequest();
  GetParam().change(r);
  auto v = validateRequest(r);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), GetParam().message);
}

std::vector<SourceFile> files(size_t n) {
  std::vector<SourceFile> out;
  // Starting at 1000 keeps the numbers four digits wide, so path order is the same as number order
  // for the sizes used here.
  for (size_t i = 0; i < n; ++i) out.push_back(file("f" + std::to_string(1000 + i) + ".tvn", ""));
  return out;
}

// Sizes are tried one past the limit: 257 for 256, 262145 for 262144, 129 for 128. Replacing the
// file list also removes the entry main.tvn, so NoFiles, TooManyFiles and IndexInSortedOrder show
// that count and paths are checked before the entry.
INSTANTIATE_TEST_SUITE_P(
    Steps, RequestStepTest,
    ::testing::Values(
        RequestCase{"EmptyId", [](Request& r) { r.ID.clear(); }, "request id must contain 1 through 256 bytes"},
        RequestCase{"LongId", [](Request& r) { r.ID.assign(257, 'i'); }, "request id must contain 1 through 256 bytes"},
        RequestCase{"LongInstruction", [](Request& r) { r.Instruction.assign(262145, 'i'); },
                    "request instruction must contain 1 through 262144 bytes"},
        RequestCase{"EmptyProfile", [](Request& r) { r.Profile.clear(); },
                    "request profile must contain 1 through 128 bytes"},
        RequestCase{"LongProfile", [](Request& r) { r.Profile.assign(129, 'p'); },
                    "request profile must contain 1 through 128 bytes"},
        RequestCase{"NoFiles", [](Request& r) { r.Files.clear(); }, "request must contain 1 through 256 files"},
        RequestCase{"TooManyFiles", [](Request& r) { r.Files = files(257); },
                    "request must contain 1 through 256 files"},
        // The index counts in path order: a//x.tvn sorts first.
        RequestCase{"IndexInSortedOrder",
                    [](Request& r) { r.Files = {file("z.tvn", ""), file("a//x.tvn", ""), file("b.tvn", "")}; },
                    "source file 0 has invalid normalized path \"a//x.tvn\""},
        RequestCase{"DuplicatePath", [](Request& r) { r.Files.push_back(file("main.tvn", "other")); },
                    "duplicate source file main.tvn"},
        RequestCase{"InvalidUtf8", [](Request& r) { r.Files[2] = file("extra.tvn", "\xff"); },
                    "source file extra.tvn is not valid UTF-8"},
        RequestCase{"UpperCaseDigest",
                    [](Request& r) {
                      // The letters still name the same hash, but digests are compared as text in
                      // lower case, so this one does not match.
                      for (char& c : r.Files[2].Digest) c = static_cast<char>(std::toupper(c));
                    },
                    "source file extra.tvn digest does not match its content"},
        RequestCase{"SourceTooLarge",
                    [](Request& r) {
                      // The two files hold 4194304 bytes each, together exactly the limit of
                      // 8388608; the small base files take the total over it.
                      r.Files.push_back(file("big1.tvn", std::string(4194304, 'a')));
                      r.Files.push_back(file("big2.tvn", std::string(4194304, 'a')));
                    },
                    "request source exceeds 8388608 bytes"},
        RequestCase{"EntryNotNormalized", [](Request& r) { r.Entry = "./main.tvn"; },
                    "request has invalid normalized entry path \"./main.tvn\""},
        RequestCase{"EntryMissing", [](Request& r) { r.Entry = "other.tvn"; },
                    "request entry is absent from source files: other.tvn"},
        RequestCase{"SelectionPathUnknown", [](Request& r) { r.Selection.Path = "nope.tvn"; },
                    "selection has invalid or unavailable path \"nope.tvn\""},
        RequestCase{"SelectionMidCharacter",
                    [](Request& r) { r.Selection = Selection{"lib/util.tvn", 0, 19, "helper x = x # caf\xc3"}; },
                    "selection: range 0:19 does not use UTF-8 code point boundaries"},
        RequestCase{"SelectionWrongText", [](Request& r) { r.Selection = Selection{"main.tvn", 0, 3, "KEY"}; },
                    "selection: expected text does not match the source range"},
        RequestCase{"EmptySelectionWithRange", [](Request& r) { r.Selection.Start = 1; },
                    "empty selection path requires an empty zero range"},
        RequestCase{"EmptySelectionWithText", [](Request& r) { r.Selection.Expected = "x"; },
                    "empty selection path requires an empty zero range"}),
    [](const auto& info) { return info.param.name; });

TEST(RequestTest, NormalisedCopySortsFilesAndLeavesTheCallersOrder) {
  Request r = baseRequest();
  // The content is 21 bytes long, with the two-byte character at 18 and 19. That is why the
  // selection 0:19 above is refused while 0:21 is accepted.
  r.Selection = Selection{"lib/util.tvn", 0, 21, r.Files[1].Content};  // the whole file
  auto v = validateRequest(r);
  ASSERT_TRUE(v) << v.error().text();
  ASSERT_EQ(v->normalized.Files.size(), 3u);
  EXPECT_EQ(v->normalized.Files[0].Path, "extra.tvn");
  EXPECT_EQ(v->normalized.Files[1].Path, "lib/util.tvn");
  EXPECT_EQ(v->normalized.Files[2].Path, "main.tvn");
  // The sorting happens on the copy in normalized; the request passed in keeps main.tvn first.
  EXPECT_EQ(r.Files[0].Path, "main.tvn");
  // Exactly 256 files are still allowed. The entry has to be set again because main.tvn is not
  // among the generated files, and the request would be refused for that.
  EXPECT_TRUE(validateRequest([] {
    Request many = baseRequest();
    many.Files = files(256);
    many.Entry = many.Files[0].Path;
    return many;
  }()));
}

// reseal is false in the two cases about digests. There sealed() would overwrite the damaged input
// digest or bring the output digest up to date, and no fault would be left.
struct CompletionCase {
  std::string name;
  std::function<void(Completion&)> change;
  std::string message;
  bool reseal = true;  // recompute both digests after the change
};

class CompletionStepTest : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(CompletionStepTest, FirstFaultIsReported) {
  const Request r = baseRequest();
  Completion c = baseCompletion(r);
  GetParam().change(c);
  // The change leaves the stored output digest stale. Without new digests the completion would
  // have a second fault besides the one the case is about.
  if (GetParam().reseal) c = sealed(r, c);
  auto v = Validate(r, c);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), GetParam().message);
}

const std::string kExtraDigest = "f7e8f1e6f0c6f7b4d8bf2a2b8b6c5e7c28bf0fd2ebf6bbc1a1a6b0fe29fb6f10";

// The base completion already has one edit, main.tvn 20:26, in a source of 29 bytes. An edit that
// a case appends is therefore number 1 in the message, while a case that alters or replaces the
// existing one reports edit 0.
INSTANTIATE_TEST_SUITE_P(
    Steps, CompletionStepTest,
    ::testing::Values(
        CompletionCase{"RequestIdMismatch", [](Completion& c) { c.RequestID = "req-2"; },
                       "completion request-id \"req-2\" does not match \"req-1\""},
        CompletionCase{"EmptyModel", [](Completion& c) { c.Model.clear(); },
                       "completion provider, model, and finish-reason must be nonempty"},
        CompletionCase{"EmptyFinishReason", [](Completion& c) { c.FinishReason.clear(); },
                       "completion provider, model, and finish-reason must be nonempty"},
        CompletionCase{"InputDigest", [](Completion& c) { c.InputDigest[0] ^= 1; },
                       "completion input-digest does not match the request", false},
        CompletionCase{"TooManyOperations",
                       [](Completion& c) {
                         // With the edit of the base completion, 1024 creates make 1025
                         // operations: the limit counts edits, creates and deletes together.
                         for (int i = 0; i < 1024; ++i)
                           c.Creates.push_back(SourceCreate{"n" + std::to_string(i) + ".tvn", ""});
                       },
                       "completion has 1025 source operations; limit is 1024"},
        CompletionCase{"EditPathNotNormalized", [](Completion& c) { c.Edits[0].Path = "a/../main.tvn"; },
                       "edit 0 has invalid normalized path \"a/../main.tvn\""},
        CompletionCase{"EditOutsideSnapshot", [](Completion& c) { c.Edits.push_back({"new.tvn", 0, 0, "", "x"}); },
                       "edit 1 refers to file outside the request snapshot: new.tvn"},
        CompletionCase{"EditRangeMidCharacter",
                       [](Completion& c) { c.Edits.push_back({"lib/util.tvn", 19, 21, "\xa9\n", "x"}); },
                       "edit 1: range 19:21 does not use UTF-8 code point boundaries"},
        CompletionCase{"EditRangeOutside", [](Completion& c) { c.Edits[0].End = 99; },
                       "edit 0: range 20:99 is outside a 29-byte source"},
        CompletionCase{"EditTextMismatch", [](Completion& c) { c.Edits[0].Expected = "helpers"; },
                       "edit 0: expected text does not match the source range"},
        CompletionCase{"EditChangesNothing", [](Completion& c) { c.Edits[0].Replacement = "helper"; },
                       "edit 0 does not change source"},
        CompletionCase{"ReplacementBudget",
                       [](Completion& c) { c.Edits[0].Replacement.assign(4194305, 'x'); },
                       "completion replacement text exceeds 4194304 bytes"},
        CompletionCase{"CreateNotNormalized", [](Completion& c) { c.Creates.push_back({"std/x.tvn", ""}); },
                       "create 0 has invalid normalized path \"std/x.tvn\""},
        CompletionCase{"CreateExisting", [](Completion& c) { c.Creates.push_back({"extra.tvn", ""}); },
                       "create 0 refers to an existing file: extra.tvn"},
        CompletionCase{"CreateTwice",
                       [](Completion& c) { c.Creates = {{"n.tvn", "a"}, {"n.tvn", "b"}}; },
                       "file n.tvn has duplicate source operations"},
        CompletionCase{"CreateInvalidUtf8", [](Completion& c) { c.Creates = {{"n.tvn", "\xc3"}}; },
                       "created file n.tvn is not valid UTF-8"},
        CompletionCase{"CreateBudget",
                       [](Completion& c) {
                         // Neither text is over the limit alone: 4194300 + 6 = 4194306 bytes, two
                         // more than 4194304. Edits and creates draw on one budget.
                         c.Edits[0].Replacement.assign(4194300, 'x');
                         c.Creates = {{"n.tvn", "123456"}};
                       },
                       "completion replacement text exceeds 4194304 bytes"},
        CompletionCase{"DeleteNotNormalized", [](Completion& c) { c.Deletes = {{"/extra.tvn", ""}}; },
                       "delete 0 has invalid normalized path \"/extra.tvn\""},
        CompletionCase{"DeleteOutside", [](Completion& c) { c.Deletes = {{"gone.tvn", ""}}; },
                       "delete 0 refers to file outside the request snapshot: gone.tvn"},
        CompletionCase{"DeleteEntry", [](Completion& c) { c.Deletes = {{"main.tvn", ""}}; },
                       "delete 0 cannot remove the request entry file: main.tvn"},
        CompletionCase{"EditAndDelete",
                       [](Completion& c) {
                         // Both operations are valid alone, with matching text and digest; the
                         // fault is that they name the same file.
                         c.Edits = {{"extra.tvn", 0, 1, "x", "y"}};
                         c.Deletes = {{"extra.tvn", SourceDigest("x = 1\n")}};
                       },
                       "file extra.tvn cannot be both edit and deleted"},
        CompletionCase{"DeleteTwice",
                       [](Completion& c) {
                         // Both digests are right, so the repeat itself is the fault. The message
                         // names the kind of the earlier operation and then "deleted", hence the
                         // odd wording.
                         c.Deletes = {{"extra.tvn", SourceDigest("x = 1\n")}, {"extra.tvn", SourceDigest("x = 1\n")}};
                       },
                       "file extra.tvn cannot be both deleted and deleted"},
        CompletionCase{"DeleteDigest", [](Completion& c) { c.Deletes = {{"extra.tvn", kExtraDigest}}; },
                       "delete 0 expected digest does not match extra.tvn"},
        CompletionCase{"TooManyCandidates",
                       [](Completion& c) {
                         // 3 request files and 254 new ones make 257 candidates, while the 255
                         // operations stay well below their own limit.
                         for (int i = 0; i < 254; ++i)
                           c.Creates.push_back(SourceCreate{"n" + std::to_string(i) + ".tvn", ""});
                       },
                       "completion candidate exceeds 256 files"},
        CompletionCase{"InsertionsAtOneOffset",
                       [](Completion& c) {
                         // Neither insertion covers a byte, but the result would depend on which
                         // goes first, so the pair is refused.
                         c.Edits = {{"extra.tvn", 2, 2, "", "a"}, {"extra.tvn", 2, 2, "", "b"}};
                       },
                       "edits for extra.tvn overlap"},
        CompletionCase{"InsertionAtStartOfReplacedRange",
                       [](Completion& c) {
                         // Inserting at offset 0, where the replaced range 0:3 begins, is
                         // ambiguous in the same way. It is listed second here, so list order does
                         // not hide it.
                         c.Edits = {{"extra.tvn", 0, 3, "x =", "y ="}, {"extra.tvn", 0, 0, "", "z"}};
                       },
                       "edits for extra.tvn overlap"},
        CompletionCase{"CrossingRanges",
                       [](Completion& c) {
                         // The ranges 2:5 and 0:3 share the byte at offset 2. The later one is
                         // listed first, so overlap has to be found whatever the order of the
                         // list.
                         c.Edits = {{"extra.tvn", 2, 5, "= 1", "is"}, {"extra.tvn", 0, 3, "x =", "y ="}};
                       },
                       "edits for extra.tvn overlap"},
        CompletionCase{"OutputDigest", [](Completion& c) { c.Summary = "changed after sealing"; },
                       "completion output-digest does not match its contents", false}),
    [](const auto& info) { return info.param.name; });

TEST(CompletionTest, CandidateSourceLimitCountsEditGrowth) {
  // The base files hold 29 + 21 + 6 = 56 bytes, so big.tvn fills the rest of the 8388608. If a
  // file in baseRequest() changes length, the 56 has to follow.
  Request r = baseRequest();
  // The request holds exactly the limit; one more byte from an edit passes it.
  r.Files.push_back(file("big.tvn", std::string(8388608 - 56, 'a')));
  Completion c = baseCompletion(r);
  // "helper" becomes "helpers", one byte more. The request alone is valid, so the limit must be
  // checked again on the files that result.
  c.Edits[0].Replacement = "helpers";
  auto v = Validate(r, sealed(r, c));
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().text(), "completion candidate source exceeds 8388608 bytes");
  // Deleting a file makes room again.
  c.Deletes = {{"extra.tvn", SourceDigest("x = 1\n")}};
  // Removing extra.tvn takes 6 bytes off, which leaves the total 5 below the limit in spite of the
  // longer edit. The digests are sealed again because the deletes changed.
  EXPECT_TRUE(Validate(r, sealed(r, c)));
}

TEST(CompletionTest, ValidCompletions) {
  const Request r = baseRequest();
  EXPECT_TRUE(Validate(r, baseCompletion(r)));
  // Adjacent ranges, a create and a delete together.
  Completion c = baseCompletion(r);
  // The ranges 0:3 and 3:5 meet at offset 3 but share no byte, so they do not overlap. They are
  // listed in reverse, which is allowed.
  c.Edits = {{"extra.tvn", 3, 5, " 1", "2"}, {"extra.tvn", 0, 3, "x =", "y ="}};
  c.Creates = {{"new/n.tvn", "n = 1\n"}};
  // main.tvn still says "use lib/util" after this delete. Validation looks at the operations, not
  // at whether the resulting program resolves.
  c.Deletes = {{"lib/util.tvn", r.Files[1].Digest}};
  c = sealed(r, c);
  auto v = Validate(r, c);
  EXPECT_TRUE(v) << v.error().text();
  // No operations at all.
  Completion none = baseCompletion(r);
  // An empty set of operations is a valid answer; the completion must still be sealed, since the
  // lists are part of the output digest.
  none.Edits.clear();
  EXPECT_TRUE(Validate(r, sealed(r, none)));
}

}  // namespace
}  // namespace tavrine::llm
