#include "check/session/construction.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include "phase0/declaration_heads.h"
#include "check/appmodel/app_model.h"
#include "check/checker/body_reuse.h"
#include "check/checker/checker.h"
#include "check/checker/semantic_checker.h"
#include "check/session/check_memory.h"
#include "check/session/declarations.h"
#include "check/session/registration_memory.h"
#include "check/session/session_diagnostic.h"
#include "check/session/transformer_session.h"
#include "check/session/written_bodies.h"
#include "expander/expander.h"
#include "support/diagnostic_codes.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

using Compiler = std::optional<Diagnostic> (*)(Session&, const Form&, std::string_view);

// Records, variants and protocols first, so every function sees every type;
// then functions, so constants can call them; then constants, evaluated at
// once; then the application and the implementations, which see all of it.
// A constant therefore meets no capability namespace and no implementation.
// Which pass reads which head is the `pass` column of declaration_heads.def.
Compiler registration(DeclarationHead id) {
  switch (id) {
    case DeclarationHead::Record: return compileRecord;
    case DeclarationHead::Variant: return compileVariant;
    case DeclarationHead::Protocol: return compileProtocol;
    case DeclarationHead::Def: return compileFunction;
    case DeclarationHead::Test: return compileTest;
    case DeclarationHead::Async: return compileAsyncFunction;
    case DeclarationHead::Intrinsic: return compileIntrinsic;
    case DeclarationHead::Const: return compileConstant;
    case DeclarationHead::App: return compileApp;
    case DeclarationHead::Implement: return compileImplement;
    // Read by the module loader and the expander before any pass.
    case DeclarationHead::None:
    case DeclarationHead::Use:
    case DeclarationHead::Export:
    case DeclarationHead::Macro:
    case DeclarationHead::Syntax: return nullptr;
  }
  return nullptr;
}

constexpr std::string_view kTopLevelMessage =
    "top-level forms must be use, const, intrinsic, record, variant, protocol, implement, def, async def, test, or app";

void predeclareResult(Session& session) {
  variantType result;
  result.name = "Result";
  result.localName = "Result";
  result.cases.emplace("Ok", variantCase{"Ok", "value", TypeRef{"Any"}, Span{}});
  result.cases.emplace("Error", variantCase{"Error", "error", TypeRef{"Any"}, Span{}});
  session.variants.emplace("Result", std::move(result));
}

// What the first two passes take over from earlier checks: by kept unit,
// its earlier registration or null, and whether this check's passes gave
// the unit a diagnostic.
struct Registrations {
  std::vector<std::shared_ptr<const ModuleRegistration>> earlier;
  std::vector<char> failed;
  // After the second pass: the modules whose every entry the two passes
  // made (no `implement` form adds functions to them later), with their
  // registration, taken over or kept now.
  RegistrationMemory::Registered registered;
};

// One pass over every kept unit's forms; `refuseOthers` says what a head
// that no pass registers does: nothing, or the top-level diagnostic. A unit
// with an earlier registration gets its entries through `enter` instead, if
// given.
void runPass(Session& session, const std::vector<moduleUnit>& units, uint8_t pass, bool refuseOthers, std::vector<Diagnostic>& collected, Registrations* registrations = nullptr,
             void (*enter)(Session&, const ModuleRegistration&) = nullptr) {
  for (size_t i = 0; i < units.size(); ++i) {
    const moduleUnit& unit = units[i];
    if (registrations && registrations->earlier[i]) {
      // The later passes have nothing to do in a module of declarations only.
      if (enter) enter(session, *registrations->earlier[i]);
      if (enter || registrations->earlier[i]->onlyDeclarations) continue;
    }
    for (const Form* form : unit.forms) {
      const DeclarationInfo* row = findDeclaration(form->Head());
      std::optional<Diagnostic> d;
      if (row && row->pass == pass) {
        if (Compiler compile = registration(row->id)) d = compile(session, *form, unit.name);
      } else if ((!row || row->pass == 0) && refuseOthers) {
        d = declarationError(form->span, std::string(kTopLevelMessage));
      }
      if (!d) continue;
      if (d->path.empty()) d->path = unit.name;
      collected.push_back(std::move(*d));
      if (registrations) registrations->failed[i] = 1;
    }
  }
}

