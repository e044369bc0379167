#include "check/session/module_graph.h"

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <variant>

#include "check/session/check_memory.h"
#include "check/session/session_diagnostic.h"
#include "phase0/declaration_heads.h"
#include "phase0/modules/exports.h"
#include "phase0/modules/module_path.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

using Failure = std::vector<Diagnostic>;

// A module that does not parse: its diagnostics, placed in it.
std::unexpected<Failure> parseFailure(const ParseResult& parsed, const std::string& path) {
  Failure all = parsed.diagnostics;
  for (Diagnostic& d : all)
    if (d.path.empty()) d.path = path;
  return std::unexpected(std::move(all));
}

bool namedHead(std::string_view head) {
  const DeclarationInfo* row = findDeclaration(head);
  return row && row->declares;
}

void addDeclaredNames(const Form& form, std::set<std::string>& names) {
  std::string_view head = form.Head();
  if (namedHead(head) && form.terms.size() >= 2 && isSimpleNameTerm(form.terms[1])) names.insert(form.terms[1].text);
  if (head == "async" && form.terms.size() >= 3 && form.terms[1].text == "def" && form.terms[2].kind == TermKind::Path)
    names.insert(form.terms[2].text);
  if (head == "variant" || head == "protocol") {
    for (const Form& child : form.children)
      if (!child.terms.empty() && isSimpleNameTerm(child.terms[0])) names.insert(child.terms[0].text);
  }
}

std::unexpected<Failure> failWith(std::string code, std::string_view path, const Span& span, std::string message) {
  Diagnostic d = sessionDiagnostic(std::move(code), span, std::move(message));
  d.path = std::string(path);
  return std::unexpected(Failure{std::move(d)});
}

std::unexpected<Failure> failWith(Diagnostic d, std::string_view path) {
  if (d.path.empty()) d.path = std::string(path);
  return std::unexpected(Failure{std::move(d)});
}

// The graph walk. Depth first as a recursive walk would go, on an explicit
// stack: editors and tools hand in source maps of any shape, and a chain of
// a hundred thousand imports must not take the thread's stack with it.
class GraphLoader {
 public:
  GraphLoader(const std::map<std::string, std::string>& sources, const std::map<std::string, ReadText>& read,
              std::string entry, const ParseText& parse)
      : sources_(sources), read_(read), entry_(std::move(entry)), parse_(parse) {
    units.reserve(sources.size() + kStandardModuleCount);
  }

  std::expected<void, Failure> run();

  std::vector<moduleUnit> units;  // in the order their loading finished
  Span entrySpan;
  bool isRuntime(const std::string& path) const {
    auto it = modules_.find(path);
    return it != modules_.end() && it->second.runtime;
  }

 private:
  // A module whose top-level forms are being walked.
  struct Walk {
    std::string path;
    moduleUnit unit;
    const Module* module = nullptr;
    size_t next = 0;  // the next top-level form
    // The `use` form whose module is being loaded; its alias and
    // selections are bound once that load is through.
    const Form* pendingUse = nullptr;
    const Term* pendingPath = nullptr;
    bool pendingSyntax = false;
    std::string pendingTarget;
  };
  // A loaded module that the runtime phase reached only now: its runtime
  // imports are visited again, with the span of the `use` that reached it.
  struct Revisit {
    std::vector<std::string> imports;
    size_t next = 0;
    Span span;
    std::string importer;  // the module whose `use` the span is in
  };
  // What the walk knows of one module path: an entry exists once the path
  // is marked runtime or its text is found.
  enum class State { Unseen, Loading, Done };
  struct ModuleState {
    State state = State::Unseen;
    bool runtime = false;
    size_t unit = 0;  // its place in `units` once done
  };

  // `importer`: the module whose `use` at `span` reaches `path` (empty for
  // the entry).
  std::expected<void, Failure> enter(const std::string& path, const Span& span, bool runtime,
                                     const std::string& importer);
  std::expected<void, Failure> readUse(Walk& walk, const Form& form);
  std::expected<void, Failure> bindUse(Walk& walk);
  std::expected<void, Failure> readForm(Walk& walk, const Form& form);
  std::expected<void, Failure> finish(Walk& walk);

