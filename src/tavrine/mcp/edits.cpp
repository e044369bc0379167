/*
 * Checks and applies byte-range edits to a text held in memory, and describes a change as a pair
 * of digests with a line diff. Nothing here touches the disk: the caller passes texts in and gets
 * a new text, a diff or a JSON record back.
 */
#include "tavrine/mcp/edits.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/utf8.h"

namespace tavrine::mcp {

void describeJson(jsonvalue::Fields& f, SourceEdit& e) {
  f.add("path", e.path).add("start", e.start).add("end", e.end).add("expected", e.expected).add("replacement",
                                                                                                 e.replacement);
}

Result<std::string> applyMCPTextEdits(std::string_view path, std::string_view original, std::vector<SourceEdit> edits,
                                      size_t limit) {
  // The highest start goes first, so a replacement that changes the length moves only bytes
  // already dealt with.
  std::stable_sort(edits.begin(), edits.end(), [](const SourceEdit& a, const SourceEdit& b) { return a.start > b.start; });
  std::string text(original);
  // From the second edit on this is the start of the edit applied before. An edit may touch it but
  // not pass it: after 10..12, the range 5..10 is accepted and 5..11 is refused as overlapping.
  int64_t bound = static_cast<int64_t>(text.size()) + 1;
  for (const SourceEdit& e : edits) {
    const int64_t size = static_cast<int64_t>(text.size());
    if (e.start < 0 || e.end < e.start || e.end > size || e.end > bound)
      return fail(fmt::format("invalid or overlapping edit range in {}", path));
    const size_t start = static_cast<size_t>(e.start), end = static_cast<size_t>(e.end);
    // Lengths are compared first, then bytes, so an edit made against a different text fails
    // instead of replacing the wrong bytes.
    if (e.expected.size() != end - start || text.compare(start, end - start, e.expected) != 0)
      return fail(fmt::format("expected source does not match {} at bytes {}..{}", path, e.start, e.end));
    text.replace(start, end - start, e.replacement);
    bound = e.start;
  }
  // Only the final text is judged, so single edits may pass through a longer or invalid state.
  if (!utf8::isValid(text) || text.size() > limit)
    return fail(fmt::format("edited source {} is oversized or invalid UTF-8", path));
  return text;
}

namespace {

// The views point into `text`, which must outlive them. A final newline yields a last empty line,
// and an empty text yields one empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (;;) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

}  // namespace

std::string mcpSimpleDiff(std::string_view path, std::string_view before, std::string_view after) {
  if (before == after) return "";
  const auto a = splitLines(before), b = splitLines(after);
  size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  // The common tail is cut without crossing the common head. For "a\nb\nc" against "a\nx\nc", p is
  // 1 and both ends are 2, which gives "@@ -2,1 +2,1 @@".
  size_t ea = a.size(), eb = b.size();
  while (ea > p && eb > p && a[ea - 1] == b[eb - 1]) --ea, --eb;
  std::string out = fmt::format("--- a/{}\n+++ b/{}\n@@ -{},{} +{},{} @@\n", path, path, p + 1, ea - p, p + 1, eb - p);
  for (size_t i = p; i < ea; ++i) {
    out += '-';
    out += a[i];
    out += '\n';
  }
  for (size_t i = p; i < eb; ++i) {
    out += '+';
    out += b[i];
    out += '\n';
  }
  return out;
}

Json changeRecord(const std::string& path, std::string_view kind, std::string_view before,
                  const std::optional<std::string>& after) {
  return jsonObject({{"afterDigest", jsonText(after ? mcpDigest(*after) : std::string())},
                     {"beforeDigest", jsonText(mcpDigest(before))},
                     {"diff", jsonText(mcpSimpleDiff(path, before, after.value_or("")))},
                     {"kind", jsonText(std::string(kind))},
                     {"path", jsonText(path)}});
}

}  // namespace tavrine::mcp