// The earlier registrations of the plain units.
Registrations earlierRegistrations(CheckMemory& memory, const std::vector<moduleUnit>& kept,
                                   const std::set<std::string, std::less<>>& plain) {
  Registrations out;
  out.earlier.resize(kept.size());
  out.failed.resize(kept.size());
  for (size_t i = 0; i < kept.size(); ++i)
    if (plain.contains(kept[i].name)) out.earlier[i] = memory.registrations().find(kept[i]);
  return out;
}

bool registersOnlyInTwoPasses(const moduleUnit& unit) {
  return std::none_of(unit.forms.begin(), unit.forms.end(), [](const Form* form) {
    const DeclarationInfo* row = findDeclaration(form->Head());
    return row && row->pass == kLastDeclarationPass;
  });
}

// After the second pass: keeps the registrations of the plain units read
// now without a diagnostic, and counts the ones taken over.
void keepRegistrations(CheckMemory& memory, const Session& session, const std::vector<moduleUnit>& kept,
                       const std::set<std::string, std::less<>>& plain, Registrations& registrations,
                       const std::map<std::string, std::string>& sources) {
  for (size_t i = 0; i < kept.size(); ++i) {
    const moduleUnit& unit = kept[i];
    std::shared_ptr<const ModuleRegistration> now = registrations.earlier[i];
    if (now) {
      memory.registrations().countTakenOver();
    } else if (!registrations.failed[i] && plain.contains(unit.name)) {
      auto source = sources.find(unit.name);
      now = memory.registrations().keep(unit, session, source == sources.end() ? 0 : source->second.size());
    }
    if (now && registersOnlyInTwoPasses(unit)) registrations.registered.emplace_back(unit.name, std::move(now));
  }
}

// The declared types, passing over the modules known to be in order.
std::vector<Diagnostic> validateTypes(Session& session, CheckMemory* memory, const Registrations* registrations) {
  if (!memory) return validateDeclaredTypes(session);
  std::string table = declaredTypeTable(session);
  const auto known = memory->registrations().validated(table, registrations->registered);
  std::vector<Diagnostic> out = validateDeclaredTypes(session, &known);
  if (out.empty()) memory->registrations().keepValidated(std::move(table), registrations->registered);
  return out;
}

SessionResult failed(std::vector<Diagnostic> diagnostics) { return SessionResult{nullptr, std::move(diagnostics)}; }

// The same, handing the session made so far to the caller.
SessionResult failedWith(std::unique_ptr<Session> made, std::vector<Diagnostic> diagnostics) {
  SessionResult out = failed(std::move(diagnostics));
  out.spent = std::move(made);
  return out;
}

using WrittenBodiesByModule = std::map<std::string, WrittenBodies, std::less<>>;

// The byte range of a function's body in its module's text: as written
// where expansion rewrote the module's bodies (nothing when the written
// form is not known), else as its forms stand.
std::optional<std::pair<int32_t, int32_t>> bodyRange(const WrittenBodiesByModule& written, const function& fn) {
  if (auto module = written.find(fn.module); module != written.end()) {
    auto body = module->second.find(fn.span.start.offset);
    if (body == module->second.end()) return std::nullopt;
    return body->second;
  }
  return std::pair{fn.body.front().span.start.offset, fn.body.back().span.end.offset};
}