  const std::map<std::string, std::string>& sources_;
  const std::map<std::string, ReadText>& read_;
  std::string entry_;
  const ParseText& parse_;
  // A deque: frames never move while the walk goes deeper.
  std::deque<std::variant<Walk, Revisit>> stack_;
  std::unordered_map<std::string, ModuleState> modules_;
};

std::expected<void, Failure> GraphLoader::enter(const std::string& path, const Span& span, bool runtime,
                                                const std::string& importer) {
  ModuleState& known = modules_[path];
  bool firstRuntime = runtime && !known.runtime;
  if (runtime) known.runtime = true;
  if (known.state != State::Unseen) {
    // Placed in the module whose `use` closes the cycle, where its span is.
    if (known.state == State::Loading)
      return failWith(diag::kInconsistentBytecode, importer, span, "module cycle includes " + path);
    if (firstRuntime) {
      Revisit again;
      for (const auto& [alias, target] : units[known.unit].imports) again.imports.push_back(target);
      again.span = span;
      again.importer = importer;
      stack_.emplace_back(std::move(again));
    }
    return {};
  }

  const Module* module = nullptr;
  std::shared_ptr<const ParseResult> storage;  // a share of the parse the forms live in
  if (auto standard = LookupStandardModule(path)) {
    const ParseResult* parsed = standard->parsed;  // shared read-only by every session of the process
    if (!parsed->diagnostics.empty()) return parseFailure(*parsed, path);
    module = &*parsed->module;
  } else if (auto source = sources_.find(path); source != sources_.end()) {
    std::shared_ptr<const ParseResult> parsed;
    if (auto given = read_.find(path); given != read_.end() && given->second.parse) parsed = given->second.parse;
    else parsed = parse_ ? parse_(source->second) : std::make_shared<const ParseResult>(Parse(source->second));
    if (!parsed->diagnostics.empty()) return parseFailure(*parsed, path);
    module = &*parsed->module;
    storage = std::move(parsed);
  } else {
    return failWith(diag::kModulePath, "", span, "module not found: " + path);
  }
  known.state = State::Loading;
  if (path == entry_) entrySpan = module->span;
  Walk& walk = std::get<Walk>(stack_.emplace_back(std::in_place_type<Walk>));
  walk.path = path;
  walk.unit.name = path;
  walk.module = module;
  if (storage) walk.unit.storage.push_back(std::move(storage));
  return {};
}

std::expected<void, Failure> GraphLoader::readUse(Walk& walk, const Form& form) {
  const Term* written = nullptr;
  bool syntax = false;
  if (form.terms.size() == 2 && form.terms[1].kind == TermKind::String) {
    written = &form.terms[1];
  } else if (form.terms.size() == 3 && isSimpleNameTerm(form.terms[1]) && form.terms[1].text == "syntax" &&
             form.terms[2].kind == TermKind::String) {
    written = &form.terms[2];
    syntax = true;
  } else {
    return failWith(diag::kMalformedForm, walk.path, form.span, "use requires a module path string, optionally preceded by syntax");
  }
  const std::string& text = written->text;
  if (text.starts_with("/")) return failWith(diag::kModulePath, walk.path, written->span, "module paths must be relative");
  auto target = normalizeModulePath(importCandidate(walk.path, text));
  if (!target) return failWith(diag::kModulePath, walk.path, written->span, "invalid module path " + text);
  if (isPackageImport(text) && !sources_.count(*target)) {
    std::string packageEntry = packageEntryPath(*target);
    if (sources_.count(packageEntry)) target = std::move(packageEntry);
  }
  walk.pendingUse = &form;
  walk.pendingPath = written;
  walk.pendingSyntax = syntax;
  walk.pendingTarget = *target;
  return {};
}

