#include "llm/digest.h"

#include <algorithm>

#include "llm/validate.h"
#include "support/json_writer.h"
#include "support/sha256.h"

namespace tavrine::llm {

namespace {

json::Writer canonicalWriter() {
  return json::Writer(json::WriterOptions{.indent = false, .escapeHtml = true});
}

// Nothing here writes a Float, so the writer cannot fail.
std::string finished(json::Writer& w) {
  auto text = w.finish();
  return text ? std::move(*text) : std::string();
}

void member(json::Writer& w, std::string_view key, std::string_view text) {
  w.key(key);
  w.string(text);
}

void member(json::Writer& w, std::string_view key, int64_t n) {
  w.key(key);
  w.integer(n);
}

}  // namespace

std::string SourceDigest(std::string_view text) { return sha256::hex(text); }

std::string canonicalRequest(const Request& r) {
  json::Writer w = canonicalWriter();
  w.beginObject();
  member(w, "id", r.ID);
  member(w, "instruction", r.Instruction);
  member(w, "profile", r.Profile);
  member(w, "entry", r.Entry);
  w.key("files");
  w.beginArray();
  for (const SourceFile& f : r.Files) {
    w.beginObject();
    member(w, "path", f.Path);
    member(w, "digest", f.Digest);
    member(w, "content", f.Content);
    w.endObject();
  }
  w.endArray();
  w.key("selection");
  w.beginObject();
  member(w, "path", r.Selection.Path);
  member(w, "start", r.Selection.Start);
  member(w, "end", r.Selection.End);
  member(w, "expected", r.Selection.Expected);
  w.endObject();
  w.key("constraints");
  if (!r.Constraints) {
    w.null();
  } else {
    w.beginArray();
    for (const std::string& c : *r.Constraints) w.string(c);
    w.endArray();
  }
  w.endObject();
  return finished(w);
}

std::string MarshalJSON(const Completion& c) {
  json::Writer w = canonicalWriter();
  w.beginObject();
  member(w, "request-id", c.RequestID);
  member(w, "provider", c.Provider);
  member(w, "model", c.Model);
  member(w, "input-digest", c.InputDigest);
  member(w, "output-digest", c.OutputDigest);
  member(w, "finish-reason", c.FinishReason);
  member(w, "summary", c.Summary);
  w.key("edits");
  w.beginArray();
  for (const SourceEdit& e : c.Edits) {
    w.beginObject();
    member(w, "path", e.Path);
    member(w, "start", e.Start);
    member(w, "end", e.End);
    member(w, "expected", e.Expected);
    member(w, "replacement", e.Replacement);
    w.endObject();
  }
  w.endArray();
  w.key("creates");
  w.beginArray();
  for (const SourceCreate& e : c.Creates) {
    w.beginObject();
    member(w, "path", e.Path);
    member(w, "content", e.Content);
    w.endObject();
  }
  w.endArray();
  w.key("deletes");
  w.beginArray();
  for (const SourceDelete& e : c.Deletes) {
    w.beginObject();
    member(w, "path", e.Path);
    member(w, "expected-digest", e.ExpectedDigest);
    w.endObject();
  }
  w.endArray();
  w.endObject();
  return finished(w);
}

Result<std::string> InputDigest(const Request& request) {
  auto checked = validateRequest(request);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return SourceDigest(canonicalRequest(checked->normalized));
}

std::string OutputDigest(const Completion& completion) {
  Completion copy = completion;
  copy.OutputDigest.clear();
  std::stable_sort(copy.Edits.begin(), copy.Edits.end(), [](const SourceEdit& a, const SourceEdit& b) {
    if (a.Path != b.Path) return a.Path < b.Path;
    if (a.Start != b.Start) return a.Start < b.Start;
    return a.End < b.End;
  });
  std::stable_sort(copy.Creates.begin(), copy.Creates.end(),
                   [](const SourceCreate& a, const SourceCreate& b) { return a.Path < b.Path; });
  std::stable_sort(copy.Deletes.begin(), copy.Deletes.end(),
                   [](const SourceDelete& a, const SourceDelete& b) { return a.Path < b.Path; });
  return SourceDigest(MarshalJSON(copy));
}

}  // namespace tavrine::llm