// The byte ranges of the settled functions' bodies, by module. A body
// whose range is not known is left in what the digests read.
std::map<std::string, std::vector<std::pair<int32_t, int32_t>>, std::less<>> settledBodies(
    const std::vector<const function*>& settled, const WrittenBodiesByModule& written) {
  std::map<std::string, std::vector<std::pair<int32_t, int32_t>>, std::less<>> out;
  // The functions come in name order, so a module's follow one another:
  // its entries are looked up once for them all.
  const std::string* module = nullptr;
  std::vector<std::pair<int32_t, int32_t>>* ranges = nullptr;
  const WrittenBodies* bodies = nullptr;
  for (const function* fn : settled) {
    if (!module || *module != fn->module) {
      module = &fn->module;
      ranges = &out[fn->module];
      auto found = written.find(fn->module);
      bodies = found == written.end() ? nullptr : &found->second;
    }
    if (!bodies) {
      ranges->emplace_back(fn->body.front().span.start.offset, fn->body.back().span.end.offset);
    } else if (auto body = bodies->find(fn->span.start.offset); body != bodies->end()) {
      ranges->push_back(body->second);
    }
  }
  std::erase_if(out, [](const auto& entry) { return entry.second.empty(); });
  return out;
}

// What the keys a check keeps body outcomes under are made of: read before
// expansion (which modules are plain), after it (the texts and closures of
// every module, syntax-only ones too) and after inference (which bodies are
// settled, and whether inference read other bodies).
struct KeyInputs {
  std::set<std::string, std::less<>> plain;
  TextDigests digests;
  ClosureDigests closures;
  sha256::Digest program{};
  // By module, where its bodies stand as written, for the plain modules
  // whose bodies expansion rewrote.
  WrittenBodiesByModule writtenBodies;
  // By plain module, where its first declaring form begins as written:
  // what lies before it are its imports.
  std::map<std::string, int32_t, std::less<>> declarationsFrom;
};

// The keys, by module path.
struct CheckKeys {
  std::map<std::string, std::string> content;
  std::map<std::string, std::string> interface;
  // What the function keys are made of: the program, and by module what it
  // and its imports declare (for the modules with an interface key).
  sha256::Digest program{};
  std::map<std::string, sha256::Digest> declarations;
  const WrittenBodiesByModule* writtenBodies = nullptr;
};

CheckKeys checkKeys(const Session& session, const std::vector<moduleUnit>& kept, const KeyInputs& inputs,
                    const std::vector<const function*>& settled, bool interfaces) {
  CheckKeys keys;
  const sha256::Digest& program = inputs.program;
  for (const moduleUnit& unit : kept)
    if (std::string key = moduleCheckKey(program, inputs.closures, unit.name); !key.empty())
      keys.content.emplace(unit.name, std::move(key));
  keys.program = program;
  keys.writtenBodies = &inputs.writtenBodies;
  if (interfaces)
    keys.interface = moduleInterfaceKeys(kept, session.sources, inputs.digests, program, inputs.plain,
                                         settledBodies(settled, inputs.writtenBodies), inputs.declarationsFrom,
                                         &keys.declarations);
  return keys;
}

// The keys of the functions of the modules in `modules` that have a
// declarations digest, by function name.
std::map<std::string, std::string, std::less<>> functionKeys(const Session& session, const CheckKeys& keys,
                                                              const std::set<std::string, std::less<>>& modules) {
  std::map<std::string, std::string, std::less<>> out;
  if (modules.empty()) return out;
  std::map<std::string, std::string, std::less<>> prefixes;
  for (const std::string& module : modules)
    if (auto declarations = keys.declarations.find(module); declarations != keys.declarations.end())
      prefixes.emplace(module, functionKeyPrefix(keys.program, declarations->second));
  for (const auto& [name, fn] : session.functions) {
    if (!fn.intrinsic.empty() || fn.body.empty()) continue;
    auto prefix = prefixes.find(fn.module);
    auto source = session.sources.find(fn.module);
    if (prefix == prefixes.end() || source == session.sources.end()) continue;
    auto range = [](const Span& s) { return std::pair<int32_t, int32_t>{s.start.offset, s.end.offset}; };
    static const WrittenBodiesByModule none;
    auto body = bodyRange(keys.writtenBodies ? *keys.writtenBodies : none, fn);
    if (!body) continue;
    std::string key = functionCheckKey(prefix->second, source->second, name, range(fn.span), *body);
    if (!key.empty()) out.emplace(name, std::move(key));
  }
  return out;
}

