/*
 * Loads a program's modules depth first from the entry and builds the tables that name resolution
 * reads. For each module, loadHere finds the text, parses it, and has readForms sort its forms;
 * each use goes through resolveUse, which loads the target before the importer continues. The
 * entry hook and checkDeclarations run once the imports are in, and then the unit is published in
 * units and order. The maps states_ and runtimePaths are shared by the whole recursion: the first
 * detects cycles, the second records which modules are needed at run time.
 */
#include "compiler/modules/module_loader.h"

#include <array>

#include "compiler/modules/deferred_bodies.h"
#include "compiler/modules/standard_images.h"
#include "phase0/declaration_heads.h"
#include "phase0/modules/exports.h"
#include "phase0/modules/module_path.h"
#include "phase0/stdmodules/standard_modules.h"
#include "support/stack_reserve.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Span;
using phase0::Term;
using phase0::TermKind;

// Import chains deeper than this are refused rather than followed on the
// machine stack; no program of people comes near it.
constexpr int kMaxImportDepth = 1000;

// A head counts only if its row says that it declares a name; withMacro decides whether macro
// declarations count too.
bool registeredHead(std::string_view head, bool withMacro) {
  const phase0::DeclarationInfo* row = phase0::findDeclaration(head);
  return row && row->declares && (withMacro || row->id != phase0::DeclarationHead::Macro);
}

std::unexpected<Failure> failAt(const std::string& path, const Span& span, std::string message) {
  return std::unexpected<Failure>(sourceError(path, span, std::move(message)));
}

}  // namespace

// A path with several parts is a qualified name and is refused wherever a plain one is required.
bool isNameTerm(const Term& term) { return term.kind == TermKind::Path && term.parts().size() == 1; }

void linkedUnit::releaseHeldDefinitions() {
  for (Form* form : forms) form->releaseHeld();
}

// A case or method is exported through its owner: if the exports are just Shape and Circle is a
// case of Shape, then Circle may be named as well.
bool linkedUnit::exportsName(const std::string& name) const {
  if (!declarations.count(name)) return false;
  if (!exports) return true;
  if (exports->count(name)) return true;
  auto owner = caseOwners.find(name);
  return owner != caseOwners.end() && exports->count(owner->second);
}

// The path, the runtime flag and the forms are kept, so the unit can still be identified and
// lowered.
void linkedUnit::releaseNameTables() {
  imports.clear();
  selections.clear();
  exports.reset();
  declarations = {};
  caseOwners = {};
  constants.clear();
  asyncForms = {};
  syntaxImports.clear();
  syntaxSelections.clear();
  syntaxExports.reset();
}

moduleLoader::moduleLoader(const Cancellation& context, const SourceFiles& files, std::string entry,
                           const ParseStep& parse, const EntryHook& hook, deferredBodies* deferred)
    : context_(context), files_(files), entry_(std::move(entry)), parse_(parse), hook_(hook), deferred_(deferred) {}

// Only the first macro is kept; the driver tests firstMacro to decide whether expansion runs at
// all.
void moduleLoader::noteMacro(const linkedUnit& unit, const Form& form) {
  if (!firstMacro) firstMacro.emplace(unit.path, form.span);
}

Expected<void> moduleLoader::load(const std::string& path, const Span& span, bool runtime,
                                  const std::string& importer) {
  // Each import is a level of recursion (load, readForms, resolveUse, load):
  // continued on a fresh segment of stack when the thread's runs low, so
  // the depth bound below is what ends a long chain, on any stack.
  return WithStackReserve([&] { return loadHere(path, span, runtime, importer); });
}