std::expected<void, Failure> GraphLoader::bindUse(Walk& walk) {
  const Form& form = *walk.pendingUse;
  const Term& written = *walk.pendingPath;
  const std::string& target = walk.pendingTarget;
  walk.pendingUse = nullptr;
  auto& imports = walk.pendingSyntax ? walk.unit.syntaxImports : walk.unit.imports;
  auto& selections = walk.pendingSyntax ? walk.unit.syntaxSelections : walk.unit.selections;
  std::string alias = importAlias(written.text);
  if (auto bound = imports.find(alias); bound != imports.end() && bound->second != target)
    return failWith(diag::kModulePath, walk.path, written.span, "duplicate module name " + alias);
  imports.insert_or_assign(alias, target);
  for (const Form& line : form.children) {
    if (line.terms.size() != 1 || !isSimpleNameTerm(line.terms[0]) || !line.children.empty())
      return failWith(diag::kMalformedForm, walk.path, line.span, "selected imports must be simple names");
    const Term& name = line.terms[0];
    if (selections.count(name.text))
      return failWith(diag::kModulePath, walk.path, name.span, "duplicate imported name " + name.text);
    selections.emplace(name.text, selectedImport{target, name.text, name.span});
  }
  return {};
}

std::expected<void, Failure> GraphLoader::readForm(Walk& walk, const Form& form) {
  std::string_view head = form.Head();
  moduleUnit& unit = walk.unit;
  if (head == "syntax" && form.terms.size() == 1) {
    for (const Form& line : form.children) {
      if (line.Head() != "export") {
        unit.syntaxForms.push_back(&line);
        continue;
      }
      if (unit.syntaxExports)
        return failWith(diag::kMalformedForm, walk.path, line.span, "syntax module accepts one export declaration");
      auto names = parseExports(line);
      if (!names) return failWith(std::move(names.error()), walk.path);
      unit.syntaxExports = std::move(*names);
    }
    return {};
  }
  if (head == "export") {
    if (unit.exports) return failWith(diag::kMalformedForm, walk.path, form.span, "module accepts one export declaration");
    auto names = parseExports(form);
    if (!names) return failWith(std::move(names.error()), walk.path);
    unit.exports = std::move(*names);
    return {};
  }
  unit.forms.push_back(&form);
  return {};
}

std::expected<void, Failure> GraphLoader::finish(Walk& walk) {
  if (walk.unit.exports) {
    std::set<std::string> declared =
        declaredModuleNames(std::span<const Form>(walk.module->forms.data(), walk.module->forms.size()));
    for (const std::string& name : *walk.unit.exports)
      if (!declared.count(name))
        return failWith(diag::kMalformedForm, walk.path, walk.module->span, "export refers to unknown declaration " + name);
  }
  walk.unit.runtime = isRuntime(walk.path);
  ModuleState& known = modules_.at(walk.path);
  known.state = State::Done;
  known.unit = units.size();
  units.push_back(std::move(walk.unit));
  return {};
}

std::expected<void, Failure> GraphLoader::run() {
  if (auto r = enter(entry_, Span{}, true, ""); !r) return r;
  while (!stack_.empty()) {
    if (auto* again = std::get_if<Revisit>(&stack_.back())) {
      if (again->next == again->imports.size()) {
        stack_.pop_back();
        continue;
      }
      std::string next = again->imports[again->next++];
      Span span = again->span;
      const std::string importer = again->importer;
      if (auto r = enter(next, span, true, importer); !r) return r;
      continue;
    }
    Walk& walk = std::get<Walk>(stack_.back());
    if (walk.pendingUse) {
      if (auto r = bindUse(walk); !r) return r;
    }
    bool descended = false;
    const auto& forms = walk.module->forms;
    while (walk.next < forms.size()) {
      const Form& form = forms[walk.next++];
      if (form.Head() != "use") {
        if (auto r = readForm(walk, form); !r) return r;
        continue;
      }
      if (auto r = readUse(walk, form); !r) return r;
      // Read the importer's mark now: a runtime import of a module that the
      // runtime phase does not (yet) reach loads for the syntax phase only.
      bool runtime = !walk.pendingSyntax && isRuntime(walk.path);
      size_t depth = stack_.size();
      std::string target = walk.pendingTarget;
      Span span = walk.pendingPath->span;
      if (auto r = enter(target, span, runtime, walk.path); !r) return r;
      if (stack_.size() > depth) {
        descended = true;  // the new frame goes first; this one resumes with bindUse
        break;
      }
      if (auto r = bindUse(walk); !r) return r;
    }
    if (descended) continue;
    if (auto r = finish(walk); !r) return r;
    stack_.pop_back();
  }
  return {};
}