bool takesOverByInterface(const ModuleBodies& bodies) {
  return std::all_of(bodies.functions.begin(), bodies.functions.end(), [](const auto& entry) {
    return entry.second.diagnostics.empty() && !entry.second.readOtherBody;
  });
}

// The check of the bodies, taking over from `memory` what it knows. The
// taken-over outcomes are the ones a walk would find as long as no walk is
// cut short by the bound on checking steps, whose cut depends on the order
// and the sharing of the walks: a check that comes anywhere near the bound
// walks every body again and keeps nothing.
std::vector<Diagnostic> checkBodies(Session& session, const std::vector<moduleUnit>& kept, const CheckKeys& keys,
                                    CheckMemory* memory) {
  if (!memory) return validateFunctionBodies(session);
  BodyReuse reuse;
  // The modules whose bodies are taken over one by one, if at all.
  std::set<std::string, std::less<>> oneByOne;
  for (const moduleUnit& unit : kept) {
    std::shared_ptr<const ModuleBodies> earlier;
    if (auto key = keys.content.find(unit.name); key != keys.content.end()) earlier = memory->find(key->second);
    if (!earlier)
      if (auto key = keys.interface.find(unit.name); key != keys.interface.end()) earlier = memory->find(key->second);
    if (earlier) reuse.earlier.emplace(unit.name, std::move(earlier));
    else if (keys.declarations.contains(unit.name)) oneByOne.insert(unit.name);
  }
  const auto bodyKeys = functionKeys(session, keys, oneByOne);
  for (const auto& [name, key] : bodyKeys)
    if (auto found = memory->find(key)) {
      auto outcome = found->functions.find(name);
      if (outcome != found->functions.end()) reuse.earlierFunctions.emplace(name, outcome->second);
    }
  std::vector<Diagnostic> out = validateFunctionBodies(session, &reuse);
  // Cut short: what was walked is not all there is to keep.
  if (session.cancelled()) return out;
  if (reuse.steps > kMaxCheckSteps / 4)
    return reuse.earlier.empty() && reuse.earlierFunctions.empty() ? out : validateFunctionBodies(session);
  memory->countBodyWalks(reuse.walked.size());
  // A walked body whose outcome depends on nothing but its own text and the
  // declarations is kept under its own key.
  for (const std::string& name : reuse.walked) {
    auto key = bodyKeys.find(name);
    if (key == bodyKeys.end()) continue;
    auto fn = session.functions.find(name);
    auto module = reuse.now.find(fn->second.module);
    if (module == reuse.now.end()) continue;
    auto walked = module->second.functions.find(name);
    if (walked == module->second.functions.end()) continue;
    const BodyOutcome& o = walked->second;
    if (!o.diagnostics.empty() || o.readOtherBody || o.readAnyBody) continue;
    ModuleBodies one;
    one.functions.emplace(name, o);
    memory->keep(key->second, std::move(one));
  }
  for (auto& [module, bodies] : reuse.now) {
    if (reuse.earlier.contains(module)) continue;
    memory->countWalk();
    std::erase_if(bodies.functions, [](const auto& entry) {
      const BodyOutcome& o = entry.second;
      return o.diagnostics.empty() && o.steps == 0 && !o.readOtherBody && !o.readAnyBody;
    });
    auto interface = keys.interface.find(module);
    if (interface != keys.interface.end() && takesOverByInterface(bodies)) memory->keep(interface->second, bodies);
    if (auto content = keys.content.find(module); content != keys.content.end())
      memory->keep(content->second, std::move(bodies));
  }
  return out;
}

}  // namespace

