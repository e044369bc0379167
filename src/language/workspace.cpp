// The document-analysis cache of a language server: one analysis per
// project snapshot and document, computed outside the lock, the oldest of
// 64 evicted first.
#include <algorithm>

#include "language/cache.h"
#include "language/service.h"

namespace tavrine::language {

inline constexpr size_t kAnalysisLimit = 64;

std::unique_ptr<Workspace> NewWorkspace() { return std::make_unique<Workspace>(); }

std::shared_ptr<const DocumentAnalysis> Workspace::Analyze(const Files& files, const std::string& entry,
                                                           const std::string& document, bool application,
                                                           const std::vector<std::string>& arguments) {
  std::string key = workspaceAnalysisKey(files, entry, document, application, arguments);
  {
    std::lock_guard guard(lock_);
    auto it = analyses_.find(key);
    if (it != analyses_.end()) return it->second;
  }
  auto analysis = std::make_shared<DocumentAnalysis>();
  analysis->Diagnostics = EditorDiagnostics(files, entry, application, arguments);
  analysis->ModuleIssues = language::ModuleIssues(files, document);
  analysis->SemanticTokens = language::SemanticTokens(files, document);
  analysis->FoldingRanges = language::FoldingRanges(files, document);
  analysis->ModuleLinks = language::ModuleLinks(files, document);
  if (!analysis->Diagnostics.empty() || !analysis->ModuleIssues.empty()) {
    analysis->CallIssues = language::CallIssues(files, document);
    analysis->ImportSuggestions = language::ImportSuggestions(files, document);
  }
  std::shared_ptr<const DocumentAnalysis> stored = analysis;
  std::shared_ptr<const DocumentAnalysis> evicted;
  std::lock_guard guard(lock_);
  auto [it, fresh] = analyses_.insert_or_assign(key, stored);
  if (fresh) {
    order_.push_back(key);
    ++builds_;
  }
  while (order_.size() > kAnalysisLimit) {
    analyses_.erase(order_.front());
    order_.erase(order_.begin());
  }
  return stored;
}

uint64_t Workspace::BuildCount() const {
  std::lock_guard guard(lock_);
  return builds_;
}

}  // namespace tavrine::language
