/*
 * Checks a request on its own, then a completion against it, and returns the first failure met. A
 * copy of the request has its files sorted by path, and an index of pointers into that copy serves
 * the selection, edit, create and delete checks. Edits are measured against the request's file
 * contents, so their offsets do not shift as other edits are counted. Running byte totals then
 * bound the source the completion would give, without building it. Later steps index and subtract
 * on the strength of earlier checks, so the order matters.
 */
#include "llm/validate.h"

#include <algorithm>
#include <fmt/format.h>

#include "llm/digest.h"
#include "support/quote.h"
#include "support/utf8.h"

namespace tavrine::llm {

namespace {

// The limits for the id and the profile are also spelled out in their failure messages, so
// changing either constant means changing that text too.
constexpr size_t kMaxID = 256;
constexpr size_t kMaxInstruction = 262144;
constexpr size_t kMaxProfile = 128;
// Bounds the request and also the file count left after creates and deletes, as kMaxSource does
// for the bytes.
constexpr size_t kMaxFiles = 256;
constexpr int64_t kMaxSource = 8388608;
constexpr size_t kMaxOperations = 1024;
// One budget shared by edit replacements and created contents: 3000000 bytes of replacements leave
// 1194304 for new files.
constexpr int64_t kMaxReplacement = 4194304;

bool normalizedPath(std::string_view path) {
  const WorkspacePath p = workspacePath(path);
  return p.acceptable && p.cleaned == path;
}

// The offset must already lie within 0 through the size. UTF-8 continuation bytes have the top
// bits 10, so in "é" (C3 A9) offset 1 is refused while 0 and 2 pass. The end is accepted before
// indexing, since no byte stands there.
bool isBoundary(std::string_view content, int64_t offset) {
  if (offset == 0 || offset == static_cast<int64_t>(content.size())) return true;
  return (static_cast<unsigned char>(content[static_cast<size_t>(offset)]) & 0xC0) != 0x80;
}

// An empty path means that nothing is selected, and then the range and expected text must be empty
// as well. Otherwise the file must be in the index, so this runs after the index is filled.
Result<void> validateSelection(const Request& r, const ValidatedRequest& v) {
  const Selection& s = r.Selection;
  if (s.Path.empty()) {
    if (s.Start != 0 || s.End != 0 || !s.Expected.empty())
      return fail("empty selection path requires an empty zero range");
    return {};
  }
  const auto file = v.files.find(s.Path);
  if (!normalizedPath(s.Path) || file == v.files.end())
    return fail(fmt::format("selection has invalid or unavailable path {}", quote(s.Path)));
  if (auto range = validateRange(file->second->Content, s.Start, s.End, s.Expected); !range)
    return std::unexpected(wrap("selection", range.error()));
  return {};
}

// Edits of one file overlap when, sorted by start and end, one starts
// before its predecessor ends or two start at the same offset.
bool editsOverlap(std::vector<const SourceEdit*> edits) {
  // The vector is a copy, so sorting leaves the caller's list in its order.
  std::stable_sort(edits.begin(), edits.end(), [](const SourceEdit* a, const SourceEdit* b) {
    if (a->Start != b->Start) return a->Start < b->Start;
    return a->End < b->End;
  });
  // Comparing neighbours is enough: while no overlap is found, the ends never decrease. Ranges 3:5
  // and 5:8 may touch, and an insertion at 5:5 may follow 3:5, but 5:5 with 5:8 is refused because
  // both start at 5.
  for (size_t i = 1; i < edits.size(); ++i)
    if (edits[i]->Start < edits[i - 1]->End || edits[i]->Start == edits[i - 1]->Start) return true;
  return false;
}

}  // namespace

Result<void> validateRange(std::string_view content, int64_t start, int64_t end,
                           std::string_view expected) {
  const auto length = static_cast<int64_t>(content.size());
  // Must come first, because the boundary test indexes the content and substr throws for a start
  // past the end. An empty range passes, even at the very end, and serves as an insertion point.
  if (start < 0 || start > end || end > length)
    return fail(fmt::format("range {}:{} is outside a {}-byte source", start, end, length));
  if (!isBoundary(content, start) || !isBoundary(content, end))
    return fail(fmt::format("range {}:{} does not use UTF-8 code point boundaries", start, end));
  if (content.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)) != expected)
    return fail("expected text does not match the source range");
  return {};
}