// The names each unit offers other modules, and its phase-1 names.
struct LinkTables {
  std::set<std::string> declared;
  std::set<std::string> phaseOne;
};

LinkTables linkTablesOf(const moduleUnit& unit) {
  LinkTables t;
  t.declared = declaredModuleNames(std::span<const Form* const>(unit.forms));
  t.phaseOne = declaredModuleNames(std::span<const Form* const>(unit.syntaxForms));
  for (const Form* form : unit.forms)
    if (form->Head() == "macro" && form->terms.size() >= 2) t.phaseOne.insert(form->terms[1].text);
  return t;
}

// The link tables of the units loaded by the checks of the process, by
// module path, for the parse its forms live in while that parse lives:
// every check of a project reads those of nearly every module (each one
// that selects a standard macro), and a parse is shared by the checks of
// the same text. A module edited over and over holds one entry. A standard
// module's forms live as long as the process.
class LinkTablesMemo {
 public:
  std::shared_ptr<const LinkTables> of(const moduleUnit& unit) {
    const bool standard = unit.storage.empty();
    if (!standard && unit.storage.size() != 1) return std::make_shared<const LinkTables>(linkTablesOf(unit));
    const void* parse = standard ? nullptr : unit.storage.front().get();
    {
      std::lock_guard guard(lock_);
      if (auto found = entries_.find(unit.name);
          found != entries_.end() && found->second.standard == standard &&
          (standard || (found->second.address == parse && !found->second.parse.expired())))
        return found->second.tables;
    }
    auto made = std::make_shared<const LinkTables>(linkTablesOf(unit));
    std::lock_guard guard(lock_);
    if (entries_.size() >= 4096) entries_.clear();
    entries_.insert_or_assign(unit.name, Entry{standard, parse,
                                               standard ? std::weak_ptr<const void>() : unit.storage.front(), made});
    return made;
  }

 private:
  struct Entry {
    bool standard = false;
    const void* address = nullptr;
    std::weak_ptr<const void> parse;
    std::shared_ptr<const LinkTables> tables;
  };
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};

LinkTablesMemo& linkTablesMemo() {
  static LinkTablesMemo* memo = new LinkTablesMemo();  // lives to the end of the process
  return *memo;
}

std::expected<void, Failure> checkLinks(const std::vector<moduleUnit>& units) {
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < units.size(); ++i) index.emplace(units[i].name, i);
  // Made only for the units a selection or a syntax export names: most
  // imports select nothing, and every name set is a walk of a module.
  std::vector<std::shared_ptr<const LinkTables>> tables(units.size());
  auto table = [&](size_t i) -> const LinkTables& {
    if (!tables[i]) tables[i] = linkTablesMemo().of(units[i]);
    return *tables[i];
  };
  for (size_t i = 0; i < units.size(); ++i) {
    const moduleUnit& unit = units[i];
    if (unit.selections.empty() && unit.syntaxSelections.empty() && !unit.syntaxExports) continue;
    const LinkTables& own = table(i);
    for (const auto& [name, selection] : unit.selections) {
      if (own.declared.count(name))
        return failWith(diag::kModulePath, unit.name, selection.span, "imported name conflicts with local declaration " + name);
      size_t from = index.at(selection.module);
      if (!table(from).declared.count(selection.name))
        return failWith(diag::kModulePath, unit.name, selection.span, selection.module + " does not declare " + selection.name);
      const auto& exports = units[from].exports;
      if (exports && !exports->count(selection.name))
        return failWith(diag::kModulePath, unit.name, selection.span, selection.module + " does not export " + selection.name);
    }
    for (const auto& [name, selection] : unit.syntaxSelections) {
      if (own.declared.count(name) || own.phaseOne.count(name))
        return failWith(diag::kModulePath, unit.name, selection.span, "syntax import conflicts with local declaration " + name);
      size_t from = index.at(selection.module);
      if (!table(from).phaseOne.count(selection.name))
        return failWith(diag::kModulePath, unit.name, selection.span,
                        selection.module + " does not declare phase-1 name " + selection.name);
      const auto& exports = units[from].syntaxExports;
      if (exports && !exports->count(selection.name))
        return failWith(diag::kModulePath, unit.name, selection.span,
                        selection.module + " does not export phase-1 name " + selection.name);
    }
    if (unit.syntaxExports) {
      for (const std::string& name : *unit.syntaxExports)
        if (!own.phaseOne.count(name))
          return failWith(diag::kMalformedForm, unit.name, Span{}, "syntax export refers to unknown declaration " + name);
    }
  }
  return {};
}

}  // namespace

