/*
 * Turns the corpus records into JSON and verifies that a corpus agrees with itself. Encoding
 * starts at the Corpus and reaches the nested records through the field list given for each type.
 * The check cuts a document's Content into lines and rebuilds its chunks from them, so chunk line
 * numbers must be counted the way ContentLines splits. Encoding does not run the check: a caller
 * that needs both must call both.
 */
#include "knowledge/records.h"

#include <set>

#include <fmt/format.h>

#include "support/sha256.h"

namespace tavrine::knowledge {

// The order of the add calls is the order of the members in the output, so moving one changes the
// encoded bytes though the data is the same.
void describeJson(jsonvalue::Fields& f, Chunk& r) {
  f.add("StableKey", r.StableKey)
      .add("Heading", r.Heading)
      .add("Content", r.Content)
      .add("Ordinal", r.Ordinal)
      .add("StartLine", r.StartLine)
      .add("EndLine", r.EndLine)
      .add("TokenCount", r.TokenCount);
}
void describeJson(jsonvalue::Fields& f, Document& r) {
  f.add("Slug", r.Slug)
      .add("Title", r.Title)
      .add("Kind", r.Kind)
      .add("Version", r.Version)
      .add("Authority", r.Authority)
      .add("Lifecycle", r.Lifecycle)
      .add("SourcePath", r.SourcePath)
      .add("Digest", r.Digest)
      .add("Content", r.Content)
      .add("Chunks", r.Chunks);
}
void describeJson(jsonvalue::Fields& f, Symbol& r) {
  f.add("Version", r.Version)
      .add("Name", r.Name)
      .add("Kind", r.Kind)
      .add("Signature", r.Signature)
      .add("Summary", r.Summary)
      .add("Lifecycle", r.Lifecycle)
      .add("SourcePath", r.SourcePath)
      .add("SourceLine", r.SourceLine);
}
void describeJson(jsonvalue::Fields& f, Diagnostic& r) {
  f.add("Code", r.Code)
      .add("Phase", r.Phase)
      .add("Summary", r.Summary)
      .add("Explanation", r.Explanation)
      .add("Version", r.Version)
      .add("Lifecycle", r.Lifecycle)
      .add("SourcePath", r.SourcePath)
      .add("SourceLine", r.SourceLine)
      .add("Messages", r.Messages);
}
void describeJson(jsonvalue::Fields& f, Example& r) {
  f.add("Slug", r.Slug)
      .add("Title", r.Title)
      .add("Version", r.Version)
      .add("SourcePath", r.SourcePath)
      .add("EntryPath", r.EntryPath)
      .add("Summary", r.Summary)
      .add("VerificationKind", r.VerificationKind)
      .add("Concepts", r.Concepts)
      .add("Verified", r.Verified)
      .add("Error", r.Error);
}
void describeJson(jsonvalue::Fields& f, Corpus& r) {
  f.add("Revision", r.Revision)
      .add("CompilerVersion", r.CompilerVersion)
      .add("BytecodeVersion", r.BytecodeVersion)
      .add("StandardLibraryDigest", r.StandardLibraryDigest)
      .add("Documents", r.Documents)
      .add("Symbols", r.Symbols)
      .add("Diagnostics", r.Diagnostics)
      .add("Examples", r.Examples);
}

Result<std::string> EncodeCorpus(const Corpus& c) {
  json::Writer w(json::WriterOptions{.indent = false});
  jsonvalue::Encode(w, c);
  return w.finish();
}

// The views point into text, which must outlive them. "a\n\nb\n" gives "a", "" and "b"; an empty
// text gives no lines, a lone line feed one empty line.
std::vector<std::string_view> ContentLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
  return lines;
}

Result<void> CheckCorpus(const Corpus& corpus) {
  // Shared by all documents, so a key repeated in another document is refused too.
  std::set<std::string_view> keys;
  for (const Document& d : corpus.Documents) {
    if (sha256::hex(d.Content) != d.Digest) return fail(fmt::format("document {}: digest does not match its content", d.Slug));
    const auto lines = ContentLines(d.Content);
    int64_t previousEnd = 0;
    for (const Chunk& c : d.Chunks) {
      // Must come before the lines are read, as it keeps the index i - 1 below in range. A
      // document without lines can hold no chunk.
      if (c.StartLine < 1 || c.EndLine < c.StartLine || c.EndLine > static_cast<int64_t>(lines.size()) ||
          c.StartLine <= previousEnd)
        return fail(fmt::format("document {}: chunk {} has lines {}..{} outside its document", d.Slug, c.StableKey,
                                c.StartLine, c.EndLine));
      // Line feeds go between lines, not after the last: lines "b" and "c" need the Content
      // "b\nc", and "b\nc\n" is refused.
      std::string joined;
      for (int64_t i = c.StartLine; i <= c.EndLine; ++i) {
        if (i > c.StartLine) joined += '\n';
        joined += lines[static_cast<size_t>(i - 1)];
      }
      if (joined != c.Content)
        return fail(fmt::format("document {}: chunk {} differs from its lines", d.Slug, c.StableKey));
      if (!keys.insert(c.StableKey).second) return fail(fmt::format("chunk key {} is not unique", c.StableKey));
      previousEnd = c.EndLine;
    }
  }
  return {};
}

}  // namespace tavrine::knowledge
