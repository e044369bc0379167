// Closed-parameter specialisation: parameters that every direct call
// passes the same concrete type are compiled with that type, and generic
// functions whose calls agree become plain functions of those types.
//
// A function's calls of itself are calls too: after the parameters are
// closed, each body is lowered again with the closed parameters and its own
// calls observed, and a closing that one of them contradicts is undone, so
// recursion is closed only when it agrees with the outside calls.
#include <map>

#include "compiler/assembly/call_types.h"
#include "compiler/assembly/function_forms.h"
#include "compiler/assembly/standard_replay.h"
#include "compiler/types/type_text.h"
#include "phase0/syntax/type_reference.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Term;
using phase0::TermKind;

struct poolMarks {
  size_t constants;
  size_t functions;
};

void cutBack(programCompiler& program, const poolMarks& marks) {
  program.constants.resize(marks.constants);
  program.truncateFunctions(marks.functions);
}

// A function the replay reaches must stay as its probe saw it.
void noteSettled(programCompiler& program, const std::string& name) {
  if (program.probe) noteProbeSettled(*program.probe, name);
  if (program.replay && program.replay->unsettled.count(name)) program.replayDeclined = true;
}

void detachParameters(functionSymbol& sym) {
  sym.parameter.detach();
  sym.parameterRecord.detach();
  sym.parameterVariant.detach();
  sym.parameterType.detach();
}

void setParameter(functionSymbol& sym, size_t i, valueKind kind, const std::string& type, const typeKind& names) {
  setAt(sym.parameter, i, kind);
  setAt(sym.parameterType, i, type);
  setAt(sym.parameterRecord, i, names.record);
  setAt(sym.parameterVariant, i, names.variant);
}

std::string substituted(const std::string& type, const std::map<std::string, std::string, std::less<>>& bindings) {
  phase0::TypeNameParts out = phase0::SubstituteTypeReference(phase0::TypeNameParts{type}, bindings);
  return out.empty() || out.front().empty() ? type : out.front();
}

// A parameter written without a type whose kind inference left open (or
// only numeric): the one kind of parameter that observed calls may close.
bool closableParameter(const functionForm& f, const functionSymbol& sym, size_t l) {
  if (f.parameters()[l].kind != TermKind::Path) return false;
  valueKind k = sym.parameter.at(l);
  return k == valueKind::Untyped || k == valueKind::Any || k == valueKind::Number;
}

// A generic function that its calls may turn into a plain one.
bool specialisableGeneric(const functionSymbol& sym) {
  return !sym.typeParams.empty() && sym.intrinsic.empty() && !sym.constant && !sym.async && !sym.resultCallable &&
         !sym.resultElementCallable;
}

// Whether the function could change by what its calls pass.
bool callsCouldSettle(const programCompiler& program, const functionForm& f) {
  const functionSymbol& sym = program.symbols.at(f.name);
  if (specialisableGeneric(sym)) return true;
  shownForm shown(program, *f.form, false);
  for (size_t l = 0; l < f.parameters().size(); ++l)
    if (closableParameter(f, sym, l)) return true;
  return false;
}

// Whether any function could: when none can, observing the calls (one more
// lowering of every body) would settle nothing. The replayed ones are the
// plan's to say.
bool anyFunctionCallsCouldSettle(const programCompiler& program, const std::vector<functionForm>& functions) {
  for (size_t p = 0; p < functions.size(); ++p)
    if (!program.replays(p) && callsCouldSettle(program, functions[p])) return true;
  return false;
}

// Lowers a body once more to observe its calls, with its parameters bound
// as its final lowering binds them when nothing of it is closed: the
// speculative binding leaves an untyped parameter without any
// representation, which some forms refuse where the final, boxed one is
// accepted. True when the body lowers so.
bool observeAsFinal(programCompiler& program, const functionForm& f, const functionSymbol& sym) {
  program.callTypes.clear();
  functionBuilder* b = program.builderForInference();
  b->selfName = f.name;
  b->resultType = sym.resultType;
  b->typeParams = sym.typeParams;
  b->reuseRegisters = program.reusesRegisters(f.name);
  std::vector<Reg> parameters;
  return bindFinalParameters(*b, f, sym, nullptr, false, parameters) &&
         b->compileBlock(std::span<const Form>(f.form->children), true);
}

