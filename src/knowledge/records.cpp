#include "knowledge/records.h"

#include <set>

#include <fmt/format.h>

#include "support/sha256.h"

namespace tavrine::knowledge {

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

namespace {

void text(json::Writer& w, std::string_view key, std::string_view value) {
  w.key(key);
  w.string(value);
}
void number(json::Writer& w, std::string_view key, int64_t value) {
  w.key(key);
  w.integer(value);
}
void texts(json::Writer& w, std::string_view key, const std::vector<std::string>& values) {
  w.key(key);
  w.beginArray();
  for (const auto& v : values) w.string(v);
  w.endArray();
}

}  // namespace

Result<std::string> EncodeCorpus(const Corpus& c) {
  json::Writer w(json::WriterOptions{.indent = false});
  w.beginObject();
  text(w, "Revision", c.Revision);
  text(w, "CompilerVersion", c.CompilerVersion);
  text(w, "BytecodeVersion", c.BytecodeVersion);
  text(w, "StandardLibraryDigest", c.StandardLibraryDigest);
  w.key("Documents");
  w.beginArray();
  for (const Document& d : c.Documents) {
    w.beginObject();
    text(w, "Slug", d.Slug);
    text(w, "Title", d.Title);
    text(w, "Kind", d.Kind);
    text(w, "Version", d.Version);
    text(w, "Authority", d.Authority);
    text(w, "Lifecycle", d.Lifecycle);
    text(w, "SourcePath", d.SourcePath);
    text(w, "Digest", d.Digest);
    text(w, "Content", d.Content);
    w.key("Chunks");
    w.beginArray();
    for (const Chunk& k : d.Chunks) {
      w.beginObject();
      text(w, "StableKey", k.StableKey);
      text(w, "Heading", k.Heading);
      text(w, "Content", k.Content);
      number(w, "Ordinal", k.Ordinal);
      number(w, "StartLine", k.StartLine);
      number(w, "EndLine", k.EndLine);
      number(w, "TokenCount", k.TokenCount);
      w.endObject();
    }
    w.endArray();
    w.endObject();
  }
  w.endArray();
  w.key("Symbols");
  w.beginArray();
  for (const Symbol& s : c.Symbols) {
    w.beginObject();
    text(w, "Version", s.Version);
    text(w, "Name", s.Name);
    text(w, "Kind", s.Kind);
    text(w, "Signature", s.Signature);
    text(w, "Summary", s.Summary);
    text(w, "Lifecycle", s.Lifecycle);
    text(w, "SourcePath", s.SourcePath);
    number(w, "SourceLine", s.SourceLine);
    w.endObject();
  }
  w.endArray();
  w.key("Diagnostics");
  w.beginArray();
  for (const Diagnostic& d : c.Diagnostics) {
    w.beginObject();
    text(w, "Code", d.Code);
    text(w, "Phase", d.Phase);
    text(w, "Summary", d.Summary);
    text(w, "Explanation", d.Explanation);
    text(w, "Version", d.Version);
    text(w, "Lifecycle", d.Lifecycle);
    text(w, "SourcePath", d.SourcePath);
    number(w, "SourceLine", d.SourceLine);
    texts(w, "Messages", d.Messages);
    w.endObject();
  }
  w.endArray();
  w.key("Examples");
  w.beginArray();
  for (const Example& e : c.Examples) {
    w.beginObject();
    text(w, "Slug", e.Slug);
    text(w, "Title", e.Title);
    text(w, "Version", e.Version);
    text(w, "SourcePath", e.SourcePath);
    text(w, "EntryPath", e.EntryPath);
    text(w, "Summary", e.Summary);
    text(w, "VerificationKind", e.VerificationKind);
    if (e.Concepts) {
      texts(w, "Concepts", *e.Concepts);
    } else {
      w.key("Concepts");
      w.null();
    }
    w.key("Verified");
    w.boolean(e.Verified);
    text(w, "Error", e.Error);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return w.finish();
}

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
  std::set<std::string_view> keys;
  for (const Document& d : corpus.Documents) {
    if (sha256::hex(d.Content) != d.Digest) return fail(fmt::format("document {}: digest does not match its content", d.Slug));
    const auto lines = ContentLines(d.Content);
    int64_t previousEnd = 0;
    for (const Chunk& c : d.Chunks) {
      if (c.StartLine < 1 || c.EndLine < c.StartLine || c.EndLine > static_cast<int64_t>(lines.size()) ||
          c.StartLine <= previousEnd)
        return fail(fmt::format("document {}: chunk {} has lines {}..{} outside its document", d.Slug, c.StableKey,
                                c.StartLine, c.EndLine));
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
