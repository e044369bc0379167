/*
 * Tracks what a function builder knows of each register's value: facts are noted for a register,
 * copied along with a move and forgotten once the register is given back. Kinds, types and
 * templates sit in lists indexed by register, the other facts in flags and sorted tables.
 * settleTemporary and dropTemporaries both give back the registers from a mark on, but only when
 * registersFreeFrom finds no binding or capture there. Both raise registerPeak first, as
 * nextRegister then goes down.
 */
#include "compiler/function_builder.h"

#include <algorithm>

namespace tavrine::compiler {

void functionBuilder::rememberBinding(const std::string& name, Reg r) { bindings[name] = r; }

// An empty name leaves an earlier entry standing rather than erasing it.
void functionBuilder::rememberRegisterRecord(Reg r, const std::string& record) {
  if (!record.empty()) registerRecords.set(r, record);
}

void functionBuilder::rememberRegisterVariant(Reg r, const std::string& variant) {
  if (!variant.empty()) registerVariants.set(r, variant);
}

void functionBuilder::rememberRegisterType(Reg r, const std::string& type) {
  if (type.empty()) return;
  setKind(r, kindOf(r));  // grows the lists when needed
  registerTypes[r] = type;
}

void functionBuilder::rememberRegisterTemplate(Reg r, const std::string& templ) {
  if (templ.empty()) return;
  setKind(r, kindOf(r));
  registerTemplates[r] = templ;
}

void functionBuilder::setRegisterCallable(Reg r, callableSignature sig) { registerCallables.set(r, std::move(sig)); }
void functionBuilder::setRegisterElementCallable(Reg r, callableSignature sig) {
  registerElementCallables.set(r, std::move(sig));
}
void functionBuilder::setRegisterTask(Reg r, functionSymbol sym) { registerTasks.set(r, std::move(sym)); }

void functionBuilder::copyRegisterMetadata(Reg d, Reg s) {
  // Comes first because it grows the lists that the next two lines index by d.
  setKind(d, kindOf(s));
  registerTypes[d] = typeOf(s);
  registerTemplates[d] = templateOf(s);
  registerMixed.set(d, registerMixed.has(s));
  registerDynamic.set(d, registerDynamic.has(s));
  // The copies below run only where s has an entry, so d's old ones must go first. For the same
  // reason d must differ from s, or its own entries would be lost.
  registerRecords.erase(d);
  registerVariants.erase(d);
  registerCallables.erase(d);
  registerElementCallables.erase(d);
  registerTasks.erase(d);
  if (const auto* v = registerRecords.find(s); v && !v->empty()) registerRecords.set(d, *v);
  if (const auto* v = registerVariants.find(s); v && !v->empty()) registerVariants.set(d, *v);
  if (const auto* v = registerCallables.find(s)) registerCallables.set(d, *v);
  if (const auto* v = registerElementCallables.find(s)) registerElementCallables.set(d, *v);
  if (const auto* v = registerTasks.find(s)) registerTasks.set(d, *v);
}

// The lists keep their length and have their entries blanked, while the tables are cut short.
void functionBuilder::clearRegisterMetadataFrom(int first) {
  if (first < 0) first = 0;
  if (static_cast<size_t>(first) < registerKinds.size()) {
    for (size_t r = first; r < registerKinds.size(); ++r) registerKinds[r] = valueKind::Untyped;
    if (first < kMaxRegisters) {
      registerMixed.clearFrom(first);
      registerDynamic.clearFrom(first);
    }
  }
  registerRecords.eraseFrom(first);
  registerVariants.eraseFrom(first);
  registerCallables.eraseFrom(first);
  registerElementCallables.eraseFrom(first);
  registerTasks.eraseFrom(first);
  for (size_t r = first; r < registerTypes.size(); ++r) registerTypes[r].clear();
  for (size_t r = first; r < registerTemplates.size(); ++r) registerTemplates[r].clear();
}

// One binding or capture holds the whole range: with mark 5, a binding in register 7 keeps 5 and 6
// taken too.
bool functionBuilder::registersFreeFrom(int mark) const {
  if (!reuseRegisters) return false;
  for (const auto& [name, r] : bindings)
    if (r >= mark) return false;
  for (Reg r : captureRegisters)
    if (r >= mark) return false;
  return true;
}

namespace {

// Whether registers from `mark` on are taken and free to give back.
bool temporariesFrom(const functionBuilder& b, int mark) { return b.nextRegister > mark && b.registersFreeFrom(mark); }

}  // namespace

// With mark 4, result 6 and nextRegister 7, the value moves to 4, nextRegister becomes 5 and the
// facts from 5 on are cleared. A result below the mark is returned as it is, with nothing given
// back.
Reg functionBuilder::settleTemporary(int mark, Reg result, const phase0::Span& span) {
  if (result < mark || !temporariesFrom(*this, mark)) return result;
  registerPeak = std::max(registerPeak, nextRegister);
  const Reg to = static_cast<Reg>(mark);
  if (result != to) {
    copyRegisterMetadata(to, result);
    emit(bytecode::Opcode::MOVE, to, result, 0, 0, span);
  }
  nextRegister = mark + 1;
  clearRegisterMetadataFrom(mark + 1);
  return to;
}

void functionBuilder::dropTemporaries(int mark) {
  if (!temporariesFrom(*this, mark)) return;
  registerPeak = std::max(registerPeak, nextRegister);
  nextRegister = mark;
  clearRegisterMetadataFrom(mark);
}

// An empty list yields 0, which is also a valid register, so the caller must go by the number of
// sources. If an allocation fails, the moves already emitted stay.
Expected<Reg> functionBuilder::copyRegisterWindow(std::span<const Reg> sources, const phase0::Span& span) {
  Reg first = 0;
  bool any = false;
  for (Reg source : sources) {
    auto fresh = allocateRegister(span);
    if (!fresh) return fresh;
    if (!any) first = *fresh;
    any = true;
    copyRegisterMetadata(*fresh, source);
    emit(bytecode::Opcode::MOVE, *fresh, source, 0, 0, span);
  }
  return first;
}

}  // namespace tavrine::compiler
