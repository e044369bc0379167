// The document-analysis cache of a language server: one analysis per
// project snapshot and document, computed outside the lock, the oldest
// evicted first once there are 64 or their estimated bytes pass the budget.
#include <algorithm>

#include "language/cache.h"
#include "language/service.h"

namespace tavrine::language {

std::unique_ptr<Workspace> NewWorkspace() { return std::make_unique<Workspace>(); }

// Fills the whole analysis and cannot be cancelled.
std::shared_ptr<const DocumentAnalysis> Workspace::Analyze(const Files& files, const std::string& entry,
                                                           const std::string& document, bool application,
                                                           const std::vector<std::string>& arguments) {
  return analyze(files, entry, document, application, arguments, false, nullptr);
}

// Fills only the Diagnostics member and leaves the others empty. A null result means that the
// cancellable run gave no diagnostics list, which is different from an empty list.
std::shared_ptr<const DocumentAnalysis> Workspace::AnalyzeDiagnostics(const Files& files, const std::string& entry,
                                                                      const std::string& document, bool application,
                                                                      const std::vector<std::string>& arguments,
                                                                      const Cancellation* cancel) {
  return analyze(files, entry, document, application, arguments, true, cancel);
}

// Looks the key up under the lock, computes without it and takes it again in store. Two threads
// that miss the same key at the same time therefore both compute and both store, and each gets the
// result it computed.
std::shared_ptr<const DocumentAnalysis> Workspace::analyze(const Files& files, const std::string& entry,
                                                           const std::string& document, bool application,
                                                           const std::vector<std::string>& arguments,
                                                           bool diagnosticsOnly, const Cancellation* cancel) {
  // A diagnostics-only analysis is kept under a key no whole one can have.
  std::string key = workspaceAnalysisKey(files, entry, document, application, arguments);
  // A diagnostics request thus does not reuse a whole analysis of the same input, but computes and
  // keeps its own.
  if (diagnosticsOnly) key += ":diagnostics";
  {
    std::lock_guard guard(lock_);
    // The caller shares ownership, so the analysis outlives its eviction for as long as the caller
    // holds it.
    if (const Kept* found = analyses_.find(key)) return found->analysis;
  }
  auto analysis = std::make_shared<DocumentAnalysis>();
  // Returning before store keeps a run that gave nothing out of the cache, so the next request
  // computes afresh.
  if (cancel) {
    auto found = EditorDiagnosticsContext(*cancel, files, entry, application, arguments);
    if (!found) return nullptr;
    analysis->Diagnostics = std::move(*found);
  } else {
    analysis->Diagnostics = EditorDiagnostics(files, entry, application, arguments);
  }
  if (diagnosticsOnly) return store(key, std::move(analysis));
  analysis->ModuleIssues = language::ModuleIssues(files, document);
  analysis->SemanticTokens = language::SemanticTokens(files, document);
  analysis->FoldingRanges = language::FoldingRanges(files, document);
  analysis->ModuleLinks = language::ModuleLinks(files, document);
  // With neither diagnostics nor module issues both calls are skipped, so empty lists can also
  // mean that nothing was looked for.
  if (!analysis->Diagnostics.empty() || !analysis->ModuleIssues.empty()) {
    analysis->CallIssues = language::CallIssues(files, document);
    analysis->ImportSuggestions = language::ImportSuggestions(files, document);
  }
  return store(key, std::move(analysis));
}

std::shared_ptr<const DocumentAnalysis> Workspace::store(const std::string& key,
                                                         std::shared_ptr<DocumentAnalysis> analysis) {
  std::shared_ptr<const DocumentAnalysis> stored = analysis;
  const size_t bytes = analysisBytes(*analysis) + key.size();
  std::vector<std::shared_ptr<const DocumentAnalysis>> evicted;  // freed after the lock
  auto gone = [&](const std::string&, Kept& k) { evicted.push_back(std::move(k.analysis)); };
  // Locals are destroyed in reverse order, so this must stay below evicted: the lock is released
  // first and the dropped analyses are freed after it, without holding up other threads.
  std::lock_guard guard(lock_);
  const size_t before = analyses_.size();
  analyses_.assign(key, Kept{stored, bytes}, bytes, gone);
  // Counts a build only when assign has made the cache larger, so storing again under a key still
  // held does not count. The comparison has to come before trim, which can shrink the cache.
  if (analyses_.size() != before) ++builds_;
  // The newest analysis stays even when it alone is over the budget.
  analyses_.trim(gone);
  return stored;
}

// An estimate for the budget, not a measurement. Strings with a capacity of up to 15 are taken to
// live inside their object and add nothing; a capacity of 31 adds 32. Issues and suggestions count
// a flat 256 bytes each. A new member of DocumentAnalysis needs a term here, or the budget will
// not see its contents.
size_t analysisBytes(const DocumentAnalysis& a) {
  auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  size_t n = sizeof(DocumentAnalysis);
  for (const Diagnostic& d : a.Diagnostics) n += sizeof d + text(d.message) + text(d.code) + text(d.path) + 256;
  for (const SemanticToken& t : a.SemanticTokens) {
    n += sizeof t + text(t.type) + t.modifiers.capacity() * sizeof(std::string);
    for (const std::string& m : t.modifiers) n += text(m);
  }
  n += a.FoldingRanges.capacity() * sizeof(FoldingRange) + a.ModuleLinks.capacity() * (sizeof(ModuleLink) + 32);
  n += (a.CallIssues.size() + a.ModuleIssues.size() + a.ImportSuggestions.size()) * 256;
  return n;
}

// Takes the lock because store changes the count under it.
uint64_t Workspace::BuildCount() const {
  std::lock_guard guard(lock_);
  return builds_;
}

}  // namespace tavrine::language
