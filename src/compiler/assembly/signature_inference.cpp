// Signature inference: every function body is lowered speculatively
// against the current symbols, what the lowering settled about parameters
// and result is stored back, and the functions that reference a changed
// symbol are lowered again, until nothing changes.
#include <deque>
#include <unordered_map>

#include "compiler/assembly/function_forms.h"
#include "compiler/assembly/standard_replay.h"

namespace tavrine::compiler {

namespace {

// A body that oscillates between two readings would never settle; past
// this many lowerings per function the last signatures stand.
constexpr size_t kLoweringsPerFunction = 64;

bool knownKind(valueKind k) { return k != valueKind::Untyped; }

bool needsLowering(const functionForm& f, const functionSymbol& sym) {
  if (!sym.intrinsic.empty() || !f.hasBody()) return false;
  bool allKnown = knownKind(sym.resultKind);
  bool anyOrFunction = sym.resultKind == valueKind::Any || sym.resultKind == valueKind::Function;
  for (valueKind k : sym.parameter) {
    allKnown = allKnown && knownKind(k);
    anyOrFunction = anyOrFunction || k == valueKind::Any || k == valueKind::Function;
  }
  if (!allKnown) return true;
  if (sym.templatesAnalyzed) return false;
  return !sym.typeParams.empty() || anyOrFunction;
}

// Reads back what one successful lowering settled; true when the symbol
// changed.
bool readBack(const functionBuilder& b, Reg result, const std::vector<Reg>& parameters, functionSymbol& sym) {
  bool changed = false;
  for (size_t k = 0; k < parameters.size(); ++k) {
    Reg p = parameters[k];
    if (p == result && !(sym.resultFromParam && sym.resultParameter == static_cast<int>(k))) {
      sym.resultFromParam = true;
      sym.resultParameter = static_cast<int>(k);
      changed = true;
    }
    if (sym.parameter.at(k) == valueKind::Untyped && concreteInferredKind(b.kindOf(p))) {
      setAt(sym.parameter, k, b.kindOf(p));
      setAt(sym.parameterRecord, k, b.recordOf(p));
      setAt(sym.parameterVariant, k, b.variantOf(p));
      if (sym.typeParams.empty()) {
        if (auto name = b.registerTypeName(p)) setAt(sym.parameterType, k, *name);
      }
      changed = true;
    }
  }
  const std::string& templ = b.templateOf(result);
  if (!templ.empty() && sym.resultType.empty() && templ != sym.resultTemplate) {
    sym.resultTemplate = templ;
    changed = true;
  }
  if (!sym.resultCallable) {
    if (const auto* c = b.registerCallables.find(result)) {
      sym.resultCallable = std::make_shared<const callableSignature>(*c);
      changed = true;
    }
  }
  if (!sym.resultElementCallable) {
    if (const auto* c = b.registerElementCallables.find(result)) {
      sym.resultElementCallable = std::make_shared<const callableSignature>(*c);
      changed = true;
    }
  }
  if (b.typeConstraints != sym.typeConstraints) {
    sym.typeConstraints = b.typeConstraints;
    changed = true;
  }
  if (!sym.templatesAnalyzed) {
    sym.templatesAnalyzed = true;
    changed = true;
  }
  if (sym.resultKind == valueKind::Untyped && concreteInferredKind(b.kindOf(result))) {
    sym.resultKind = b.kindOf(result);
    sym.resultRecord = b.recordOf(result);
    sym.resultVariant = b.variantOf(result);
    if (auto name = b.registerTypeName(result)) sym.resultType = *name;
    changed = true;
  }
  return changed;
}

}  // namespace

void inferFunctionSignaturesAffected(programCompiler& program, const std::vector<functionForm>& functions, bool again) {
  const size_t n = functions.size();
  program.beginDeclaredSlots(n);

  // Callee to the positions referencing it, each once and in order. Read
  // only once a lowering changes a symbol, which a program of typed
  // functions never does, so it is gathered then.
  std::unordered_map<std::string, std::vector<size_t>> dependents;
  bool dependentsGathered = false;
  auto gatherDependents = [&] {
    dependentsGathered = true;
    std::vector<std::string_view> names;
    for (size_t p = 0; p < n; ++p) {
      if (program.replays(p)) continue;
      names.clear();
      shownForm shown(program, *functions[p].form);
      collectPathTexts(functions[p].form->children, names);
      for (std::string_view name : names) {
        auto callee = program.symbols.find(name);
        if (callee == program.symbols.end()) continue;
        std::vector<size_t>& positions = dependents[callee->first];
        if (positions.empty() || positions.back() != p) positions.push_back(p);
      }
    }
  };

  std::deque<size_t> queue;
  std::vector<bool> queued(n + 1, false);
  auto enqueue = [&](size_t index) {
    if (index == 0 || index > n || queued[index]) return;
    queued[index] = true;
    queue.push_back(index);
  };
  for (size_t p = 0; p < n; ++p) {
    if (!program.replays(p) && program.symbols.count(functions[p].name)) enqueue(p + 1);
  }

  size_t budget = kLoweringsPerFunction * (n + 1);
  // The replayed functions were lowered this often in their probe, out of
  // the same budget. A budget that runs out cuts the inference short, and
  // where it would have cut the program's is not known: the replay is
  // declined then.
  if (program.replay) {
    size_t reserved = again ? program.replay->reinferences : program.replay->inferences;
    if (reserved >= budget) {
      program.replayDeclined = true;
      return;
    }
    budget -= reserved;
  }
  std::vector<Reg> parameters;
  while (!queue.empty()) {
    if (program.contextError()) return;
    if (budget == 0) {
      if (program.replay) program.replayDeclined = true;
      return;
    }
    size_t index = queue.front();
    queue.pop_front();
    queued[index] = false;
    const functionForm& f = functions[index - 1];
    if (!needsLowering(f, program.symbols.at(f.name))) continue;
    functionSymbol sym = program.symbols.at(f.name);
    --budget;
    if (program.probe) noteProbeInference(*program.probe, f.name, again);

    size_t constants = program.constants.size();
    program.truncateFunctions(n + 1);
    functionBuilder* b = program.builderForInference();
    b->resultType = sym.resultType;
    b->typeParams = sym.typeParams;
    b->reuseRegisters = program.reusesRegisters(f.name);
    shownForm shown(program, *f.form);
    bool bound = bindSpeculativeParameters(*b, f, sym, parameters);
    auto result = bound ? b->compileBlock(std::span<const phase0::Form>(f.form->children), true) : Expected<Reg>(Reg(0));
    program.constants.resize(constants);
    program.truncateFunctions(n + 1);
    if (!bound || !result) continue;

    bool changed = readBack(*b, *result, parameters, sym);
    program.symbols[f.name] = std::move(sym);
    if (!changed) continue;
    if (!dependentsGathered) gatherDependents();
    if (auto d = dependents.find(f.name); d != dependents.end()) {
      for (size_t p : d->second) enqueue(p + 1);
    }
  }
  if (program.replay && budget == 0) program.replayDeclined = true;
}

}  // namespace tavrine::compiler
