/*
 * Decodes a bounded JSON file into a typed target through one template, decodeFile, which reads,
 * parses, decodes and then refuses trailing content. readModels and readCredentialMetadata wrap it
 * and differ in what a missing file means: an error for the models, an empty table for the
 * credentials. The describeJson overloads map keys to members, and the RawCredential codec reduces
 * a JSON value to a presence flag and its canonical text.
 */
#include "pibridge/pi_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "jsonvalue/lazy.h"
#include "pibridge/canonical_json.h"
#include "pibridge/pibridge.h"
#include "support/files.h"
#include "support/unicode.h"

namespace tavrine::jsonvalue {

// Any value but null counts as present, even false, 0 or an empty string. The canonical text is
// set for null too, so callers must test `present` and not the text.
Result<void> JsonCodec<pibridge::RawCredential>::decode(JsonNode n, pibridge::RawCredential& out, DecodeContext&) {
  out.present = n.kind() != JsonKind::Null;
  out.canonical = pibridge::canonicalJSON(n);
  return {};
}

}  // namespace tavrine::jsonvalue

namespace tavrine::pibridge {

namespace {

// The strict parser names an out-of-range number by its digits; in these
// files the digits may be part of a credential, so such a fault is told
// by its position instead (which the lazy parser reports).
Error withoutContent(std::string_view text, Error e) {
  // The match is on the parser's wording: if those messages change, these prefixes must change
  // with them, or the digits pass through in the error.
  if (e.message.starts_with("JSON Int is out of range") || e.message.starts_with("JSON Float is out of range")) {
    auto positioned = jsonvalue::ParseLazy(text);
    if (!positioned) return std::move(positioned.error());
    return Error("invalid JSON: number is out of range");
  }
  return e;
}

}  // namespace

void describeJson(jsonvalue::Fields& f, PiModel& m) {
  f.add("id", m.id)
      .add("name", m.name)
      .add("api", m.api)
      .add("reasoning", m.reasoning)
      .add("contextWindow", m.contextWindow)
      .add("maxTokens", m.maxTokens);
}

void describeJson(jsonvalue::Fields& f, PiProvider& p) {
  f.add("baseUrl", p.baseUrl).add("api", p.api).add("models", p.models).add("apiKey", p.apiKey);
}

void describeJson(jsonvalue::Fields& f, PiModels& m) { f.add("providers", m.providers); }

template <class T>
Result<bool> decodeFile(const std::string& path, T& target) {
  struct stat st {};
  // Only ENOENT means "no such file". After any other stat failure the code goes on to the read,
  // whose own error is returned.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return false;
  auto text = files::readRegularFile(path, kMaxFileBytes);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = jsonvalue::ParseTree(*text);
  if (!parsed) return std::unexpected(withoutContent(*text, std::move(parsed.error())));
  jsonvalue::DecodeContext ctx(jsonvalue::DecodeOptions{.allowUnknownFields = true});
  if (auto r = jsonvalue::decodeNode(parsed->tree.root(), target, ctx); !r)
    return std::unexpected(std::move(r.error()));
  // Checked after decoding, so a decode fault is reported first and `target` is already filled
  // when this error returns.
  if (parsed->trailing) return std::unexpected(std::move(*parsed->trailing));
  return true;
}

// The template's body is visible only here, so other source files link against these
// instantiations; a new target type needs its own line.
template Result<bool> decodeFile(const std::string&, PiModels&);
template Result<bool> decodeFile(const std::string&, PiAuth&);
template Result<bool> decodeFile(const std::string&, Config&);

Result<PiModels> readModels(const std::string& path) {
  PiModels models;
  auto found = decodeFile(path, models);
  if (!found) return std::unexpected(wrap("read Pi models", found.error()));
  if (!*found) return std::unexpected(wrap("read Pi models", files::osError("open", path, ENOENT)));
  if (!models.providers) return fail("Pi models file has no providers");
  return models;
}

Result<std::map<std::string, bool>> readCredentialMetadata(const std::string& path) {
  std::map<std::string, bool> out;
  if (unicode::trimSpace(path).empty()) return out;
  PiAuth auth;
  auto found = decodeFile(path, auth);
  if (!found) return std::unexpected(wrap("read Pi credential metadata", found.error()));
  // A missing file needs no test of its own: `auth` is then still empty and the loop adds nothing.
  for (const auto& [provider, credential] : auth) out.emplace(provider, credential.present);
  return out;
}

}  // namespace tavrine::pibridge