// A body whose calls were not observed: every function it names but
// itself may be called by it with anything, as if passed on as a value.
void noteUnobservedCalls(const programCompiler& program, const functionForm& f, std::set<std::string>& unobserved) {
  std::vector<std::string_view> names;
  collectPathTexts(f.form->children, names);
  for (std::string_view name : names) {
    auto callee = program.symbols.find(name);
    if (callee != program.symbols.end() && callee->first != f.name) unobserved.insert(callee->first);
  }
}

// Observes the calls of every body and of the entry; false when the entry
// does not lower. A body that lowers neither way leaves the functions it
// names in `unobserved`, and only those: what one function's calls can
// tell of another never hangs on an unrelated body.
bool observeProgram(programCompiler& program, const std::vector<functionForm>& functions, const FormList& entry,
                    callTypeMap& merged, std::set<std::string>& unobserved) {
  std::vector<Reg> parameters;
  // Nothing reads the constants a speculative body adds once it is lowered,
  // and the caller cuts them back anyway: dropped after each body, they
  // never fill a program's pool beside its trees.
  const size_t constants = program.constants.size();
  for (size_t p = 0; p < functions.size(); ++p) {
    const functionForm& f = functions[p];
    const functionSymbol& sym = program.symbols.at(f.name);
    if (program.replays(p)) {
      // What the body passed in its probe.
      const standardProbeRecord& record = program.replay->record;
      const probedFunction& probed = *program.replay->replayed[p];
      for (const auto& [callee, observations] : probed.calls)
        mergeCallTypeObservations(merged[record.functions[callee].name], observations);
      if (probed.observationFailed)
        for (uint32_t callee : probed.references)
          if (record.functions[callee].name != f.name) unobserved.insert(record.functions[callee].name);
      continue;
    }
    if (!sym.intrinsic.empty() || !f.hasBody()) continue;
    program.constants.resize(constants);
    program.callTypes.clear();
    functionBuilder* b = program.builderForInference();
    b->selfName = f.name;
    b->resultType = sym.resultType;
    b->typeParams = sym.typeParams;
    b->reuseRegisters = program.reusesRegisters(f.name);
    shownForm shown(program, *f.form);
    bool lowered = bindSpeculativeParameters(*b, f, sym, parameters) &&
                   b->compileBlock(std::span<const Form>(f.form->children), true);
    if (!lowered) {
      program.constants.resize(constants);
      lowered = observeAsFinal(program, f, sym);
    }
    if (!lowered) {
      if (program.probe) noteProbeObservationFailed(*program.probe, f.name);
      noteUnobservedCalls(program, f, unobserved);
      continue;
    }
    if (program.probe) noteProbeCalls(*program.probe, f.name, program.callTypes);
    mergeCallTypeObservationMaps(merged, program.callTypes);
  }
  program.callTypes = std::move(merged);
  functionBuilder* b = program.builderForInference();
  b->reuseRegisters = program.reusesRegisters(kEntryName);
  for (const functionForm& f : functions) {
    const functionSymbol& sym = program.symbols.at(f.name);
    if (!sym.constant) continue;
    if (!b->compileConstantReference(*f.nameTerm(), false, sym)) return false;
  }
  return static_cast<bool>(b->compileBlock(std::span<const Form* const>(entry), true));
}

