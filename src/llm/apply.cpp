/*
 * Builds the set of files a completion would lead to, and lists them with new digests. Apply
 * validates, copies the request's files into a map, replaces the edited ranges, then erases the
 * deletes and adds the creates. CandidateFiles decodes both JSON texts, runs Apply on them and
 * returns the first error it meets.
 */
#include "llm/apply.h"

#include <algorithm>

#include "llm/digest.h"
#include "llm/validate.h"

namespace tavrine::llm {

Result<std::map<std::string, std::string>> Apply(const Request& request, const Completion& completion) {
  // Has to come first: the offsets below are cast and passed to replace with no checks of their
  // own.
  if (auto valid = Validate(request, completion); !valid) return std::unexpected(std::move(valid.error()));
  std::map<std::string, std::string> snapshot;
  for (const SourceFile& f : request.Files) snapshot.emplace(f.Path, f.Content);

  std::map<std::string_view, std::vector<const SourceEdit*>> byPath;
  for (const SourceEdit& e : completion.Edits) byPath[e.Path].push_back(&e);
  for (auto& [path, edits] : byPath) {
    // From the end of the file towards its start, so that every edit's
    // offsets still refer to the content as the request holds it.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const SourceEdit* a, const SourceEdit* b) { return a->Start > b->Start; });
    std::string& content = snapshot[std::string(path)];
    // On "abcdef", replacing [4, 5) with "X" gives "abcdXf"; replacing [1, 2) with "YY" then gives
    // "aYYcdXf".
    for (const SourceEdit* e : edits)
      content.replace(static_cast<size_t>(e->Start), static_cast<size_t>(e->End - e->Start), e->Replacement);
  }
  for (const SourceDelete& d : completion.Deletes) snapshot.erase(d.Path);
  for (const SourceCreate& c : completion.Creates) snapshot.insert_or_assign(c.Path, c.Content);
  return snapshot;
}

Result<std::vector<SourceFile>> CandidateFiles(std::string_view requestText, std::string_view completionText) {
  auto request = DecodeRequest(requestText);
  if (!request) return std::unexpected(std::move(request.error()));
  auto completion = DecodeCompletion(completionText);
  if (!completion) return std::unexpected(std::move(completion.error()));
  auto snapshot = Apply(*request, *completion);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  std::vector<SourceFile> files;
  files.reserve(snapshot->size());
  for (auto& [path, content] : *snapshot) {
    // Computed before the next statement moves the content away.
    std::string digest = SourceDigest(content);
    files.push_back(SourceFile{path, std::move(digest), std::move(content)});
  }
  return files;  // the map's order is byte order of paths
}

}  // namespace tavrine::llm