// Works on a sorted copy and leaves the argument as it was. The file indexes in its messages
// therefore count in sorted order, not in the order the caller gave.
Result<ValidatedRequest> validateRequest(const Request& r) {
  if (r.ID.empty() || r.ID.size() > kMaxID) return fail("request id must contain 1 through 256 bytes");
  if (r.Instruction.empty() || r.Instruction.size() > kMaxInstruction)
    return fail(fmt::format("request instruction must contain 1 through {} bytes", kMaxInstruction));
  if (r.Profile.empty() || r.Profile.size() > kMaxProfile)
    return fail("request profile must contain 1 through 128 bytes");
  if (r.Files.empty() || r.Files.size() > kMaxFiles)
    return fail(fmt::format("request must contain 1 through {} files", kMaxFiles));

  ValidatedRequest v;
  v.normalized = r;
  std::vector<SourceFile>& files = v.normalized.Files;
  std::stable_sort(files.begin(), files.end(),
                   [](const SourceFile& a, const SourceFile& b) { return a.Path < b.Path; });
  int64_t total = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const SourceFile& f = files[i];
    if (!normalizedPath(f.Path))
      return fail(fmt::format("source file {} has invalid normalized path {}", i, quote(f.Path)));
    if (v.files.contains(f.Path)) return fail(fmt::format("duplicate source file {}", f.Path));
    if (!utf8::isValid(f.Content)) return fail(fmt::format("source file {} is not valid UTF-8", f.Path));
    if (f.Digest != SourceDigest(f.Content))
      return fail(fmt::format("source file {} digest does not match its content", f.Path));
    // The total is tested after each file, so the limit is reported at the first file that crosses
    // it.
    total += static_cast<int64_t>(f.Content.size());
    if (total > kMaxSource) return fail(fmt::format("request source exceeds {} bytes", kMaxSource));
    // The pointer stays good because the vector is neither resized nor reordered after the sort.
    v.files.emplace(f.Path, &f);
  }
  const Request& n = v.normalized;
  if (!normalizedPath(n.Entry))
    return fail(fmt::format("request has invalid normalized entry path {}", quote(n.Entry)));
  if (!v.files.contains(n.Entry))
    return fail(fmt::format("request entry is absent from source files: {}", n.Entry));
  if (auto s = validateSelection(n, v); !s) return std::unexpected(std::move(s.error()));
  // Moving the result keeps the vector's elements where they are, so the index still points at
  // them. A copy of a ValidatedRequest would have an index pointing into the original's files.
  return v;
}

