// The project diagnostics pipeline: the reader and module issues of every
// file reachable from the entry; else the checking session's diagnostics;
// else, when asked, the compile failure as one diagnostic. Whatever it stops
// with is sorted and freed of duplicates.
#include <algorithm>
#include <mutex>

#include "compiler/application/application.h"
#include "phase0/declaration_heads.h"
#include "compiler/compile.h"
#include "language/cache.h"
#include "language/checking.h"
#include "language/module_diagnostics.h"
#include "language/pipeline.h"
#include "support/bounded_cache.h"
#include "support/diagnostic_codes.h"

namespace tavrine::language {

namespace {

using Outcome = std::expected<std::vector<Diagnostic>, Error>;

std::unexpected<Error> stopped(const Cancellation& context) {
  return std::unexpected(Error(std::string(cancelMessage(context.state()))));
}

bool containsTestDeclarations(const Module* module) {
  if (!module) return false;
  return std::any_of(module->forms.begin(), module->forms.end(), [](const Form& f) { return f.Head() == "test"; });
}

bool declarationsOnly(const Module* module) {
  if (!module) return true;
  for (const Form& form : module->forms) {
    if (form.terms.empty() || form.terms[0].kind != TermKind::Path) return false;
    const phase0::DeclarationInfo* row = phase0::findDeclaration(form.Head());
    if (!row || !row->library) return false;
  }
  return true;
}

// What a file's module issues read of the other modules: the paths there
// are (which imports resolve, which modules a name could come from) and
// what each exports.
void exportsOf(Project& known, const std::string& path, sha256::Hasher& h) {
  const std::set<std::string>& exports = known.exports(path);
  h.field(std::to_string(exports.size()));
  for (const std::string& name : exports) h.field(name);
}

// What a module exports follows from its path and text: digested once per
// text, not on every edit of another file. Shared by the process; the
// oldest goes first past the count.
class ExportDigests {
 public:
  sha256::Digest of(Project& known, const std::string& path, const sha256::Digest& text) {
    std::string key(reinterpret_cast<const char*>(text.data()), text.size());
    key += path;
    {
      std::lock_guard guard(lock_);
      if (const sha256::Digest* found = entries_.find(key)) return *found;
    }
    sha256::Hasher h;
    exportsOf(known, path, h);
    const sha256::Digest made = h.finish();
    std::lock_guard guard(lock_);
    entries_.insert(std::move(key), made, 0, [](const std::string&, sha256::Digest&) {});
    return made;
  }

