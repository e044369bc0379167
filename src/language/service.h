// The language service: what is wrong with a project, and what the names of
// one of its files are, where they are used and what may be typed there.
// Every operation is a function of a file map (module path to source text),
// a module path and, for the position-based features, a byte offset. None of
// the editor features fails: an absent file, a text without a module or an
// offset on nothing gives an empty list or "not found"; only `Rename`
// returns messages. Safe on several threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phase0/syntax/syntax_tree.h"
#include "support/bounded_cache.h"
#include "support/cancel.h"
#include "support/error.h"
#include "support/json_writer.h"

namespace tavrine::language {

using Files = std::map<std::string, std::string>;
using phase0::Diagnostic;
using phase0::Position;
using phase0::Span;

// ---- records ---------------------------------------------------------------

struct Location {
  std::string path;
  Span span;
};

struct Edit {
  std::string path;
  Span span;
  std::string newText;
};

struct ModuleIssue {
  std::string code;  // "M0001" to "M0004"
  std::string message;
  Span span;
};

struct ImportSuggestion {
  Span span;  // the name that does not resolve
  std::string title;
  std::string module;
  std::vector<Edit> edits;
};

struct CallIssue {
  Span span;  // the whole call form
  std::string message;
  std::vector<Span> extra;  // removal spans of surplus arguments
};

struct FoldingRange {
  Span span;
  std::string kind;
};

struct Highlight {
  Span span;
  std::string kind;  // "write" or "read"
};

struct Hover {
  Span range;
  std::string header;
  std::string kind;
  std::string documentation;
};

struct Completion {
  std::string label;
  std::string kind;
  std::string detail;
};

struct Signature {
  std::string label;
  std::vector<std::string> parameters;
  int activeParameter = 0;
};

struct SemanticToken {
  Span span;
  std::string type;
  std::vector<std::string> modifiers;
};

// The token types and modifiers that semantic tokens use, in the order an
// editor is told of them (their positions are the codes below).
inline constexpr std::array<std::string_view, 14> kSemanticTokenTypes = {
    "namespace", "type",       "struct",   "enum",   "interface", "parameter", "variable",
    "property",  "enumMember", "function", "method", "macro",     "keyword",   "operator"};
inline constexpr std::array<std::string_view, 2> kSemanticTokenModifiers = {"declaration", "readonly"};

// A semantic token as codes: its type's position in kSemanticTokenTypes
// and one bit per modifier at its position in kSemanticTokenModifiers.
struct SemanticTokenCode {
  Span span;
  uint8_t type = 0;
  uint8_t modifiers = 0;
};

struct SelectionRange {
  Span span;
};

struct ModuleLink {
  Span range;
  std::string target;
};

struct Symbol {
  std::string name;
  std::string kind;
  std::string container;
  Location location;
};

struct CallHierarchyItem {
  std::string name;
  std::string kind;
  Location location;  // the whole declaring form
  Span selection;     // the declared name
};

struct IncomingCall {
  CallHierarchyItem from;
  std::vector<Span> fromRanges;
};

struct OutgoingCall {
  CallHierarchyItem to;
  std::vector<Span> fromRanges;
};

struct TypeHierarchyItem {
  std::string name;
  std::string kind;
  Location location;
  Span selection;
};

// ---- project diagnostics ---------------------------------------------------

// The project's diagnostics, sorted: the reader and module issues of every
// file reachable from the entry; else the checking session's; else the
// compile failure as one diagnostic.
std::vector<Diagnostic> ProjectDiagnostics(const Files& files, const std::string& entry, bool application,
                                           const std::vector<std::string>& arguments);
// The same under a cancellation context: the error is set only when the
// context was cancelled (then there is no list).
std::expected<std::vector<Diagnostic>, Error> ProjectDiagnosticsContext(const Cancellation& context,
                                                                          const Files& files,
                                                                          const std::string& entry, bool application,
                                                                          const std::vector<std::string>& arguments);
// The pipeline without its compile step, for editors.
std::vector<Diagnostic> EditorDiagnostics(const Files& files, const std::string& entry, bool application,
                                          const std::vector<std::string>& arguments);
// The same under a cancellation context, which the check of the bodies
// looks at too: the error is set only when the context was cancelled.
std::expected<std::vector<Diagnostic>, Error> EditorDiagnosticsContext(const Cancellation& context, const Files& files,
                                                                       const std::string& entry, bool application,
                                                                       const std::vector<std::string>& arguments);
// Tears down what the last check left standing so that its caller could
// answer first (a checking session: its teardown is a tenth of a check). A
// server calls it once it has sent the diagnostics; without the call the
// next check tears it down, so at most one session ever waits.
void DropFinishedChecks();
// Sorts by path, start offset and code, and drops each diagnostic equal to
// the last kept one in those and the message.
void sortDiagnostics(std::vector<Diagnostic>& diagnostics);

std::vector<ModuleIssue> ModuleIssues(const Files& files, const std::string& file);
std::vector<ImportSuggestion> ImportSuggestions(const Files& files, const std::string& file);
std::vector<CallIssue> CallIssues(const Files& files, const std::string& file);

// ---- editor features -------------------------------------------------------

std::optional<Location> Definition(const Files& files, const std::string& path, int64_t offset);
std::vector<Location> References(const Files& files, const std::string& path, int64_t offset,
                                 bool includeDeclaration, const Cancellation* cancel = nullptr);
struct RenameRange {
  Location location;
  std::string placeholder;
};
std::optional<RenameRange> RenameTarget(const Files& files, const std::string& path, int64_t offset);
Result<std::vector<Edit>> Rename(const Files& files, const std::string& path, int64_t offset,
                                 const std::string& newName);
std::optional<Hover> HoverAt(const Files& files, const std::string& path, int64_t offset);
std::vector<Completion> Completions(const Files& files, const std::string& path, int64_t offset);
// The word being typed before the offset, which every completion's label
// begins with and replaces.
std::string completionPrefix(std::string_view source, int64_t offset);
std::optional<Signature> SignatureHelp(const Files& files, const std::string& path, int64_t offset);
std::vector<Highlight> Highlights(const Files& files, const std::string& path, int64_t offset);
// A raised `cancel` ends the work early (as with SemanticTokenCodes below).
std::vector<FoldingRange> FoldingRanges(const Files& files, const std::string& path,
                                        const Cancellation* cancel = nullptr);
std::vector<Location> Implementations(const Files& files, const std::string& path, int64_t offset);
std::vector<SemanticToken> SemanticTokens(const Files& files, const std::string& path);
// The same tokens as codes. A raised `cancel` ends the walk early with the
// tokens found so far: the caller, which raised it, discards them.
std::vector<SemanticTokenCode> SemanticTokenCodes(const Files& files, const std::string& path,
                                                  const Cancellation* cancel = nullptr);
std::vector<SelectionRange> SelectionRanges(const Files& files, const std::string& path, int64_t offset);
std::vector<ModuleLink> ModuleLinks(const Files& files, const std::string& path);
std::vector<Symbol> WorkspaceSymbols(const Files& files, const std::string& query);
std::optional<CallHierarchyItem> PrepareCallHierarchy(const Files& files, const std::string& path, int64_t offset);
std::vector<IncomingCall> IncomingCalls(const Files& files, const std::string& path, int64_t offset);
std::vector<OutgoingCall> OutgoingCalls(const Files& files, const std::string& path, int64_t offset);
std::optional<TypeHierarchyItem> PrepareTypeHierarchy(const Files& files, const std::string& path, int64_t offset);
std::vector<TypeHierarchyItem> TypeSupertypes(const Files& files, const std::string& path, int64_t offset);
std::vector<TypeHierarchyItem> TypeSubtypes(const Files& files, const std::string& path, int64_t offset);

// ---- document analysis -----------------------------------------------------

struct DocumentAnalysis {
  std::vector<Diagnostic> Diagnostics;
  std::vector<CallIssue> CallIssues;
  std::vector<ModuleIssue> ModuleIssues;
  std::vector<ImportSuggestion> ImportSuggestions;
  std::vector<SemanticToken> SemanticTokens;
  std::vector<FoldingRange> FoldingRanges;
  std::vector<ModuleLink> ModuleLinks;
};

// The analysis cache of one language server: one analysis per project
// snapshot and document, at most kAnalysisLimit and kAnalysisBytes by their
// estimated size, oldest evicted first.
inline constexpr size_t kAnalysisBytes = size_t{48} << 20;
inline constexpr size_t kAnalysisLimit = 64;
// The estimated bytes an analysis holds.
size_t analysisBytes(const DocumentAnalysis& analysis);

class Workspace {
 public:
  // Tests pass a smaller budget.
  explicit Workspace(size_t byteBudget = kAnalysisBytes)
      : analyses_({.count = kAnalysisLimit, .bytes = byteBudget, .noteFreed = true}) {}

