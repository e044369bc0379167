// The compile driver: checks the paths, loads the program, expands its
// macros, qualifies every module-level name and hands the declarations and
// the entry block to program assembly.
#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <unordered_set>

#include "compiler/compile.h"
#include "compiler/assembly/standard_replay.h"
#include "compiler/modules/deferred_bodies.h"
#include "compiler/modules/macro_expansion.h"
#include "compiler/modules/module_loader.h"
#include "compiler/modules/program_forms.h"
#include "compiler/modules/qualification.h"
#include "compiler/modules/standard_images.h"
#include "compiler/program_compiler.h"
#include "phase0/declaration_heads.h"
#include "phase0/syntax/node_arena.h"
#include "phase0/syntax/reader.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;

bool collectedDeclaration(const Form& form) {
  const phase0::DeclarationInfo* row = phase0::findDeclaration(form.Head());
  return row && row->collected;
}

std::unexpected<Failure> failAtStart(const std::string& path, std::string message) {
  return std::unexpected<Failure>(sourceError(path, phase0::Span{}, std::move(message)));
}

// "std/math.tvn" and "math.tvn::abs" give "math.abs".
std::string intrinsicName(const std::string& modulePath, const std::string& declared) {
  size_t slash = modulePath.rfind('/');
  std::string base = slash == std::string::npos ? modulePath : modulePath.substr(slash + 1);
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".tvn") == 0) base.resize(base.size() - 4);
  size_t last = declared.rfind("::");
  return base + "." + (last == std::string::npos ? declared : declared.substr(last + 2));
}

// The files under their normalised paths: the caller's own map when every
// path is normal already, so the texts are not copied while the trees are
// alive; else a normalised copy in `copy`.
Expected<const SourceFiles*> normalisedFiles(const Cancellation& context, const SourceFiles& files,
                                             SourceFiles& copy) {
  std::set<std::string> seen;
  bool normal = true;
  for (const auto& [key, text] : files) {
    if (auto stop = cancelledFailure(context)) return std::unexpected(*stop);
    auto path = normalizeModulePath(key);
    if (!path) return failAtStart(key, "invalid module path");
    if (seen.count(*path)) return failAtStart(*path, "duplicate module path");
    if (path->compare(0, 4, "std/") == 0) return failAtStart(*path, "standard module path is reserved");
    normal = normal && *path == key;
    seen.insert(std::move(*path));
  }
  if (normal) return &files;
  for (const auto& [key, text] : files) copy.emplace(*normalizeModulePath(key), text);
  return &copy;
}

// The standard modules whose declarations the program compiles, in byte
// order.
std::vector<std::string> standardRuntimeModules(const moduleLoader& loader) {
  std::vector<std::string> out;
  for (const linkedUnit* unit : loader.order)
    if (unit->runtime && unit->path.compare(0, 4, "std/") == 0) out.push_back(unit->path);
  std::sort(out.begin(), out.end());
  return out;
}

// Lowering is the last step that reads the programs' forms, and checking
// and preparing the module is where a compilation's memory peaks: the trees
// go first. The units' tables (names, imports) stay.
void releaseSyntaxTrees(moduleLoader& loader) {
  phase0::ReleaseBatch batch;
  for (auto& [path, unit] : loader.units) {
    unit->forms.clear();
    unit->syntaxForms.clear();
    unit->asyncForms.clear();
    unit->parsed.reset();
    unit->madeForms.clear();
    unit->expandedForms.clear();
  }
}

// Once every name is qualified, nothing reads the units' name tables: they
// go before lowering, where the compilation's memory peaks. Those that
// bodies still to be read need go once those have been; a held definition's
// names are qualified only as it is shown, so a program that holds some
// keeps them all.
void releaseNameTables(moduleLoader& loader, const deferredBodies& deferred, bool heldDefinitions) {
  if (heldDefinitions) return;
  for (auto& [path, unit] : loader.units)
    if (!deferred.needs(*unit)) unit->releaseNameTables();
}

}  // namespace