Expected<void> moduleLoader::loadHere(const std::string& path, const Span& span, bool runtime,
                                      const std::string& importer) {
  if (auto stop = cancelledFailure(context_)) return std::unexpected(*stop);
  bool firstRuntimeVisit = false;
  // Inserted before any recursion, so a module is walked for run time at most once, on the visit
  // that first adds it.
  if (runtime) firstRuntimeVisit = runtimePaths.insert(path).second;
  auto state = states_.find(path);
  // A module still marked loading is an ancestor in the current import chain: when a uses b and b
  // uses a, the second visit to a stops here and the error is placed at b's use.
  if (state != states_.end() && state->second == loadState::loading)
    return failAt(importer, span, "module cycle includes " + path);
  if (state != states_.end()) {
    if (!firstRuntimeVisit) return {};
    // Loaded first for the syntax phase only: its imports are needed at run
    // time now too.
    linkedUnit& unit = *units.at(path);
    // Only the ordinary imports are followed; syntaxImports stay out of the run-time set.
    for (const auto& [alias, imported] : unit.imports) {
      if (auto r = load(imported, span, true, path); !r) return r;
    }
    return {};
  }

  std::string_view text;
  // The caller's files are searched before the standard modules.
  if (auto file = files_.find(path); file != files_.end()) {
    text = file->second;
  } else if (auto standard = phase0::StandardModuleSource(path)) {
    text = *standard;
  } else {
    return failAt(importer, span, "module not found: " + path);
  }
  if (depth_ >= kMaxImportDepth) return failAt(importer, span, "module imports nest too deeply at " + path);

  // Marked before the forms are read, because reading them loads the imports, and those may lead
  // back here.
  states_[path] = loadState::loading;
  std::optional<standardDeclarations> declared;
  // When admits refuses, or no declarations come back, the module goes through the ordinary parse
  // step below.
  if (deferred_ && path.compare(0, 4, "std/") == 0 && deferred_->admits(path))
    declared = standardModuleDeclarations(path, text);
  phase0::ParseResult parsed = declared ? std::move(declared->parse) : parse_(path, text);
  if (auto stop = cancelledFailure(context_)) return std::unexpected(*stop);
  if (!parsed.diagnostics.empty()) {
    const auto& d = parsed.diagnostics.front();
    return failAt(path, d.primary, d.message);
  }
  owned_.push_back(std::make_unique<linkedUnit>());
  linkedUnit& unit = *owned_.back();
  unit.path = path;
  // The parse must be in its final place before readForms runs, since the unit's lists hold
  // pointers into it.
  unit.parsed = std::move(parsed.module);
  if (!unit.parsed) unit.parsed.emplace();

  ++depth_;
  auto read = readForms(unit, runtime);
  --depth_;
  if (!read) return read;
  if (declared) deferred_->add(units, unit, text, declared->bodies);

  if (path == entry_ && hook_) {
    // The hook runs before checkDeclarations, so the forms it adds or changes are checked like the
    // others.
    if (auto r = hook_(path, unit, *unit.parsed, units); !r) return r;
  }
  // Read from the shared set rather than the parameter. A later run-time import can still add this
  // path, which is why the driver sets the flag again after loading.
  unit.runtime = runtimePaths.count(path) > 0;
  if (auto r = checkDeclarations(unit); !r) return r;
  units[path] = &unit;
  states_[path] = loadState::loaded;
  // Appended after its imports, so order lists dependencies first: if a uses b, it holds b and
  // then a.
  order.push_back(&unit);
  return {};
}

Expected<void> moduleLoader::readForms(linkedUnit& unit, bool runtime) {
  const std::string& path = unit.path;
  for (Form& form : unit.parsed->forms) {
    std::string_view head = form.Head();
    // "async def f" loses its first term and is read as "def f" from here on; asyncForms keeps the
    // fact that it was async.
    if (head == "async" && form.terms.size() >= 2 && form.terms[1].text == "def") {
      form.terms.erase(form.terms.begin());
      unit.asyncForms.insert(&form);
      head = form.Head();
    }
    if (head == "macro") noteMacro(unit, form);
    if (head == "use") {
      if (auto r = resolveUse(unit, form, runtime); !r) return r;
      continue;
    }
    if (head == "export") {
      if (unit.exports) return failAt(path, form.span, "module accepts one export declaration");
      auto names = portableExports(form, path);
      if (!names) return std::unexpected(names.error());
      // The names are checked against the declarations later, in checkDeclarations, so an export
      // may stand before what it names.
      unit.exports = std::move(*names);
      continue;
    }
    if (head == "syntax") {
      if (form.terms.size() != 1) return failAt(path, form.span, "syntax phase block does not accept inline arguments");
      for (Form& child : form.children) {
        if (child.Head() == "export") {
          if (unit.syntaxExports) return failAt(path, child.span, "syntax module accepts one export declaration");
          auto names = portableExports(child, path);
          if (!names) return std::unexpected(names.error());
          unit.syntaxExports = std::move(*names);
          continue;
        }
        if (child.Head() == "macro") noteMacro(unit, child);
        // The children of a syntax block go to syntaxForms by address, while the block itself is
        // not added to the unit's forms.
        unit.syntaxForms.push_back(&child);
      }
      continue;
    }
    unit.forms.push_back(&form);
  }
  return {};
}

