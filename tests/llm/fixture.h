// Small valid requests and completions for the tests, and a way to seal a
// completion (fill in both digests) after changing it.
#pragma once

#include <string>

#include "llm/digest.h"
#include "llm/records.h"

namespace tavrine::llm::testing {

inline SourceFile file(std::string path, std::string content) {
  std::string digest = SourceDigest(content);
  return SourceFile{std::move(path), std::move(digest), std::move(content)};
}

// main.tvn is the entry; lib/util.tvn holds a two-byte character.
inline Request baseRequest() {
  Request r;
  r.ID = "req-1";
  r.Instruction = "rename the helper";
  r.Profile = "default";
  r.Entry = "main.tvn";
  r.Files = {file("main.tvn", "use lib/util\nmain = helper 1\n"),
             file("lib/util.tvn", "helper x = x # caf\xc3\xa9\n"), file("extra.tvn", "x = 1\n")};
  r.Constraints = std::vector<std::string>{"keep it short"};
  return r;
}

inline Completion sealed(const Request& request, Completion c) {
  c.InputDigest = *InputDigest(request);
  c.OutputDigest = OutputDigest(c);
  return c;
}

inline Completion baseCompletion(const Request& request) {
  Completion c;
  c.RequestID = request.ID;
  c.Provider = "local";
  c.Model = "m1";
  c.FinishReason = "stop";
  c.Summary = "renamed";
  c.Edits = {SourceEdit{"main.tvn", 20, 26, "helper", "assist"}};
  return sealed(request, std::move(c));
}

}  // namespace tavrine::llm::testing