Expected<FormList> collectProgramForms(const Cancellation& context, moduleLoader& loader, const std::string& entry,
                                       programCompiler& program) {
  FormList forms;
  FormList entryBlock;
  for (linkedUnit* unit : loader.order) {
    if (auto stop = cancelledFailure(context)) return std::unexpected(*stop);
    if (!unit->runtime) continue;
    bool isEntry = unit->path == entry;
    std::vector<Form*> others;
    for (Form* form : unit->forms) {
      if (!collectedDeclaration(*form)) {
        others.push_back(form);
        continue;
      }
      // What a held definition holds is rewritten each time it is shown,
      // which costs less than showing it, rewriting it and holding it again
      // here; the units' name tables stay for that.
      if (form->held()) {
        rewriteDeclarationName(*form, *unit);
        if (!program.rewriteShown)
          program.rewriteShown = [&loader, &program, last = std::pair<const std::string*, const linkedUnit*>()](
                                     Form& shown, bool terms, bool children) mutable {
            // Most forms shown one after another are of one unit. (Every
            // held form shown is collected, so its unit is known.)
            auto path = program.formPaths.find(&shown);
            if (path == program.formPaths.end()) return;
            if (!last.first || *last.first != path->second) {
              auto unit = loader.units.find(path->second);
              if (unit == loader.units.end()) return;
              last = {&path->second, unit->second};
            }
            if (terms) rewriteDefinitionTerms(shown, *last.second, loader.units);
            if (children) rewriteDefinitionBody(shown, *last.second, loader.units);
          };
      } else if (program.bodyPending(*form)) {
        // A declaration still to be read is qualified when it is, but for
        // its name.
        rewriteDeclarationName(*form, *unit);
      } else {
        rewriteDeclaration(*form, *unit, loader.units);
      }
      forms.push_back(form);
      program.formPaths[form] = unit->path;
      if (unit->asyncForms.count(form)) program.asyncForms.insert(form);
      if (form->Head() == "intrinsic" && form->terms.size() >= 2)
        program.intrinsicNames[form] = intrinsicName(unit->path, form->terms[1].text);
    }
    if (!isEntry && !others.empty())
      return std::unexpected<Failure>(
          sourceError(unit->path, others.front()->span, "imported modules may contain declarations only"));
    if (isEntry) {
      localNames locals;
      rewriteBlock(others, locals, *unit, loader.units);
      entryBlock = std::move(others);
    }
  }
  forms.insert(forms.end(), entryBlock.begin(), entryBlock.end());
  return forms;
}

phase0::ParseResult parseModuleSource(const std::string& path, std::string_view text) {
  if (auto image = standardModuleImage(path, text)) return std::move(*image);
  // A large module's definitions wait as images between the passes that
  // read them: a tree takes some thirty-five bytes for each byte of its
  // text, a held definition some five, and a pass shows one at a time. A
  // small module's trees are read as they are.
  constexpr size_t kHeldDefinitionsSourceBytes = size_t{64} << 10;
  return phase0::Parse(text, phase0::ParseOptions{.holdDefinitions = text.size() >= kHeldDefinitionsSourceBytes});
}

Expected<bytecode::Module> compileFilesWithModuleCacheContext(const Cancellation& context, const std::string& entry,
                                                              const SourceFiles& files, const EntryHook& hook,
                                                              const ParseStep& parse,
                                                              const ExpansionObserver& observer, bool recordSteps) {
  return compileFilesDeferringHook(context, entry, files, hook, parse, observer, recordSteps, nullptr, {});
}