 private:
  std::mutex lock_;
  BoundedCache<std::string, sha256::Digest> entries_{{.count = 8192}};
};

void digestField(sha256::Hasher& h, const sha256::Digest& d) {
  h.field(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// `parsed` holds the digest of every file that is not a standard module.
// The standard modules need no part: the pipeline leaves "std/" files of
// the caller out, so theirs are always the texts built into the program,
// the same for every key this process makes (and the cache lives no longer
// than the process). Reading what they export would parse every one of
// them on each one-off road that checks a program.
sha256::Digest moduleIssueShape(Project& known, const std::map<std::string, ParsedText>& parsed) {
  static ExportDigests* exportDigests = new ExportDigests();  // lives to the end of the process
  sha256::Hasher h;
  for (const auto& [path, text] : known.files()) {
    if (path.starts_with("std/")) continue;
    h.field(path);
    auto found = parsed.find(path);
    if (found != parsed.end()) digestField(h, exportDigests->of(known, path, found->second.digest));
    else exportsOf(known, path, h);
  }
  return h.finish();
}

std::string moduleIssueKey(const sha256::Digest& shape, const std::string& path, const sha256::Digest& text) {
  return sha256::toHex(shape) + sha256::toHex(text) + path;
}

Diagnostic issueDiagnostic(const std::string& path, const ModuleIssue& issue) {
  Diagnostic d;
  d.code = issue.code;
  d.path = path;
  d.message = issue.message;
  d.primary = issue.span;
  return d;
}

std::optional<compiler::Failure> compileStep(const Cancellation& context, const Files& reachable,
                                             const std::string& entry, bool test, bool application) {
  if (test) {
    auto r = compiler::CompileTestsFilesContext(context, entry, reachable);
    if (!r) return r.error();
    return std::nullopt;
  }
  if (application) {
    auto r = compiler::CompileApplicationFilesContext(context, entry, reachable);
    if (!r) return r.error();
    return std::nullopt;
  }
  Files copy = reachable;
  auto it = copy.find(entry);
  if (it != copy.end()) {
    ParsePtr parsed = parseLanguage(it->second);
    if (declarationsOnly(parsed->module ? &*parsed->module : nullptr)) it->second += "\n\nnil\n";
  }
  auto r = compiler::compileFilesContext(context, entry, copy, {});
  if (!r) return r.error();
  return std::nullopt;
}

}  // namespace

// A compile error carries its own diagnostic or its place; any other
// failure (the compiler could not run to a verdict) is still a failure of
// this program, reported at the entry, so that a program that does not
// compile never checks clean.
Diagnostic compileDiagnostic(const std::string& entry, const compiler::Failure& failure) {
  if (const compiler::Error* e = failure.compileError()) {
    if (e->Detail) return *e->Detail;
    Diagnostic d;
    d.code = diag::kCompileError;
    d.path = e->Path;
    d.message = e->Message;
    Position at = Position::saturated(e->Offset, e->Line, e->Column);
    d.primary = Span{at, at};
    return d;
  }
  Diagnostic d;
  d.code = diag::kCompileError;
  d.path = entry;
  d.message = failure.text();
  Position at{0, 1, 1};
  d.primary = Span{at, at};
  return d;
}

namespace {

// The files the entry reaches, each with its parse, by path.
void reachParses(const Files& files, const std::string& entry, std::map<std::string, ParsedText>& parsedFiles) {
  std::vector<std::string> pending{entry};
  while (!pending.empty()) {
    std::string path = std::move(pending.back());
    pending.pop_back();
    if (parsedFiles.contains(path)) continue;
    auto it = files.find(path);
    if (it == files.end()) continue;
    const ParsedText& parsed = parsedFiles.emplace(path, parseLanguageText(it->second)).first->second;
    const Module* module = parsed.parse->module ? &*parsed.parse->module : nullptr;
    for (const auto& [alias, imported] : importsFor(files, path, module))
      if (!imported.starts_with("std/")) pending.push_back(imported);
  }
}

// The texts of the files reached.
Files reachedTexts(const Files& files, const std::map<std::string, ParsedText>& parsedFiles) {
  Files result;
  for (const auto& [path, parsed] : parsedFiles) result.emplace_hint(result.end(), path, files.at(path));
  return result;
}

// As reachableLanguageFiles, keeping the parse of each file reached.
Files reachableFiles(const Files& files, const std::string& entry, std::map<std::string, ParsedText>& parsedFiles) {
  reachParses(files, entry, parsedFiles);
  return reachedTexts(files, parsedFiles);
}

}  // namespace

Files reachableLanguageFiles(const Files& files, const std::string& entry) {
  std::map<std::string, ParsedText> parsed;
  return reachableFiles(files, entry, parsed);
}

void sortDiagnostics(std::vector<Diagnostic>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
    if (a.path != b.path) return a.path < b.path;
    if (a.primary.start.offset != b.primary.start.offset) return a.primary.start.offset < b.primary.start.offset;
    return a.code < b.code;
  });
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (kept > 0) {
      const Diagnostic& last = list[kept - 1];
      const Diagnostic& d = list[i];
      if (last.path == d.path && last.primary.start.offset == d.primary.start.offset && last.code == d.code &&
          last.message == d.message)
        continue;
    }
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
}

Outcome projectDiagnostics(const Cancellation& context, const Files& files, const std::string& entry,
                           bool application, const std::vector<std::string>& arguments, bool compile) {
  if (context.stopped()) return stopped(context);
  // A file of the map under "std/" is left out: the standard modules are
  // the checker's own. The texts are copied only when there is one, and
  // again below only when some file is out of the entry's reach.
  const auto standard = files.lower_bound("std/");
  const bool holdsStandard = standard != files.end() && standard->first.starts_with("std/");
  Files own;
  if (holdsStandard)
    for (const auto& [path, text] : files) {
      if (context.stopped()) return stopped(context);
      if (!path.starts_with("std/")) own.emplace(path, text);
    }
  const Files& ownFiles = holdsStandard ? own : files;
  // Each reachable file is looked up in the parse cache once, here, and
  // its parse and digest handed on.
  std::map<std::string, ParsedText> parsedFiles;
  reachParses(ownFiles, entry, parsedFiles);
  Files reachedCopy;
  if (parsedFiles.size() != ownFiles.size()) reachedCopy = reachedTexts(ownFiles, parsedFiles);
  const Files& reachable = parsedFiles.size() == ownFiles.size() ? ownFiles : reachedCopy;
  std::vector<Diagnostic> list;
  Project known(allLanguageModules(reachable));
  const sha256::Digest shape = moduleIssueShape(known, parsedFiles);
  for (const auto& [path, text] : reachable) {
    if (context.stopped()) return stopped(context);
    const ParsedText& parsed = parsedFiles.at(path);
    for (Diagnostic d : parsed.parse->diagnostics) {
      d.path = path;
      list.push_back(std::move(d));
    }
    const std::vector<ModuleIssue> issues = cachedModuleIssues(
        moduleIssueKey(shape, path, parsed.digest), [&] { return moduleIssuesIn(known, reachable, path); });
    for (const ModuleIssue& issue : issues) list.push_back(issueDiagnostic(path, issue));
  }
  if (!list.empty()) {
    sortDiagnostics(list);
    return list;
  }
  auto entryParsed = parsedFiles.find(entry);
  ParsePtr entryParse = entryParsed == parsedFiles.end() ? parseLanguage(std::string_view()) : entryParsed->second.parse;
  bool test = containsTestDeclarations(entryParse->module ? &*entryParse->module : nullptr);
  std::map<std::string, phase0::ReadText> read;
  for (const auto& [path, parsed] : parsedFiles) read.emplace(path, phase0::ReadText{parsed.parse, parsed.digest});
  list = checkFiles(entry, reachable, application && !test, arguments, &read);
  // The session places a fault of the application's start (its main, view
  // or update function) in no module: the app is declared in the entry.
  for (Diagnostic& d : list)
    if (d.path.empty()) d.path = entry;
  if (!list.empty() || !compile) {
    sortDiagnostics(list);
    return list;
  }
  std::optional<compiler::Failure> failure = compileStep(context, reachable, entry, test, application);
  if (failure) {
    bool cancelled = failure->kind() == compiler::Failure::Kind::Cancelled || context.stopped();
    if (cancelled) return stopped(context);
    // The native compiler's refusal stands as it is: the self-hosted
    // compiler, which types nothing, is trusted with no verdict of its own.
    list.push_back(compileDiagnostic(entry, *failure));
  }
  if (context.stopped()) return stopped(context);
  sortDiagnostics(list);
  return list;
}

std::vector<Diagnostic> ProjectDiagnostics(const Files& files, const std::string& entry, bool application,
                                           const std::vector<std::string>& arguments) {
  auto r = projectDiagnostics(Cancellation(), files, entry, application, arguments, true);
  return r ? std::move(*r) : std::vector<Diagnostic>{};
}

std::expected<std::vector<Diagnostic>, Error> ProjectDiagnosticsContext(const Cancellation& context,
                                                                          const Files& files,
                                                                          const std::string& entry, bool application,
                                                                          const std::vector<std::string>& arguments) {
  return projectDiagnostics(context, files, entry, application, arguments, true);
}

std::vector<Diagnostic> EditorDiagnostics(const Files& files, const std::string& entry, bool application,
                                          const std::vector<std::string>& arguments) {
  auto r = projectDiagnostics(Cancellation(), files, entry, application, arguments, false);
  return r ? std::move(*r) : std::vector<Diagnostic>{};
}

}  // namespace tavrine::language