// The calls a body makes of itself, lowered with the parameters as the
// final lowering will bind them; nothing when the body does not lower.
std::optional<std::vector<callTypeObservation>> selfCalls(programCompiler& program, const functionForm& f,
                                                          const std::set<int>& closed, bool concrete) {
  const functionSymbol& sym = program.symbols.at(f.name);
  if (!sym.intrinsic.empty() || !f.hasBody()) return std::vector<callTypeObservation>{};
  // The program's observations stay as they are; these go to a map of
  // their own.
  callTypeMap kept;
  std::swap(kept, program.callTypes);
  struct restore {
    programCompiler& program;
    callTypeMap& kept;
    ~restore() { std::swap(kept, program.callTypes); }
  } restoreAfter{program, kept};
  functionBuilder* b = program.builderForInference();
  b->resultType = sym.resultType;
  b->typeParams = concrete ? std::vector<std::string>(f.nameTerm()->typeParameters().begin(), f.nameTerm()->typeParameters().end())
                           : sym.typeParams;
  b->reuseRegisters = program.reusesRegisters(f.name);
  std::vector<Reg> parameters;
  shownForm shown(program, *f.form);
  if (!bindFinalParameters(*b, f, sym, &closed, concrete, parameters)) return std::nullopt;
  if (!b->compileBlock(std::span<const Form>(f.form->children), true)) return std::nullopt;
  auto found = program.callTypes.find(f.name);
  if (found == program.callTypes.end()) return std::vector<callTypeObservation>{};
  return std::move(found->second);
}

// Whether every observed self-call passes what parameter i now takes: its
// kind before the call settled it (an argument of unknown kind takes the
// parameter's type at the call, so the type name alone proves nothing),
// and for a typed parameter its type.
bool selfCallAgrees(const std::vector<callTypeObservation>& calls, size_t i, const functionSymbol& sym) {
  if (i >= calls.size() || !calls[i].seen) return true;
  const callTypeObservation& o = calls[i];
  valueKind wanted = sym.parameter.at(i);
  if (wanted == valueKind::Int) return o.consistent && o.kind == valueKind::Int;
  return o.kindConsistent && o.kind == wanted && o.typeConsistent && o.typeName == sym.parameterType.at(i);
}

void closeParameters(programCompiler& program, const std::vector<functionForm>& functions,
                     const std::set<std::string>& escaped, bool& changed) {
  for (size_t p = 0; p < functions.size(); ++p) {
    const functionForm& f = functions[p];
    if (program.replays(p) || escaped.count(f.name)) continue;
    auto observed = program.callTypes.find(f.name);
    if (observed == program.callTypes.end()) continue;
    functionSymbol sym = program.symbols.at(f.name);
    const functionSymbol original = sym;
    std::set<int> closed;
    bool detached = false;
    shownForm shown(program, *f.form, false);
    for (size_t l = 0; l < f.parameters().size(); ++l) {
      valueKind K = sym.parameter.at(l);
      if (!closableParameter(f, sym, l) || l >= observed->second.size()) continue;
      const callTypeObservation& o = observed->second[l];
      if (!o.seen) continue;
      std::optional<std::pair<valueKind, typeKind>> closing;
      if ((K == valueKind::Untyped || K == valueKind::Number) && o.consistent && o.kind == valueKind::Int) {
        closing.emplace(valueKind::Int, typeKind{});
      } else if ((K == valueKind::Untyped || K == valueKind::Any) && o.typeConsistent) {
        typeKind t = program.typeName(o.typeName);
        if (t.kind == valueKind::Vector || t.kind == valueKind::Dict || t.kind == valueKind::Record ||
            t.kind == valueKind::Variant)
          closing.emplace(t.kind, t);
      }
      if (!closing) continue;
      if (!detached) {
        detachParameters(sym);
        detached = true;
      }
      setParameter(sym, l, closing->first, closing->first == valueKind::Int ? "Int" : o.typeName, closing->second);
      closed.insert(static_cast<int>(l));
    }
    if (closed.empty()) continue;
    program.symbols[f.name] = sym;
    // Undo the closings that the function's own calls contradict, until
    // the rest agree with them.
    while (!closed.empty()) {
      auto calls = selfCalls(program, f, closed, false);
      if (!calls) {
        closed.clear();
        break;
      }
      std::set<int> kept;
      for (int l : closed) {
        if (selfCallAgrees(*calls, static_cast<size_t>(l), program.symbols.at(f.name))) kept.insert(l);
      }
      if (kept.size() == closed.size()) break;
      functionSymbol& current = program.symbols.at(f.name);
      for (int l : closed) {
        if (kept.count(l)) continue;
        size_t i = static_cast<size_t>(l);
        setParameter(current, i, original.parameter.at(i), original.parameterType.at(i),
                     typeKind{original.parameter.at(i), original.parameterRecord.at(i), original.parameterVariant.at(i)});
      }
      closed = std::move(kept);
    }
    if (closed.empty()) {
      program.symbols[f.name] = original;
      continue;
    }
    program.closedConcreteParameters[f.name] = closed;
    changed = true;
    noteSettled(program, f.name);
  }
}