namespace {

// The function whose lowering ran out of registers, and how many functions
// (the entry block's among them) the load lowers.
struct exhaustedFunction {
  std::string name;
  size_t functions = 0;
};

// One load of the program, from its texts to the lowered module. The
// functions in `reuse` are lowered reusing the registers of finished
// temporaries; when a lowering runs out of registers, `exhausted` says where.
// With `light`, a pruned module's unreachable standard functions are lowered
// light, and `lightReached` tells when that was not sound.
Expected<bytecode::Module> compileOnce(const Cancellation& context, const std::string& entryPath,
                                       const SourceFiles& sources,
                                       const EntryHook& hook, const ParseStep& parse,
                                       const ExpansionObserver& observer, bool recordSteps, const bool* plainAfterHook,
                                       const CompileOptions& options, bool prunedAfterHook, bool light,
                                       bool replay, const std::unordered_set<std::string>& reuse,
                                       std::optional<exhaustedFunction>& exhausted, bool& lightReached,
                                       bool& replayDeclined) {
  // Where the light functions may be replayed, the standard modules'
  // bodies are read only as lowering needs them; a tool that looks at the
  // loaded forms, or a parse of its own, sees them all.
  const bool defaultParse = parse.target<phase0::ParseResult (*)(const std::string&, std::string_view)>() &&
                            *parse.target<phase0::ParseResult (*)(const std::string&, std::string_view)>() ==
                                &parseModuleSource;
  const bool defer = replay && light && (!hook || prunedAfterHook) && !observer && defaultParse;
  deferredBodies deferred;
  moduleLoader loader(context, sources, entryPath, parse, hook, defer ? &deferred : nullptr);
  if (auto r = loader.load(entryPath, phase0::Span{}, true, entryPath); !r) return std::unexpected(r.error());
  for (linkedUnit* unit : loader.order) unit->runtime = loader.runtimePaths.count(unit->path) > 0;
  std::vector<std::string> standardModules = standardRuntimeModules(loader);
  // Without a probe of these modules nothing is replayed, and the macros
  // expand whole trees.
  if (defer && (loader.firstMacro || !standardProbeCovers(standardModules))) deferred.fillAll();

  std::vector<MacroExpansionStep> steps;
  // The expander and an observer read the forms as they are.
  if (loader.firstMacro || observer)
    for (linkedUnit* unit : loader.order) unit->releaseHeldDefinitions();
  if (loader.firstMacro) {
    if (auto stop = cancelledFailure(context)) return std::unexpected(*stop);
    if (auto r = expandLoadedUnits(loader, entryPath, observer && recordSteps ? &steps : nullptr); !r)
      return std::unexpected(r.error());
    if (auto stop = cancelledFailure(context)) return std::unexpected(*stop);
  }
  if (observer) {
    if (auto r = observer(entryPath, loader.order, steps); !r) return std::unexpected(r.error());
  }

  // A hook that declined leaves a program compiled as without one.
  const bool hooked = hook && !(plainAfterHook && *plainAfterHook);
  programCompiler program;
  program.deferredBodies = &deferred;
  auto forms = collectProgramForms(context, loader, entryPath, program);
  if (!forms) return std::unexpected(forms.error());
  deferred.qualifyWhenFilled();
  releaseNameTables(loader, deferred, static_cast<bool>(program.rewriteShown));
  program.context = context;
  program.path = entryPath;
  program.options = options;
  program.pruneFunctions = !hooked;
  program.skipPrepare = hooked;
  program.reuseRegisterFunctions = reuse;
  program.lowerUnnamedStandardLight = light && (!hooked || prunedAfterHook);
  program.standardModules = std::move(standardModules);
  // Macros may rewrite what a standard module's functions see; the probes
  // ran without any.
  program.replayStandard = replay && !loader.firstMacro;
  program.probe = options.probe;
  program.releaseTablesOnceLowered = true;
  auto compiled = program.lowerForms(*forms);
  if (options.lightLowered) *options.lightLowered = program.lightLowered;
  if (options.replayed) *options.replayed = program.replayedFunctions;
  if (compiled && program.replayDeclined) {
    replayDeclined = true;
    return compiled;
  }
  if (compiled && program.lightFunctionReached) {
    lightReached = true;
    return compiled;
  }
  if (!compiled) {
    if (program.registersExhaustedIn)
      exhausted = exhaustedFunction{*program.registersExhaustedIn, program.functionCount()};
    return compiled;
  }
  releaseSyntaxTrees(loader);
  // The module keeps its own copy of the texts, made once the trees are
  // gone, unless its caller moves its own in.
  if (options.keepSources) compiled->Sources = sources;
  return program.finishModule(std::move(*compiled));
}

}  // namespace