  std::shared_ptr<const DocumentAnalysis> Analyze(const Files& files, const std::string& entry,
                                                  const std::string& document, bool application,
                                                  const std::vector<std::string>& arguments);
  // The same analysis with its Diagnostics alone, the rest left empty:
  // what an editor needs after every edit, without classifying every word
  // of the document for highlighting it has not asked for. Cached apart.
  // A raised `cancel` stops the check early: then nothing is returned,
  // nor kept.
  std::shared_ptr<const DocumentAnalysis> AnalyzeDiagnostics(const Files& files, const std::string& entry,
                                                             const std::string& document, bool application,
                                                             const std::vector<std::string>& arguments,
                                                             const Cancellation* cancel = nullptr);
  uint64_t BuildCount() const;

 private:
  std::shared_ptr<const DocumentAnalysis> analyze(const Files& files, const std::string& entry,
                                                  const std::string& document, bool application,
                                                  const std::vector<std::string>& arguments, bool diagnosticsOnly,
                                                  const Cancellation* cancel);
  std::shared_ptr<const DocumentAnalysis> store(const std::string& key, std::shared_ptr<DocumentAnalysis> analysis);

  struct Kept {
    std::shared_ptr<const DocumentAnalysis> analysis;
    size_t bytes = 0;
  };
  mutable std::mutex lock_;
  BoundedCache<std::string, Kept> analyses_;
  uint64_t builds_ = 0;
};

std::unique_ptr<Workspace> NewWorkspace();

// ---- JSON ------------------------------------------------------------------

void writeJSON(json::Writer& w, const Diagnostic& v);
void writeJSON(json::Writer& w, const Location& v);
void writeJSON(json::Writer& w, const Edit& v);
void writeJSON(json::Writer& w, const ModuleIssue& v);
void writeJSON(json::Writer& w, const ImportSuggestion& v);
void writeJSON(json::Writer& w, const CallIssue& v);
void writeJSON(json::Writer& w, const FoldingRange& v);
void writeJSON(json::Writer& w, const Highlight& v);
void writeJSON(json::Writer& w, const Hover& v);
void writeJSON(json::Writer& w, const Completion& v);
void writeJSON(json::Writer& w, const SemanticToken& v);
void writeJSON(json::Writer& w, const SelectionRange& v);
void writeJSON(json::Writer& w, const ModuleLink& v);
void writeJSON(json::Writer& w, const Symbol& v);
void writeJSON(json::Writer& w, const CallHierarchyItem& v);
void writeJSON(json::Writer& w, const IncomingCall& v);
void writeJSON(json::Writer& w, const OutgoingCall& v);
void writeJSON(json::Writer& w, const TypeHierarchyItem& v);
void writeJSON(json::Writer& w, const DocumentAnalysis& v);

}  // namespace tavrine::language