SessionResult newSession(std::vector<moduleUnit> units, const Span& entrySpan, std::string_view entry,
                         std::map<std::string, std::string> sources, bool requireApp,
                         const std::vector<std::string>& arguments, CheckMemory* memory,
                         const std::map<std::string, sha256::Digest>* digests, bool walkPlans,
                         const Cancellation* cancel) {
  // A check stopped by its caller returns no verdict: the caller, which
  // raised the cancellation, reads none.
  auto stopped = [&] { return cancel && cancel->stopped(); };
  KeyInputs inputs;
  std::map<std::string, std::vector<const Form*>, std::less<>> written;  // the plain modules' forms
  std::expected<std::vector<moduleUnit>, std::vector<Diagnostic>> expanded;
  std::map<std::string, const ExpandedModule*, std::less<>> expansionOf;  // the kept expansion of each unit
  if (memory) {
    for (const moduleUnit& unit : units)
      if (plainModule(unit)) written.emplace(unit.name, unit.forms);
    inputs.digests = digests ? *digests : moduleTextDigests(sources);
    inputs.closures = moduleClosureDigests(units, inputs.digests);
    // A module whose text and imports are as at an earlier check expands as
    // it did then.
    ExpansionReuse reuse;
    std::vector<std::string> expansionKeys;
    auto keyed = moduleExpansionKeys(units, inputs.digests, inputs.closures);
    for (const moduleUnit& unit : units) {
      auto key = keyed.find(unit.name);
      expansionKeys.push_back(key == keyed.end() ? std::string() : std::move(key->second));
      reuse.earlier.push_back(expansionKeys.back().empty() ? nullptr
                                                           : memory->findExpansion(unit.name, expansionKeys.back()));
      // A module walked again is expanded form by form, taking over what
      // the forms its edits left alone made at the check before.
      auto source = sources.find(unit.name);
      auto digest = inputs.digests.find(unit.name);
      const bool own = source != sources.end() && digest != inputs.digests.end();
      reuse.texts.push_back(own ? std::string_view(source->second) : std::string_view());
      reuse.digests.push_back(own ? std::string(reinterpret_cast<const char*>(digest->second.data()),
                                                digest->second.size())
                                  : std::string());
      reuse.earlierForms.push_back(own && !reuse.earlier.back() ? memory->findFormExpansions(unit.name) : nullptr);
    }
    std::vector<std::string> names;
    for (const moduleUnit& unit : units) names.push_back(unit.name);
    std::set<std::string, std::less<>> projectStandardPaths;
    for (const auto& [path, text] : sources)
      if (path.starts_with("std/")) projectStandardPaths.insert(path);
    const ExpansionServices services = rememberingExpansionServices(*memory, std::move(projectStandardPaths));
    expanded = expandModuleMacrosReusing(std::move(units), &services, reuse);
    memory->countFormWalks(reuse.formsWalked, reuse.formsTaken);
    if (expanded)
      for (size_t i = 0; i < names.size(); ++i) {
        if (i < reuse.taken.size() && reuse.taken[i]) {
          expansionOf.emplace(names[i], reuse.earlier[i].get());
        } else if (i < reuse.made.size() && reuse.made[i] && !expansionKeys[i].empty()) {
          expansionOf.emplace(names[i], reuse.made[i].get());
          memory->keepExpansion(names[i], std::move(expansionKeys[i]), std::move(reuse.made[i]));
        }
      }
  } else {
    expanded = expandModuleMacrosTraced(std::move(units), nullptr, &checkingExpansionServices());
  }
  if (!expanded) return failed({std::move(expanded.error())});
  if (stopped()) return failed({});
  if (memory) {
    // A module is plain only as long as expansion left every form of it as
    // written, or rewrote only what lies inside its functions' bodies: the
    // spans of forms a macro made need not lie in its text, so where the
    // bodies stand is read from the written forms.
    for (const moduleUnit& unit : *expanded) {
      auto forms = written.find(unit.name);
      if (forms == written.end()) continue;
      // The written forms lie in the module's text, in the order written;
      // a module without one declares nothing its imports could reach.
      int32_t from = std::numeric_limits<int32_t>::max();
      for (const Form* form : forms->second) from = std::min(from, form->span.start.offset);
      inputs.declarationsFrom.emplace(unit.name, from);
      if (forms->second == unit.forms) {
        inputs.plain.insert(unit.name);
        continue;
      }
      // Each kept expansion is compared with the written forms once.
      std::optional<WrittenBodies> bodies;
      auto kept = expansionOf.find(unit.name);
      auto known = kept == expansionOf.end() ? std::nullopt : memory->writtenBodies(unit.name, kept->second);
      if (known) {
        bodies = std::move(*known);
      } else {
        bodies = bodiesOnlyExpanded(forms->second, unit.forms);
        if (kept != expansionOf.end()) memory->keepWrittenBodies(unit.name, kept->second, bodies);
      }
      if (bodies) {
        inputs.plain.insert(unit.name);
        inputs.writtenBodies.emplace(unit.name, std::move(*bodies));
      }
    }
    inputs.program = programCheckDigest(*expanded, inputs.digests, entry, arguments);
  }
  std::vector<moduleUnit> kept;
  kept.reserve(expanded->size());
  for (moduleUnit& unit : *expanded)
    if (unit.runtime) kept.push_back(std::move(unit));

  auto session = std::make_unique<Session>();
  session->walkPlans = walkPlans;
  session->cancel = cancel;
  session->entryModule = std::string(entry);
  session->sources = std::move(sources);
  session->arguments = arguments;
  predeclareResult(*session);
  for (const moduleUnit& unit : kept) {
    session->moduleImports[unit.name] = unit.imports;
    session->moduleSelections[unit.name] = unit.selections;
    session->exportLists[unit.name] = unit.exports;
    session->formStorage.insert(session->formStorage.end(), unit.storage.begin(), unit.storage.end());
  }

  std::vector<Diagnostic> collected;
  std::optional<Registrations> registrations;
  if (memory) registrations = earlierRegistrations(*memory, kept, inputs.plain);
  Registrations* reuse = registrations ? &*registrations : nullptr;
  runPass(*session, kept, 1, false, collected, reuse, enterTypeDeclarations);
  runPass(*session, kept, 2, false, collected, reuse, enterFunctionDeclarations);
  if (memory) keepRegistrations(*memory, *session, kept, inputs.plain, *registrations, session->sources);
  runPass(*session, kept, 3, false, collected, reuse);
  runPass(*session, kept, kLastDeclarationPass, true, collected, reuse);
  session->moduleValuesReady = true;
  if (stopped()) return failedWith(std::move(session), {});

  if (collected.empty()) {
    collected = validateTypes(*session, memory, reuse);
    if (collected.empty()) {
      std::vector<const function*> settled;
      // A type inferred from another function's body would make that body
      // part of what importers see: no interface keys then.
      const bool readBodies = inferFunctionReturnTypes(*session, memory ? &settled : nullptr);
      if (stopped()) return failedWith(std::move(session), {});
      CheckKeys keys;
      if (memory) keys = checkKeys(*session, kept, inputs, settled, !readBodies);
      collected = checkBodies(*session, kept, keys, memory);
      if (stopped()) return failedWith(std::move(session), {});
    }
  }
  if (session->app.name.empty() && collected.empty()) {
    if (!requireApp) return SessionResult{std::move(session), {}};
    collected.push_back(sessionDiagnostic(diag::kApplicationOrLimit, entrySpan, "expected exactly one app declaration"));
  }
  if (!collected.empty()) return failedWith(std::move(session), std::move(collected));
  if (auto d = checkAndStartApplication(*session)) return failedWith(std::move(session), {std::move(*d)});
  return SessionResult{std::move(session), {}};
}

}  // namespace tavrine::check