bool specializeGeneric(programCompiler& program, const functionForm& f, const std::vector<callTypeObservation>* calls) {
  functionSymbol sym = program.symbols.at(f.name);
  const std::vector<std::string>& params = sym.typeParams;
  typeBindings bindings;
  for (size_t i = 0; i < sym.parameterCount(); ++i) {
    const std::string declared = sym.parameterType.at(i);
    if (!typeReferenceUsesParameters(declared, params)) continue;
    if (!calls || i >= calls->size() || !(*calls)[i].seen || !(*calls)[i].typeConsistent) return false;
    if (!program.inferCompilerTypeReference(declared, (*calls)[i].typeName, params, bindings)) return false;
  }
  if (bindings.size() != params.size()) return false;
  std::map<std::string, std::string, std::less<>> bound;
  for (const auto& p : params) {
    auto it = bindings.find(p);
    if (it == bindings.end() || !concreteSpecializationType(it->second) ||
        typeReferenceUsesParameters(it->second, params))
      return false;
    bound[p] = it->second;
  }
  functionSymbol out = sym;
  detachParameters(out);
  for (size_t i = 0; i < sym.parameterCount(); ++i) {
    std::string type = substituted(sym.parameterType.at(i), bound);
    if (type.empty() || typeReferenceUsesParameters(type, params)) return false;
    typeKind t = program.typeName(type);
    if (t.kind == valueKind::Untyped) return false;
    setParameter(out, i, t.kind, type, t);
  }
  if (sym.resultType.empty()) return false;
  std::string result = substituted(sym.resultType, bound);
  if (!concreteSpecializationType(result) || typeReferenceUsesParameters(result, params)) return false;
  typeKind r = program.typeName(result);
  if (r.kind == valueKind::Untyped) return false;
  out.resultKind = r.kind;
  out.resultRecord = r.record;
  out.resultVariant = r.variant;
  out.resultType = result;
  if (!out.resultTemplate.empty()) out.resultTemplate = substituted(out.resultTemplate, bound);
  for (auto& c : out.typeConstraints) {
    c.expected = substituted(c.expected, bound);
    c.actual = substituted(c.actual, bound);
  }
  out.typeParams.clear();
  program.symbols[f.name] = out;

  // The body's own calls must agree with the plain signature.
  auto self = selfCalls(program, f, {}, true);
  bool agrees = static_cast<bool>(self);
  for (size_t i = 0; agrees && i < sym.parameterCount(); ++i) {
    if (typeReferenceUsesParameters(sym.parameterType.at(i), params)) agrees = selfCallAgrees(*self, i, out);
  }
  if (!agrees) {
    program.symbols[f.name] = std::move(sym);
    return false;
  }
  return true;
}

void markEscapes(const programCompiler& program, const Form& form, std::set<std::string>& out);

void markEscapes(const programCompiler& program, const Term& term, std::set<std::string>& out) {
  if (term.kind == TermKind::Path && program.symbols.count(term.text)) out.insert(term.text);
  for (const auto& item : term.items) markEscapes(program, item, out);
  if (term.expr) markEscapes(program, *term.expr, out);
  for (const auto& part : term.stringParts())
    if (part.expr) markEscapes(program, *part.expr, out);
}

void markEscapes(const programCompiler& program, const Form& form, std::set<std::string>& out) {
  bool callHead = (form.terms.size() > 1 || !form.children.empty()) && !form.terms.empty() &&
                  form.terms[0].kind == TermKind::Path && program.symbols.count(form.terms[0].text);
  for (size_t i = callHead ? 1 : 0; i < form.terms.size(); ++i) markEscapes(program, form.terms[i], out);
  for (const auto& child : form.children) markEscapes(program, child, out);
}

}  // namespace

