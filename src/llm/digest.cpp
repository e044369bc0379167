/*
 * Writes requests and completions as one canonical JSON text and hashes it with SHA-256.
 * InputDigest hashes the normalized request that validateRequest returns, and OutputDigest hashes
 * a copy whose operations it has sorted. A change to the writer's options or to the record
 * descriptions therefore changes the digests.
 */
#include "llm/digest.h"

#include <algorithm>

#include "jsonvalue/record.h"
#include "llm/validate.h"
#include "support/json_writer.h"
#include "support/sha256.h"

namespace tavrine::llm {

namespace {

// Both options shape the hashed bytes, so they are part of the digest's definition.
json::Writer canonicalWriter() {
  return json::Writer(json::WriterOptions{.indent = false, .escapeHtml = true});
}

// Nothing here writes a Float, so the writer cannot fail.
std::string finished(json::Writer& w) {
  auto text = w.finish();
  return text ? std::move(*text) : std::string();
}

}  // namespace

std::string SourceDigest(std::string_view text) { return sha256::hex(text); }

// Both texts are the records' own descriptions written out, the same ones
// that decode them.
std::string canonicalRequest(const Request& r) {
  json::Writer w = canonicalWriter();
  jsonvalue::Encode(w, r);
  return finished(w);
}

std::string MarshalJSON(const Completion& c) {
  json::Writer w = canonicalWriter();
  jsonvalue::Encode(w, c);
  return finished(w);
}

Result<std::string> InputDigest(const Request& request) {
  auto checked = validateRequest(request);
  if (!checked) return std::unexpected(std::move(checked.error()));
  return SourceDigest(canonicalRequest(checked->normalized));
}

std::string OutputDigest(const Completion& completion) {
  Completion copy = completion;
  // A digest cannot cover its own value; clearing it gives the same result before and after the
  // field is filled in.
  copy.OutputDigest.clear();
  // Edits equal in all three keep their given order, which then still affects the digest.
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
