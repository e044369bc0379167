// Program assembly: the qualified forms of a whole program into one
// bytecode module, through a fixed sequence of passes.
#include <algorithm>
#include <deque>

#include "bytecode/opcodes.h"
#include "bytecode/validate.h"
#include "bytecode/vm/prepare.h"
#include "compiler/assembly/declarations.h"
#include "compiler/assembly/function_forms.h"
#include "compiler/assembly/protocols.h"
#include "compiler/assembly/pruning.h"
#include "compiler/assembly/standard_replay.h"
#include "compiler/assembly/syntax_helpers.h"
#include "compiler/compile.h"
#include "compiler/program_compiler.h"
#include "phase0/syntax/node_arena.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Term;
using phase0::TermKind;

// The symbol a header declares; kinds of annotated parameters and of the
// return annotation, nothing else yet.
functionSymbol declaredSymbol(programCompiler& program, const Form& form, const functionHeaderParts& header,
                              uint32_t index) {
  functionSymbol sym;
  sym.index = index;
  sym.typeParams.assign(header.name->typeParameters().begin(), header.name->typeParameters().end());
  std::vector<valueKind> kinds;
  std::vector<std::string> records, variants, types;
  for (const Term& p : header.parameters) {
    typeKind t;
    std::string type;
    if (p.kind == TermKind::Vector) {
      t.kind = valueKind::Vector;
    } else if (p.kind == TermKind::Annotation) {
      t = program.typeNameInScope(termTypeParts(p), sym.typeParams);
      type = termTypeText(p);
    }
    kinds.push_back(t.kind);
    records.push_back(t.record);
    variants.push_back(t.variant);
    types.push_back(type);
  }
  sym.parameter = std::move(kinds);
  sym.parameterRecord = std::move(records);
  sym.parameterVariant = std::move(variants);
  sym.parameterType = std::move(types);
  std::span<const Term> rest(form.terms.data() + 3, form.terms.size() - 3);
  typeKind result = program.returnAnnotationInScope(rest, sym.typeParams);
  sym.resultKind = result.kind;
  sym.resultRecord = result.record;
  sym.resultVariant = result.variant;
  for (const Term& t : rest) {
    if (t.kind == TermKind::ReturnAnnotation) {
      sym.resultType = termTypeText(t);
      break;
    }
  }
  if (auto n = program.intrinsicNames.find(&form); n != program.intrinsicNames.end()) sym.intrinsic = n->second;
  sym.constant = program.constantNames.count(header.name->text) > 0;
  sym.async = program.asyncForms.count(&form) > 0;
  return sym;
}

// Frees a form's terms and children (moved out, the lists are left empty);
// the form itself stays, as the compiler's maps are keyed by its address.
void releaseForm(Form& form) { Form released = std::move(form); }

std::unexpected<Failure> failed(Failure f) { return std::unexpected<Failure>(std::move(f)); }

bool standardForm(const programCompiler& program, const phase0::Form* form) {
  auto path = program.formPaths.find(form);
  return path != program.formPaths.end() && path->second.compare(0, 4, "std/") == 0;
}

// Which functions of the standard modules the program can leave to a light
// lowering: those that no function of the program's own modules, no
// constant and no entry form names, directly or through the functions they
// name. A path naming a protocol method names all its implementations.
// Naming too much only lowers more in full; the check after lowering
// catches a function this walk missed.
std::vector<bool> lightFunctionForms(programCompiler& program, const std::vector<functionForm>& functions,
                                     const FormList& entry) {
  const size_t n = functions.size();
  textMap<size_t> position;
  for (size_t p = 0; p < n; ++p) position[functions[p].name] = p;

  std::vector<bool> named(n, false);
  size_t unnamed = n;
  std::deque<size_t> queue;
  auto mark = [&](size_t p) {
    if (named[p]) return;
    named[p] = true;
    --unnamed;
    queue.push_back(p);
  };
  auto name = [&](std::string_view text) {
    auto found = position.find(text);
    if (found != position.end()) return mark(found->second);
    auto method = program.protocolMethods.find(std::string(text));
    if (method == program.protocolMethods.end()) return;
    for (const auto& [type, implementation] : method->second.implementations) {
      auto p = position.find(implementation);
      if (p != position.end()) mark(p->second);
    }
  };

  std::vector<std::string_view> texts;
  for (size_t p = 0; p < n; ++p) {
    const functionForm& f = functions[p];
    if (!standardForm(program, f.form) || program.constantNames.count(f.name)) mark(p);
  }
  for (const phase0::Form* form : entry) collectPathTexts(std::span<const phase0::Form>(form, 1), texts);
  for (std::string_view text : texts) name(text);
  // Once every function is named, the rest of the walk would name nothing
  // (and a large program's bodies would be read for it).
  while (!queue.empty() && unnamed > 0) {
    const functionForm& f = functions[queue.front()];
    queue.pop_front();
    program.fillBody(*f.form);
    texts.clear();
    shownForm shown(program, *f.form);
    collectPathTexts(std::span<const phase0::Form>(f.form, 1), texts);
    for (std::string_view text : texts) name(text);
  }

  std::vector<bool> light(n);
  for (size_t p = 0; p < n; ++p) light[p] = !named[p];
  return light;
}


}  // namespace