Expected<void> moduleLoader::resolveUse(linkedUnit& unit, const Form& form, bool runtime) {
  const std::string& path = unit.path;
  const Term* text = nullptr;
  bool syntax = false;
  if (form.terms.size() == 2 && form.terms[1].kind == TermKind::String) {
    text = &form.terms[1];
  } else if (form.terms.size() == 3 && isNameTerm(form.terms[1]) && form.terms[1].text == "syntax" &&
             form.terms[2].kind == TermKind::String) {
    text = &form.terms[2];
    syntax = true;
  } else {
    return failAt(path, form.span, "use requires a module path string, optionally preceded by syntax");
  }
  const std::string& written = text->text;
  if (!written.empty() && written.front() == '/') return failAt(path, text->span, "module paths must be relative");
  auto normalised = normalizeModulePath(phase0::importCandidate(path, written));
  if (!normalised) return failAt(path, text->span, "invalid module path " + written);
  std::string target = *normalised;
  // A file supplied at the target path wins over the package's entry file. If neither was
  // supplied, target stays as it is, and load looks among the standard modules or reports it
  // missing.
  if (phase0::isPackageImport(written) && !files_.count(target)) {
    std::string packageEntry = phase0::packageEntryPath(target);
    if (files_.count(packageEntry)) target = packageEntry;
  }
  // An import for the syntax phase does not make its target needed at run time; an ordinary one
  // passes on the importer's own flag.
  bool importRuntime = syntax ? false : runtime;
  if (auto r = load(target, text->span, importRuntime, path); !r) return r;

  auto& imports = syntax ? unit.syntaxImports : unit.imports;
  std::string alias = phase0::importAlias(written);
  auto bound = imports.find(alias);
  // Importing the same module twice under one alias is accepted; the same alias for two different
  // modules is not.
  if (bound != imports.end() && bound->second != target)
    return failAt(path, text->span, "duplicate module name " + alias);
  imports[alias] = target;

  auto& selections = syntax ? unit.syntaxSelections : unit.selections;
  // The load above succeeded, so the target has an entry in units.
  const linkedUnit& imported = *units.at(target);
  for (const Form& child : form.children) {
    if (child.terms.size() != 1 || !isNameTerm(child.terms[0]) || !child.children.empty())
      return failAt(path, child.span, "selected imports must be simple names");
    const Term& name = child.terms[0];
    if (selections.count(name.text)) return failAt(path, name.span, "duplicate imported name " + name.text);
    // Selections for the syntax phase are checked in checkDeclarations, against the phase-1 names
    // of their module.
    if (!syntax && !imported.exportsName(name.text))
      return failAt(path, name.span, target + " does not export " + name.text);
    selections[name.text] = selectedImport{target, name.text, name.span};
  }
  return {};
}