// Validates the request again even when it came from DecodeRequest, so callers may pass one built
// by hand. A fault in the request is reported before any in the completion.
Result<void> Validate(const Request& request, const Completion& c) {
  auto checked = validateRequest(request);
  if (!checked) return std::unexpected(std::move(checked.error()));
  const ValidatedRequest& v = *checked;
  // Taken over the sorted copy, so the order in which the request listed its files does not affect
  // the digest.
  const std::string inputDigest = SourceDigest(canonicalRequest(v.normalized));

  if (c.RequestID != v.normalized.ID)
    return fail(fmt::format("completion request-id {} does not match {}", quote(c.RequestID),
                            quote(v.normalized.ID)));
  if (c.Provider.empty() || c.Model.empty() || c.FinishReason.empty())
    return fail("completion provider, model, and finish-reason must be nonempty");
  if (c.InputDigest != inputDigest) return fail("completion input-digest does not match the request");
  const size_t operations = c.Edits.size() + c.Creates.size() + c.Deletes.size();
  if (operations > kMaxOperations)
    return fail(fmt::format("completion has {} source operations; limit is {}", operations, kMaxOperations));

  // Lets the create and delete loops find a path that already has an operation. The words are
  // string literals, so the views outlive the map.
  std::map<std::string, std::string_view, std::less<>> recorded;  // path to operation word
  std::map<std::string_view, std::vector<const SourceEdit*>> editsByPath;
  int64_t budget = 0;
  int64_t editGrowth = 0;
  for (size_t i = 0; i < c.Edits.size(); ++i) {
    const SourceEdit& e = c.Edits[i];
    if (!normalizedPath(e.Path))
      return fail(fmt::format("edit {} has invalid normalized path {}", i, quote(e.Path)));
    const auto file = v.files.find(e.Path);
    if (file == v.files.end())
      return fail(fmt::format("edit {} refers to file outside the request snapshot: {}", i, e.Path));
    // A file may have several edits, so a repeated path is no fault here; whether they clash is
    // settled after the loops.
    recorded.insert_or_assign(e.Path, "edit");
    if (auto range = validateRange(file->second->Content, e.Start, e.End, e.Expected); !range)
      return std::unexpected(wrap(fmt::format("edit {}", i), range.error()));
    if (e.Replacement == e.Expected) return fail(fmt::format("edit {} does not change source", i));
    budget += static_cast<int64_t>(e.Replacement.size());
    if (budget > kMaxReplacement)
      return fail(fmt::format("completion replacement text exceeds {} bytes", kMaxReplacement));
    // Net change in size: replacing range 10:13 with 10 bytes adds 7, and deleting those 3 bytes
    // without a replacement adds -3.
    editGrowth += static_cast<int64_t>(e.Replacement.size()) - (e.End - e.Start);
    editsByPath[file->first].push_back(&e);
  }
  int64_t createdBytes = 0;
  for (size_t j = 0; j < c.Creates.size(); ++j) {
    const SourceCreate& e = c.Creates[j];
    if (!normalizedPath(e.Path))
      return fail(fmt::format("create {} has invalid normalized path {}", j, quote(e.Path)));
    if (v.files.contains(e.Path))
      return fail(fmt::format("create {} refers to an existing file: {}", j, e.Path));
    // Edited paths are in the request and were refused just above, so a hit here means that two
    // creates name the same path.
    if (recorded.contains(e.Path)) return fail(fmt::format("file {} has duplicate source operations", e.Path));
    if (!utf8::isValid(e.Content)) return fail(fmt::format("created file {} is not valid UTF-8", e.Path));
    recorded.emplace(e.Path, "created");
    budget += static_cast<int64_t>(e.Content.size());
    if (budget > kMaxReplacement)
      return fail(fmt::format("completion replacement text exceeds {} bytes", kMaxReplacement));
    createdBytes += static_cast<int64_t>(e.Content.size());
  }
  int64_t deletedBytes = 0;
  for (size_t k = 0; k < c.Deletes.size(); ++k) {
    const SourceDelete& e = c.Deletes[k];
    if (!normalizedPath(e.Path))
      return fail(fmt::format("delete {} has invalid normalized path {}", k, quote(e.Path)));
    const auto file = v.files.find(e.Path);
    if (file == v.files.end())
      return fail(fmt::format("delete {} refers to file outside the request snapshot: {}", k, e.Path));
    if (e.Path == v.normalized.Entry)
      return fail(fmt::format("delete {} cannot remove the request entry file: {}", k, e.Path));
    // Catches a delete of an edited file and a second delete of the same file. The size sums below
    // rely on both: no file's bytes are subtracted twice, and no edit growth is counted for a
    // deleted file.
    if (const auto word = recorded.find(e.Path); word != recorded.end())
      return fail(fmt::format("file {} cannot be both {} and deleted", e.Path, word->second));
    // The file's own digest was matched to its content by validateRequest, so comparing digests is
    // enough to tie the delete to that content.
    if (e.ExpectedDigest != file->second->Digest)
      return fail(fmt::format("delete {} expected digest does not match {}", k, e.Path));
    recorded.emplace(e.Path, "deleted");
    deletedBytes += static_cast<int64_t>(file->second->Content.size());
  }

  // The unsigned subtraction cannot wrap, since deletes name distinct request files and never the
  // entry. With 256 files, one create needs at least one delete to stay within the limit.
  const size_t candidates = v.files.size() + c.Creates.size() - c.Deletes.size();
  if (candidates > kMaxFiles) return fail(fmt::format("completion candidate exceeds {} files", kMaxFiles));
  int64_t requestBytes = 0;
  for (const SourceFile& f : v.normalized.Files) requestBytes += static_cast<int64_t>(f.Content.size());
  // For example, 1000 request bytes with 200 deleted, edits growing by 50 and 300 created give
  // 1150.
  if (requestBytes - deletedBytes + editGrowth + createdBytes > kMaxSource)
    return fail(fmt::format("completion candidate source exceeds {} bytes", kMaxSource));

  // Runs once every range is known to be valid, which the neighbour comparison in editsOverlap
  // needs.
  for (const auto& [path, edits] : editsByPath)
    if (editsOverlap(edits)) return fail(fmt::format("edits for {} overlap", path));

  if (c.OutputDigest != OutputDigest(c)) return fail("completion output-digest does not match its contents");
  return {};
}

Result<Request> DecodeRequest(std::string_view text) {
  Request request;
  if (auto r = jsonvalue::DecodeStrict(text, request); !r)
    return std::unexpected(wrap("invalid LLM request", r.error()));
  auto checked = validateRequest(request);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Hands back the sorted copy, not the request as decoded; the path index is dropped with the
  // rest.
  return std::move(checked->normalized);
}

Result<Completion> DecodeCompletion(std::string_view text, jsonvalue::DecodeOptions options) {
  Completion completion;
  if (auto r = jsonvalue::DecodeStrict(text, completion, options); !r)
    return std::unexpected(wrap("invalid LLM completion", r.error()));
  return completion;
}

Result<void> ValidateJSON(std::string_view requestText, std::string_view completionText) {
  auto request = DecodeRequest(requestText);
  if (!request) return std::unexpected(std::move(request.error()));
  auto completion = DecodeCompletion(completionText);
  if (!completion) return std::unexpected(std::move(completion.error()));
  return Validate(*request, *completion);
}

}  // namespace tavrine::llm