Expected<bytecode::Module> compileFilesDeferringHook(const Cancellation& context, const std::string& entry,
                                                     const SourceFiles& files, const EntryHook& hook,
                                                     const ParseStep& parse, const ExpansionObserver& observer,
                                                     bool recordSteps, const bool* plainAfterHook,
                                                     const CompileOptions& options, bool prunedAfterHook) {
  if (auto stop = cancelledFailure(context)) return std::unexpected(*stop);
  auto entryPath = normalizeModulePath(entry);
  if (!entryPath) return failAtStart("", "invalid entry module path");
  SourceFiles copy;
  auto normalised = normalisedFiles(context, files, copy);
  if (!normalised) return std::unexpected(normalised.error());

  // A function that ran out of registers is lowered again, reusing the
  // registers of finished temporaries; every other function is lowered as
  // before. Lowering frees each body once it is lowered, so the program is
  // loaded again from its texts for that: its hook runs again on fresh
  // forms, its observer only the first time. Each round adds one function,
  // so the rounds end; and they never outnumber the functions, should a
  // hook name its functions anew on each load.
  //
  // Functions of the standard modules that the program cannot reach are
  // lowered light while the module is pruned after lowering; should code
  // that stays reach one after all, the program is lowered again in full.
  if (options.lightLowered) *options.lightLowered = 0;
  std::unordered_set<std::string> reuse;
  bool light = options.lightUnreachedStandard;
  bool replay = options.replayStandardLight && !options.probe;
  for (bool first = true;; first = false) {
    std::optional<exhaustedFunction> exhausted;
    bool lightReached = false, replayDeclined = false;
    auto compiled = compileOnce(context, *entryPath, **normalised, hook, parse, first ? observer : ExpansionObserver{},
                                recordSteps, plainAfterHook, options, prunedAfterHook, light, replay, reuse,
                                exhausted, lightReached, replayDeclined);
    if (replayDeclined) {
      replay = false;
      continue;
    }
    if (lightReached) {
      light = false;
      continue;
    }
    if (compiled || !ranOutOfRegisters(compiled.error()) || !exhausted) return compiled;
    if (reuse.count(exhausted->name) || reuse.size() >= exhausted->functions) {
      // Lowered again and still short: the refusal names the function.
      Error* e = compiled.error().compileError();
      e->Message = registerLimitMessage(exhausted->name, e->Path);
      return compiled;
    }
    reuse.insert(std::move(exhausted->name));
  }
}

Expected<bytecode::Module> compileFilesWithModuleCache(const std::string& entry, const SourceFiles& files,
                                                       const EntryHook& hook, const ParseStep& parse,
                                                       const ExpansionObserver& observer, bool recordSteps) {
  return compileFilesWithModuleCacheContext(Cancellation(), entry, files, hook, parse, observer, recordSteps);
}

Expected<bytecode::Module> compileFilesContext(const Cancellation& context, const std::string& entry,
                                               const SourceFiles& files, const EntryHook& hook) {
  return compileFilesWithModuleCacheContext(context, entry, files, hook, parseModuleSource, {});
}

Expected<bytecode::Module> CompileFiles(const std::string& entry, const SourceFiles& files,
                                        const CompileOptions& options) {
  return compileFilesDeferringHook(Cancellation(), entry, files, {}, parseModuleSource, {}, true, nullptr, options);
}

}  // namespace tavrine::compiler