std::set<std::string> escapedFunctionValues(const programCompiler& program, const std::vector<functionForm>& functions,
                                            const FormList& entry) {
  std::set<std::string> out;
  for (size_t p = 0; p < functions.size(); ++p) {
    if (program.replays(p)) {
      // What the body passed on in its probe.
      for (uint32_t e : program.replay->replayed[p]->escapes) out.insert(program.replay->record.functions[e].name);
      continue;
    }
    std::set<std::string> own;
    std::set<std::string>& into = program.probe ? own : out;
    shownForm shown(program, *functions[p].form);
    for (const Form& child : functions[p].form->children) markEscapes(program, child, into);
    if (program.probe) {
      noteProbeEscapes(*program.probe, functions[p].name, own);
      out.insert(own.begin(), own.end());
    }
  }
  for (const Form* form : entry) markEscapes(program, *form, out);
  return out;
}

void specializeClosedIntegerParameters(programCompiler& program, const std::vector<functionForm>& functions,
                                       const FormList& entry) {
  program.closedConcreteParameters.clear();
  program.reinferred = false;
  const standardReplayPlan* replay = program.replay.get();
  if (program.probe)
    for (const functionForm& f : functions) noteProbeCouldSettle(*program.probe, f.name, callsCouldSettle(program, f));
  // A probe observes the calls whatever its functions are, so that its
  // record says how each body fares when a program's calls are observed.
  if (!anyFunctionCallsCouldSettle(program, functions) && !(replay && replay->couldSettle) && !program.probe) {
    program.callTypes.clear();
    return;
  }
  std::set<std::string> escaped = escapedFunctionValues(program, functions, entry);
  program.collectCallTypes = true;
  poolMarks marks{program.constants.size(), program.functionCount()};

  callTypeMap merged;
  // Functions some of whose calls were not observed keep their parameters,
  // as escaped ones do.
  std::set<std::string> unobserved;
  bool observed = observeProgram(program, functions, entry, merged, unobserved);
  escaped.merge(unobserved);
  if (program.probe) program.probe->record.observed = observed;
  cutBack(program, marks);
  if (replay) {
    // Where the probe's replayed functions settled but this program's
    // observation fails, or the other way round, the probe's record does
    // not hold.
    if (observed != replay->record.observed && (observed || replay->settled)) {
      program.replayDeclined = true;
      return;
    }
  }
  bool changed = observed && replay && replay->settled;
  if (observed) {
    closeParameters(program, functions, escaped, changed);
    cutBack(program, marks);
    for (size_t p = 0; p < functions.size(); ++p) {
      const functionForm& f = functions[p];
      if (program.replays(p) || escaped.count(f.name)) continue;
      if (!specialisableGeneric(program.symbols.at(f.name))) continue;
      auto calls = program.callTypes.find(f.name);
      if (specializeGeneric(program, f, calls == program.callTypes.end() ? nullptr : &calls->second)) {
        changed = true;
        noteSettled(program, f.name);
      }
      cutBack(program, marks);
    }
  }
  program.collectCallTypes = false;
  program.callTypes.clear();
  if (program.probe) changed = program.probe->reinfer;
  if (!changed) return;
  program.reinferred = true;
  for (const functionForm& f : functions) {
    bool annotated = false;
    shownForm shown(program, *f.form, false);
    for (const Term& term : f.form->terms) annotated = annotated || term.kind == TermKind::ReturnAnnotation;
    if (annotated) continue;
    functionSymbol& sym = program.symbols.at(f.name);
    sym.resultKind = valueKind::Untyped;
    sym.resultRecord.clear();
    sym.resultVariant.clear();
    sym.resultType.clear();
    sym.resultTemplate.clear();
    sym.resultCallable.reset();
    sym.templatesAnalyzed = false;
  }
  inferFunctionSignaturesAffected(program, functions, true);
}

}  // namespace tavrine::compiler