std::set<std::string> declaredModuleNames(std::span<const Form* const> forms) {
  std::set<std::string> names;
  for (const Form* form : forms) addDeclaredNames(*form, names);
  return names;
}

std::set<std::string> declaredModuleNames(std::span<const Form> forms) {
  std::set<std::string> names;
  for (const Form& form : forms) addDeclaredNames(form, names);
  return names;
}

std::expected<ModuleGraph, std::vector<Diagnostic>> loadModuleGraph(std::string_view entry,
                                                                     const std::map<std::string, std::string>& sources,
                                                                     const ParseText& parse,
                                                                     const std::map<std::string, ReadText>* read) {
  ModuleGraph graph;
  auto entryPath = normalizeModulePath(entry);
  if (!entryPath) return failWith(diag::kModulePath, "", Span{}, "invalid entry file path");
  graph.entry = std::move(*entryPath);
  for (const auto& [key, text] : sources) {
    auto path = normalizeModulePath(key);
    if (!path) return failWith(diag::kModulePath, "", Span{}, "invalid module path " + key);
    if (graph.sources.count(*path)) return failWith(diag::kModulePath, "", Span{}, "duplicate module path " + *path);
    if (path->starts_with("std/")) return failWith(diag::kModulePath, "", Span{}, "standard module path is reserved: " + *path);
    if (read)
      if (auto given = read->find(key); given != read->end()) graph.read.emplace(*path, given->second);
    graph.sources.emplace(std::move(*path), text);
  }
  GraphLoader loader(graph.sources, graph.read, graph.entry, parse);
  if (auto r = loader.run(); !r) return std::unexpected(std::move(r.error()));
  // A module loaded first for the syntax phase may have been reached by the
  // runtime phase afterwards.
  for (moduleUnit& unit : loader.units) unit.runtime = loader.isRuntime(unit.name);
  if (auto r = checkLinks(loader.units); !r) return std::unexpected(std::move(r.error()));
  graph.units = std::move(loader.units);
  graph.entrySpan = loader.entrySpan;
  return graph;
}

SessionResult newSessionFilesWithArguments(std::string_view entry, const std::map<std::string, std::string>& sources,
                                           bool requireApp, const std::vector<std::string>& arguments,
                                           const CheckOptions& options) {
  auto graph = loadModuleGraph(entry, sources, options.parse, options.read);
  if (!graph) return SessionResult{nullptr, std::move(graph.error())};
  if (!options.memory || graph->read.empty())
    return newSession(std::move(graph->units), graph->entrySpan, graph->entry, std::move(graph->sources),
                      requireApp, arguments, options.memory, nullptr, options.walkPlans, options.cancel);
  // The keys of what the memory keeps are made of the texts' digests.
  TextDigests digests;
  for (const auto& [path, text] : graph->sources) {
    auto given = graph->read.find(path);
    digests.emplace(path, given != graph->read.end() ? given->second.digest : sha256::digest(text));
  }
  return newSession(std::move(graph->units), graph->entrySpan, graph->entry, std::move(graph->sources), requireApp,
                    arguments, options.memory, &digests, options.walkPlans, options.cancel);
}

}  // namespace tavrine::check
