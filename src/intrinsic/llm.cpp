// The LLM natives: the digest of a source text, and the offline application
// of a model's completion to a request.
#include <array>

#include "intrinsic/native.h"
#include "llm/apply.h"
#include "llm/digest.h"
#include "llm/records.h"
#include "support/json_writer.h"

namespace tavrine::intrinsic {

namespace {

NativeResult digest(Args a) {
  auto content = stringArg(argAt(a, 0));
  if (!content) return fail("llm.digest expects one String");
  return value::makeString(llm::SourceDigest(*content));
}

// {"ok", "files", "error"}, all three always present, as compact JSON with
// HTML-safe escaping.
std::string applyResponse(bool ok, const std::vector<llm::SourceFile>& files, std::string_view error) {
  json::Writer w(json::WriterOptions{.indent = false, .escapeHtml = true});
  w.beginObject();
  w.key("ok");
  w.boolean(ok);
  w.key("files");
  w.beginArray();
  for (const llm::SourceFile& f : files) {
    w.beginObject();
    w.key("path");
    w.string(f.Path);
    w.key("digest");
    w.string(f.Digest);
    w.key("content");
    w.string(f.Content);
    w.endObject();
  }
  w.endArray();
  w.key("error");
  w.string(error);
  w.endObject();
  // Nothing here is a Float, so the writer cannot fail.
  return w.finish().value_or(std::string());
}

NativeResult applyJson(Args a) {
  auto request = stringArg(argAt(a, 0));
  auto completion = stringArg(argAt(a, 1));
  if (!request || !completion) return fail("llm.apply-json expects request and completion Strings");
  // A malformed request or completion is reported inside the answer.
  auto files = llm::CandidateFiles(*request, *completion);
  if (!files) return value::makeString(applyResponse(false, {}, files.error().text()));
  return value::makeString(applyResponse(true, *files, ""));
}

const std::array<NativeFunction, 2> kLlm{{{"digest", digest}, {"apply-json", applyJson}}};

}  // namespace

std::span<const NativeFunction> llmFunctions() { return kLlm; }

}  // namespace tavrine::intrinsic
