// Problems of one file's module connections, found before any checking
// session is built: `use` forms that name no module or clash in their
// module name, and qualified names whose alias is not imported or whose
// module does not export the name; and the quick fixes that add a `use`.
#include <algorithm>
#include <set>

#include "language/module_diagnostics.h"
#include "phase0/modules/module_path.h"
#include "phase0/stdmodules/standard_modules.h"
#include "support/diagnostic_codes.h"

namespace tavrine::language {

namespace {

std::string withoutTvn(std::string_view path) {
  if (path.ends_with(".tvn")) path.remove_suffix(4);
  return std::string(path);
}

std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (!path.empty() && start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// A module issue whose message is its code's template, filled.
ModuleIssue issueOf(std::string_view code, std::initializer_list<std::string_view> values, const Span& span) {
  return {std::string(code), diag::Message(code, values), span};
}

}  // namespace

Files allLanguageModules(const Files& files) {
  // Every standard module is added, so the ones the files import need not
  // be found first (a file of the map keeps its text).
  Files known = files;
  for (std::string_view path : phase0::StandardModulePaths()) {
    std::string key(path);
    if (known.contains(key)) continue;
    if (auto source = phase0::StandardModuleSource(path)) known.emplace(key, std::string(*source));
  }
  return known;
}

std::vector<std::string> importCandidates(Project& known, const std::string& file, const Term& term) {
  std::vector<std::string> out;
  auto parts = term.parts();
  if (parts.empty()) return out;
  const std::string& wanted = parts.back();
  const std::string* qualifier = parts.size() == 2 ? &parts[0] : nullptr;
  const Imports& imports = known.imports(file);
  for (const auto& [path, text] : known.files()) {
    if (path == file) continue;
    std::string_view name = phase0::moduleName(path);
    if (qualifier && name != *qualifier) continue;
    if (imports.contains(std::string(name))) continue;
    if (!known.exports(path).contains(wanted)) continue;
    out.push_back(path);
  }
  return out;
}

bool compilerOwnedName(Project& known, const std::string& file, const std::string& name) {
  const phase0::SyntaxMetadata& m = known.vocabulary(file);
  return phase0::sortedContains(m.Keywords, name) || phase0::sortedContains(m.Types, name) ||
         phase0::sortedContains(m.Builtins, name) || phase0::sortedContains(m.ViewTags, name);
}

std::string importSpelling(const std::string& file, const std::string& module) {
  if (module.starts_with("std/")) return withoutTvn(module);
  auto from = segments(phase0::moduleDirectory(file));
  auto to = segments(module);
  size_t common = 0;
  while (common < from.size() && common + 1 < to.size() && from[common] == to[common]) ++common;
  std::string out;
  for (size_t i = common; i < from.size(); ++i) out += "../";
  for (size_t i = common; i < to.size(); ++i) {
    if (i > common) out += '/';
    out.append(to[i]);
  }
  return withoutTvn(out);
}

Span importInsertionSpan(std::string_view text, const Module* module) {
  int64_t at = 0;
  if (module)
    for (const Form& form : module->forms)
      if (form.Head() == "use") at = form.span.end.offset;
  return offsetSpan(text, at, at);
}

std::string importInsertionText(std::string_view text, const Module* module, const std::string& spelling) {
  std::string lineBreak = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::string line = "use \"" + spelling + "\"";
  if (importInsertionSpan(text, module).start.offset != 0) return lineBreak + line;
  return line + lineBreak;
}

std::vector<ModuleIssue> moduleIssuesIn(Project& known, const Files& callerFiles, const std::string& file) {
  std::vector<ModuleIssue> issues;
  if (!known.source(file)) return issues;
  const Module* module = known.module(file);
  if (!module) return issues;
  std::map<std::string, std::string> moduleNames;
  for (const Form& form : module->forms) {
    if (form.Head() != "use" || form.terms.size() != 2 || form.terms[1].kind != TermKind::String) continue;
    const Term& written = form.terms[1];
    std::string resolved = resolveModulePath(known.files(), file, written.text);
    std::string name(phase0::moduleName(resolved));
    auto earlier = moduleNames.find(name);
    if (earlier != moduleNames.end() && earlier->second != resolved)
      issues.push_back(issueOf(diag::kModuleNameTaken, {name, earlier->second}, written.span));
    else if (earlier == moduleNames.end())
      moduleNames.emplace(name, resolved);
    if (!known.source(resolved)) issues.push_back(issueOf(diag::kModuleNotFound, {resolved}, written.span));
  }
  Imports imports = importsFor(callerFiles, file, module);
  // A path whose head is a local names no module. Which heads are local is
  // a walk of the whole module's scopes, asked only of a path that would
  // otherwise be reported: in a module without issues, never (the other
  // questions only read what is known of the modules).
  const std::map<int64_t, definition>* qualifiers = nullptr;
  auto local = [&](const Term& term) {
    if (!qualifiers) qualifiers = &known.qualifiers(file);
    return qualifiers->contains(term.span.start.offset);
  };
  // The names of the other modules: a path whose head names none of them
  // has no module to import (importCandidates would look at every module
  // for each of the module's field paths).
  std::set<std::string_view, std::less<>> otherNames;
  for (const auto& [path, text] : known.files())
    if (path != file) otherNames.insert(phase0::moduleName(path));
  walkTerms(module, [&](const Term& term) {
    if (term.kind != TermKind::Path || term.parts().size() != 2) return;
    auto parts = term.parts();
    auto alias = imports.find(parts[0]);
    if (alias != imports.end()) {
      if (known.source(alias->second) && !known.exports(alias->second).contains(parts[1]) && !local(term))
        issues.push_back(issueOf(diag::kNotExported, {alias->second, parts[1]}, memberSpan(term)));
      return;
    }
    // A module that could be imported under the name first: the variable
    // types are found by a walk of the whole module, and most paths are a
    // variable's fields, which no module name matches.
    if (!otherNames.contains(std::string_view(parts[0])) || importCandidates(known, file, term).empty()) return;
    if (!variableTypeAt(known, file, parts[0], term.span.start.offset).empty()) return;
    if (local(term)) return;
    issues.push_back(issueOf(diag::kModuleNotImported, {parts[0]}, memberSpan(term)));
  });
  std::stable_sort(issues.begin(), issues.end(), [](const ModuleIssue& a, const ModuleIssue& b) {
    if (a.span.start.offset != b.span.start.offset) return a.span.start.offset < b.span.start.offset;
    return a.code < b.code;
  });
  std::vector<ModuleIssue> kept;
  for (ModuleIssue& issue : issues) {
    if (!kept.empty() && kept.back().code == issue.code &&
        kept.back().span.start.offset == issue.span.start.offset && kept.back().message == issue.message)
      continue;
    kept.push_back(std::move(issue));
  }
  return kept;
}

std::vector<ModuleIssue> ModuleIssues(const Files& files, const std::string& file) {
  Project known(allLanguageModules(files));
  return moduleIssuesIn(known, files, file);
}

std::vector<ImportSuggestion> importSuggestionsIn(Project& known, const std::string& file) {
  std::vector<ImportSuggestion> out;
  const std::string* text = known.source(file);
  const Module* module = known.module(file);
  if (!text || !module) return out;
  walkTerms(module, [&](const Term& term) {
    if (term.kind != TermKind::Path) return;
    auto parts = term.parts();
    if (parts.size() != 1 && parts.size() != 2) return;
    std::vector<std::string> candidates = importCandidates(known, file, term);
    if (candidates.empty()) return;
    if (parts.size() == 1 && compilerOwnedName(known, file, term.text)) return;
    if (resolve(known, file, term.span.start.offset).found()) return;
    for (const std::string& candidate : candidates) {
      ImportSuggestion s;
      std::string spelling = importSpelling(file, candidate);
      s.span = term.span;
      s.title = "Import " + spelling;
      s.module = candidate;
      s.edits.push_back(Edit{file, importInsertionSpan(*text, module), importInsertionText(*text, module, spelling)});
      if (parts.size() == 1)
        s.edits.push_back(Edit{file, term.span, std::string(phase0::moduleName(candidate)) + "." + parts[0]});
      out.push_back(std::move(s));
    }
  });
  std::stable_sort(out.begin(), out.end(), [](const ImportSuggestion& a, const ImportSuggestion& b) {
    if (a.span.start.offset != b.span.start.offset) return a.span.start.offset < b.span.start.offset;
    return a.module < b.module;
  });
  return out;
}

std::vector<ImportSuggestion> ImportSuggestions(const Files& files, const std::string& file) {
  Project known(allLanguageModules(files));
  return importSuggestionsIn(known, file);
}

}  // namespace tavrine::language