// Fills the declaration tables first, as every check after that loop reads them: selections
// against local names, then syntax selections, then both export lists.
Expected<void> moduleLoader::checkDeclarations(linkedUnit& unit) {
  const std::string& path = unit.path;
  for (const Form* form : unit.forms) {
    if (!registeredHead(form->Head(), true) || form->terms.size() < 2 || !isNameTerm(form->terms[1])) continue;
    const Term& name = form->terms[1];
    if (!unit.declarations.insert(name.text).second)
      return failAt(path, name.span, "duplicate declaration " + name.text);
    if (form->Head() == "const") unit.constants.insert(name.text);
    if (form->Head() == "variant" || form->Head() == "protocol") {
      for (const Form& child : form->children) {
        if (child.terms.empty() || child.terms[0].kind != TermKind::Path) continue;
        unit.declarations.insert(child.terms[0].text);
        // The owner recorded here is what lets exportsName accept a case or method whose variant
        // or protocol is exported.
        unit.caseOwners[child.terms[0].text] = name.text;
      }
    }
  }
  for (const auto& [name, selection] : unit.selections) {
    if (unit.declarations.count(name))
      return failAt(path, selection.span, "imported name conflicts with local declaration " + name);
  }
  std::set<std::string> phaseOne = macroDeclarationNamesForCompiler(&unit);
  for (const auto& [name, selection] : unit.syntaxSelections) {
    if (unit.declarations.count(name) || phaseOne.count(name))
      return failAt(path, selection.span, "syntax import conflicts with local declaration " + name);
    const linkedUnit* from = units.count(selection.module) ? units.at(selection.module) : nullptr;
    // A null unit gives an empty set of names, so the lookup fails and returns before from is
    // dereferenced below.
    if (!macroDeclarationNamesForCompiler(from).count(name))
      return failAt(path, selection.span, selection.module + " does not declare phase-1 name " + name);
    if (from->syntaxExports && !from->syntaxExports->count(name))
      return failAt(path, selection.span, selection.module + " does not export phase-1 name " + name);
  }
  if (unit.exports) {
    for (const auto& name : *unit.exports) {
      // The export set keeps names without their positions, so the error carries an empty span.
      if (!unit.declarations.count(name)) return failAt(path, Span{}, "export refers to unknown declaration " + name);
    }
  }
  if (unit.syntaxExports) {
    for (const auto& name : *unit.syntaxExports) {
      if (!phaseOne.count(name)) return failAt(path, Span{}, "syntax export refers to unknown declaration " + name);
    }
  }
  return {};
}

Expected<std::set<std::string>> portableExports(const Form& form, const std::string& path) {
  auto names = phase0::parseExports(form);
  if (!names) return failAt(path, names.error().primary, names.error().message);
  return std::move(*names);
}

// Phase-1 names come from two places: macros among the ordinary forms, and any declaring form
// inside a syntax block. An ordinary def outside such a block is not one.
std::set<std::string> macroDeclarationNamesForCompiler(const linkedUnit* unit) {
  std::set<std::string> names;
  if (!unit) return names;
  for (const Form* form : unit->forms) {
    if (form->Head() == "macro" && form->terms.size() >= 2 && form->terms[1].kind == TermKind::Path)
      names.insert(form->terms[1].text);
  }
  for (const Form* form : unit->syntaxForms) {
    if (registeredHead(form->Head(), true) && form->terms.size() >= 2 && form->terms[1].kind == TermKind::Path)
      names.insert(form->terms[1].text);
  }
  return names;
}

// Rebuilds the three declaration tables from the forms that expansion returned; imports,
// selections and exports are left as loaded. The tables are cleared first, or every surviving
// declaration would be reported as a duplicate of itself.
Expected<void> refreshExpandedDeclarations(linkedUnit& unit) {
  unit.declarations.clear();
  unit.caseOwners.clear();
  unit.constants.clear();
  for (const Form* form : unit.forms) {
    if (!registeredHead(form->Head(), false) || form->terms.size() < 2 || !isNameTerm(form->terms[1])) continue;
    const Term& name = form->terms[1];
    if (!unit.declarations.insert(name.text).second)
      return failAt(unit.path, name.span, "duplicate declaration " + name.text);
    if (form->Head() == "const") unit.constants.insert(name.text);
    if (form->Head() == "variant" || form->Head() == "protocol") {
      for (const Form& child : form->children) {
        if (child.terms.empty() || child.terms[0].kind != TermKind::Path) continue;
        const Term& member = child.terms[0];
        // Cases and methods share one set with the top-level names, so a case named like an
        // earlier declaration, or like a case of another variant, is refused here.
        if (!unit.declarations.insert(member.text).second)
          return failAt(unit.path, member.span, "duplicate declaration " + member.text);
        unit.caseOwners[member.text] = name.text;
      }
    }
  }
  return {};
}

}  // namespace tavrine::compiler