Expected<bytecode::Module> programCompiler::lowerForms(const FormList& input) {
  if (auto stop = contextError()) return failed(*stop);
  auto protocolsLowered = lowerProtocols(*this, input);
  if (!protocolsLowered) return failed(protocolsLowered.error());
  auto constantsLowered = lowerConstants(*this, *protocolsLowered);
  if (!constantsLowered) return failed(constantsLowered.error());
  const FormList forms = std::move(*constantsLowered);
  registerBuiltinResult(*this);

  for (const Form* form : forms) {
    if (auto stop = contextError()) return failed(*stop);
    std::string_view head = form->Head();
    if (head == "record" || head == "variant") {
      if (auto r = registerRecordOrVariant(*this, *form); !r) return failed(r.error());
    }
  }
  for (const Form* form : forms) {
    if (auto stop = contextError()) return failed(*stop);
    std::string_view head = form->Head();
    if (head == "record") {
      if (auto r = compileRecordSchema(*this, *form); !r) return failed(r.error());
    } else if (head == "variant") {
      if (auto r = compileVariantSchema(*this, *form); !r) return failed(r.error());
    }
  }
  {
    // Nothing reads a record's fields or a variant's cases past its schema:
    // they go before the bodies' code grows beside them.
    phase0::ReleaseBatch batch;
    for (Form* form : forms) {
      std::string_view head = form->Head();
      if (head == "record" || head == "variant") form->children.reset();
    }
  }

  std::vector<functionForm> functionForms;
  functionForms.reserve(forms.size());
  // Declarations not read yet, declared once they are: they may be ones
  // that are replayed, whose symbols nothing reads but for their places.
  std::vector<bool> undeclared;
  FormList entry;
  for (Form* form : forms) {
    if (auto stop = contextError()) return failed(*stop);
    std::string_view head = form->Head();
    if (head == "record" || head == "variant") continue;
    if (head != "def" && head != "intrinsic") {
      entry.push_back(form);
      continue;
    }
    shownForm shown(*this, *form, false);
    auto header = functionHeader(*this, *form);
    if (!header) return failed(header.error());
    const std::string& name = header->name->text;
    if (symbols.count(name)) return declarationError(*this, *form, header->name->span, "duplicate function " + shownName(name));
    if (auto r = validateTypeParameters(*this, *header->name); !r) return failed(r.error());
    const auto index = static_cast<uint32_t>(functionForms.size() + 1);
    undeclared.push_back(bodyPending(*form));
    auto declared = symbols.emplace(name, undeclared.back() ? functionSymbol{.index = index}
                                                            : declaredSymbol(*this, *form, *header, index));
    functionForms.push_back(functionForm{form, declared.first->first});
  }
  if (entry.empty())
    return programError(*this, forms.empty() ? phase0::Span{} : forms.front()->span,
                        kNoEntryExpressionMessage);

  std::vector<bool> light;
  if (lowerUnnamedStandardLight) light = lightFunctionForms(*this, functionForms, entry);
  if (probe) {
    ++probe->lowerings;
    noteProbeFunctions(*probe, *this, functionForms);
  }
  if (!light.empty()) replay = planStandardReplay(*this, functionForms, light);
  // Every declaration but the replayed ones is read now, before the passes
  // that read them.
  if (deferredBodies) {
    if (!replay) deferredBodies->fillAll();
    for (size_t p = 0; p < functionForms.size(); ++p) {
      if (!undeclared[p] || replays(p)) continue;
      Form& form = *functionForms[p].form;
      fillBody(form);
      auto header = functionHeader(*this, form);
      if (!header) return failed(header.error());
      functionSymbol& sym = symbols.at(functionForms[p].name);
      sym = declaredSymbol(*this, form, *header, sym.index);
    }
    // Held definitions are qualified as they are shown, against the
    // tables of every unit they may name: those stay then.
    if (!rewriteShown) deferredBodies->settle();
  }
  // A declined replay leaves the module unfinished; the driver lowers the
  // program again without it.
  auto declined = [&] { return bytecode::Module{}; };

  inferFunctionSignaturesAffected(*this, functionForms);
  if (auto stop = contextError()) return failed(*stop);
  if (replayDeclined) return declined();
  specializeClosedIntegerParameters(*this, functionForms, entry);
  if (auto stop = contextError()) return failed(*stop);
  if (replayDeclined) return declined();

  beginDeclaredSlots(functionForms.size());
  // Room for what is replayed, and for some of what is lowered after it.
  if (replay) constants.reserve(constants.size() + replay->poolChanges + 64);
  // Each function's own and its anonymous functions' places in the table.
  std::vector<bool> lightPlaces(functionForms.size() + 1, false);
  {
    // Nothing reads a body once it is lowered, so each goes at once and the
    // program's trees never all sit beside its bytecode. A constant's form
    // stays: the entry block loads it by its name term.
    phase0::ReleaseBatch batch;
    const size_t constantsBefore = constants.size();
    for (size_t p = 0; p < functionForms.size(); ++p) {
      const functionForm& f = functionForms[p];
      if (auto stop = contextError()) return failed(*stop);
      makeConstantRoom(p, functionForms.size(), constantsBefore);
      loweringLight = !light.empty() && light[p];
      Expected<void> r;
      shownForm shown(*this, *f.form);
      if (replays(p)) {
        if (!replayLightFunction(*this, f, *replay, p, reinferred)) {
          replayDeclined = true;
          return declined();
        }
        ++replayedFunctions;
      } else if (loweringLight && probe) {
        r = lowerProbedLightFunction(*this, f);
      } else {
        r = lowerFunction(*this, f);
      }
      if (loweringLight) {
        ++lightLowered;
        lightPlaces[symbols.at(f.name).index] = true;
        lightPlaces.resize(functionCount(), true);
      }
      lightPlaces.resize(functionCount(), false);
      loweringLight = false;
      if (!r) return failed(r.error());
      if (!constantNames.count(f.name)) releaseForm(*f.form);
    }
  }
  // Nothing reads the probe's record past the lowering.
  replay.reset();
  if (auto r = lowerEntry(*this, functionForms, entry); !r) return failed(r.error());
  if (releaseTablesOnceLowered) releaseLoweringTables();
  endDeclaredSlots();
  lightPlaces.resize(functions.size(), false);

  bytecode::Module module;
  module.VersionMajor = 1;
  module.Flags = 0;
  module.Entry = 0;
  module.Constants = std::move(constants);
  module.Functions = std::move(functions);
  module.VersionMinor = bytecode::LeastReadingMinor(module);
  if (!light.empty()) {
    // Only code that is itself light may reach a light function, or the
    // module would keep a function the optimiser did not finish.
    std::vector<uint32_t> roots;
    for (size_t i = 0; i < lightPlaces.size(); ++i)
      if (!lightPlaces[i]) roots.push_back(static_cast<uint32_t>(i));
    // A reference out of range is left for the full lowering to report.
    auto reached = reachedFunctions(module, roots);
    lightFunctionReached = !reached;
    for (size_t i = 0; reached && i < lightPlaces.size() && !lightFunctionReached; ++i)
      lightFunctionReached = lightPlaces[i] && (*reached)[i];
  }
  return module;
}

Expected<bytecode::Module> programCompiler::finishModule(bytecode::Module module) {
  if (skipPrepare) return module;

  if (auto valid = bytecode::Validate(module); !valid) return failed(Failure::plain(valid.error()));
  if (pruneFunctions) {
    const size_t functions = module.Functions.size(), constants = module.Constants.size();
    auto pruned = pruneUnreachableFunctions(std::move(module));
    if (!pruned) return failed(Failure::plain(pruned.error()));
    module = std::move(*pruned);
    // Pruning only removes and renumbers: when it removed no function and
    // no constant, nothing was renumbered either and the module is the one
    // just validated.
    if (module.Functions.size() != functions || module.Constants.size() != constants)
      if (auto valid = bytecode::Validate(module); !valid) return failed(Failure::plain(valid.error()));
  }
  if (!options.prepareForRunning) return module;
  return bytecode::vm::Prepare(std::move(module));
}

}  // namespace tavrine::compiler
