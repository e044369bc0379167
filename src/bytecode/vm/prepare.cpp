/*
 * Derives lookup tables from a module's code and constants before it runs, and checks later that
 * such tables still match the module. Prepare clears the old tables, then fills m.plans in one
 * pass after another; each table is indexed either by function or by constant. The prepared code
 * and the traits come last, and withPreparedFamilies can redo that stage alone on a copy. The
 * Current checks treat an empty table as not built and therefore valid, and otherwise recompute or
 * compare each stored entry.
 */
#include "bytecode/vm/prepare.h"

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/prepared_code.h"
#include "bytecode/vm/run_state.h"
#include "bytecode/vm/int_folds.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/string_dict_kernels.h"
#include <bit>
#include <utility>

#include "intrinsic/dispatch.h"
#include "value/builders.h"
#include "value/interned.h"
#include "value/plain.h"

namespace tavrine::bytecode::vm {

using value::Object;

namespace {

// One matching instruction is enough, because prepareIntRemainders covers the whole constant pool
// whichever constants are used as divisors. For INT_BINARY_CONST and INT_RETURN the operation is
// chosen by C, so the opcode alone does not decide. An opcode missing from this switch does not
// cause Prepare to build the table.
bool usesRemainders(const Module& m) {
  for (const Function& f : m.Functions)
    for (const Instruction& in : f.Code) {
      switch (in.Op) {
        case Opcode::INT_BINARY_CONST:
          if (in.C == 4) return true;
          break;
        case Opcode::INT_RETURN:
          if (in.C == 4 || in.C == 9 || in.C == 10) return true;
          break;
        case Opcode::INT_MULTIPLY_REMAINDER_CONST:
        case Opcode::INT_REMAINDER_PREDICATE_CONST:
        case Opcode::INT_ADD_REMAINDER_CONST:
        case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3:
          return true;
        default: break;
      }
    }
  return false;
}

// INTRINSIC names its native through a constant index in Imm, so the index is bounds-checked
// before the name is compared. Prepare keeps the answer as a flag on the module itself, not in
// plans.
bool usesSourceTokens(const Module& m) {
  for (const Function& f : m.Functions)
    for (const Instruction& in : f.Code)
      if (in.Op == Opcode::INTRINSIC && in.Imm >= 0 && static_cast<size_t>(in.Imm) < m.Constants.size() &&
          m.Constants[in.Imm].String == "source.tokens")
        return true;
  return false;
}

bool registerMatches(const Value& v, const Constant& c) {
  switch (c.Kind) {
    case ConstantKind::Bool: return v.isBool() && v.asBool() == c.Bool;
    case ConstantKind::Int: return v.isInt() && v.asInt() == c.Int;
    // Compared by bits, not by ==: a NaN constant still matches its own register, while 0.0 and
    // -0.0 count as different.
    case ConstantKind::Float: return v.isFloat() && v.payload() == std::bit_cast<uint64_t>(c.Float);
    case ConstantKind::String: {
      const value::String* s = value::asString(v);
      return s && s->text() == c.String;
    }
    // Any other constant kind is expected to sit in its register as nil.
    default: return v.isNil();
  }
}

// The constants a MAKE_VECTOR at `at` surely receives: its element
// registers are loaded by the LOAD_CONSTs right before it, in order, and no
// jump lands after the first of them, so nothing else can reach the vector.
bool constantElements(const Function& f, size_t at, const std::vector<bool>& targets, size_t constantCount,
                      std::vector<uint32_t>& out) {
  const Instruction& mv = f.Code[at];
  // The n loads must fit in front of `at`. With at = 7 and Imm = 3 they are instructions 4, 5 and
  // 6, writing registers B, B+1 and B+2; an Imm of 8 would start before the function does.
  if (mv.Op != Opcode::MAKE_VECTOR || mv.C == 1 || mv.Imm <= 0 || static_cast<size_t>(mv.Imm) > at) return false;
  size_t n = static_cast<size_t>(mv.Imm);
  // A false return after this point can leave a partial list in out, so callers may read it only
  // after true.
  out.clear();
  for (size_t j = 0; j < n; ++j) {
    size_t i = at - n + j;
    const Instruction& load = f.Code[i];
    if (load.Op != Opcode::LOAD_CONST || load.A != static_cast<uint8_t>(mv.B + j)) return false;
    if (load.Imm < 0 || static_cast<size_t>(load.Imm) >= constantCount) return false;
    // A jump to the first load is harmless, since all n loads still run after it.
    if (j > 0 && targets[i]) return false;
    out.push_back(static_cast<uint32_t>(load.Imm));
  }
  // A jump straight to the MAKE_VECTOR would skip the loads and find other values in the
  // registers.
  return !targets[at];
}

}  // namespace

std::vector<bool> jumpTargets(const Function& f) {
  // The extra slot lets a jump to just past the last instruction be recorded; targets outside the
  // table are dropped.
  std::vector<bool> targets(f.Code.size() + 1, false);
  for (const Instruction& in : f.Code)
    if (jumpsToImm(in.Op) && in.Imm >= 0 && static_cast<size_t>(in.Imm) < targets.size())
      targets[in.Imm] = true;
  return targets;
}

std::vector<intRemainderMagic> prepareIntRemainders(const std::vector<Constant>& constants) {
  std::vector<intRemainderMagic> out(constants.size());
  for (size_t i = 0; i < constants.size(); ++i) {
    const Constant& c = constants[i];
    // Skipped constants keep a default entry, so entry k still belongs to constant k.
    if (c.Kind != ConstantKind::Int || c.Int == 0) continue;
    // Negated as unsigned, because the smallest Int has no positive counterpart; its magnitude
    // comes out as 2^63.
    uint64_t magnitude = c.Int < 0 ? 0 - static_cast<uint64_t>(c.Int) : static_cast<uint64_t>(c.Int);
    intRemainderMagic& magic = out[i];
    magic.divisor = c.Int;
    // This is floor(2^64 / magnitude), worked out without a 65-bit value: 2^64 - 1 is divided, and
    // 1 is added when the remainder shows that magnitude divides 2^64 exactly. For 8 the quotient
    // is 2^61 - 1 with remainder 7, giving 2^61; for 10 the remainder is 5, so nothing is added.
    // Magnitude 1 would need 2^64 itself, which does not fit, so 0 is stored.
    magic.multiplier = magnitude == 1 ? 0 : ~uint64_t{0} / magnitude + (~uint64_t{0} % magnitude == magnitude - 1);
    magic.valid = true;
  }
  return out;
}

bool preparedConstantRegistersCurrent(const Module& m) {
  if (m.plans.constantRegisters.empty()) return true;
  if (m.plans.constantRegisters.size() != m.Constants.size()) return false;
  for (size_t i = 0; i < m.Constants.size(); ++i)
    if (!registerMatches(m.plans.constantRegisters[i], m.Constants[i])) return false;
  return true;
}

bool preparedStaticVectorsCurrent(const Module& m) {
  if (m.plans.staticVectors.empty()) return true;
  if (m.plans.staticVectors.size() != m.Functions.size()) return false;
  std::vector<uint32_t> constants;
  for (size_t f = 0; f < m.Functions.size(); ++f) {
    const Function& fn = m.Functions[f];
    std::vector<bool> targets = jumpTargets(fn);
    for (const staticVectorLiteral& lit : m.plans.staticVectors[f]) {
      if (!lit.valid) continue;
      // The order matters: the bounds test protects the code access in constantElements, which
      // then fills the list compared last.
      if (lit.instruction >= fn.Code.size() ||
          !constantElements(fn, lit.instruction, targets, m.Constants.size(), constants) || constants != lit.constants)
        return false;
      auto elements = value::collectionFromRegister(lit.vector);
      if (!elements || elements->len() != constants.size()) return false;
      // Equal indices are not enough: a constant may have changed while its index stayed the same,
      // so the built elements are compared with the constants too.
      for (size_t j = 0; j < constants.size(); ++j)
        if (constants[j] >= m.Constants.size() || !registerMatches(elements->at(j), m.Constants[constants[j]]))
          return false;
    }
  }
  return true;
}

bool preparedCodeCurrent(const Module& m) {
  if (m.plans.preparedCode.empty()) return true;
  if (m.plans.preparedCode.size() != m.Functions.size()) return false;
  // The code is regenerated with the families that were disabled when it was made; other options
  // could give different code for an unchanged module. An empty entry means the function has no
  // prepared code.
  for (size_t i = 0; i < m.Functions.size(); ++i)
    if (!m.plans.preparedCode[i].empty() && m.plans.preparedCode[i] != prepareCode(m, i, PrepareOptions{m.plans.preparedFamiliesOff}))
      return false;
  return true;
}

bool preparedTraitsCurrent(const Module& m) {
  if (m.plans.functionTraits.empty()) return true;
  if (m.plans.functionTraits.size() != m.Functions.size()) return false;
  for (size_t i = 0; i < m.Functions.size(); ++i)
    if (m.plans.functionTraits[i] != functionTraits(m, i)) return false;
  return true;
}

Module Prepare(Module m) { return Prepare(std::move(m), PrepareOptions{}); }

namespace {

// The prepared code of every function and the traits that read it.
void preparePreparedCode(Module& m, const PrepareOptions& options) {
  // withPreparedFamilies passes a copy that still holds the earlier code, which would otherwise
  // survive for functions that now get none.
  m.plans.preparedCode.clear();
  m.plans.preparedFamiliesOff = options.disabledFamilies;
  for (size_t f = 0; f < m.Functions.size(); ++f) {
    if (std::vector<Instruction> code = prepareCode(m, f, options); !code.empty()) {
      if (m.plans.preparedCode.empty()) m.plans.preparedCode.resize(m.Functions.size());
      m.plans.preparedCode[f] = std::move(code);
    }
  }
  // Last: the traits read the constant registers and the prepared code.
  m.plans.functionTraits.assign(m.Functions.size(), 0);
  // A filled traits table also marks the module as prepared, which withPreparedFamilies tests.
  for (size_t f = 0; f < m.Functions.size(); ++f) m.plans.functionTraits[f] = functionTraits(m, f);
}

}  // namespace

// Returns the same pointer when nothing would change, null included. Otherwise the change is made
// on a copy, so holders of the given module see no difference, and plans kept by shared_ptr are
// shared between the two.
std::shared_ptr<const Module> withPreparedFamilies(std::shared_ptr<const Module> module, const PrepareOptions& options) {
  // An unprepared module has no prepared code to leave out.
  if (!module || module->plans.preparedFamiliesOff == options.disabledFamilies || module->plans.functionTraits.empty())
    return module;
  auto copy = std::make_shared<Module>(*module);
  preparePreparedCode(*copy, options);
  return copy;
}

Module Prepare(Module m, const PrepareOptions& options) {
  // The code below relies on empty tables: constantRegisters is filled by push_back, so leftover
  // entries would shift each constant away from its index.
  clearPreparedMetadata(m);
  if (usesRemainders(m)) m.plans.intRemainders = prepareIntRemainders(m.Constants);
  m.usesSourceTokens = usesSourceTokens(m);
  prepareViewDescriptors(m);
  // Vectors of constants are built once and shared (read-only) by all runs.
  bool anyStatic = false;
  std::vector<std::vector<staticVectorLiteral>> statics(m.Functions.size());
  std::vector<uint32_t> constants;
  for (size_t f = 0; f < m.Functions.size(); ++f) {
    const Function& fn = m.Functions[f];
    std::vector<bool> targets = jumpTargets(fn);
    for (size_t i = 0; i < fn.Code.size(); ++i) {
      if (!constantElements(fn, i, targets, m.Constants.size(), constants)) continue;
      // Typed storage where the constants allow it, as MAKE_VECTOR builds.
      value::VectorBuilder builder(constants.size(), value::VectorStorage::Undecided);
      for (uint32_t k : constants) builder.append(constantValue(m.Constants[k]));
      Value vector = builder.registerValue();
      vector.object()->makeShared();
      // The instruction index and constant list are stored with the vector so that
      // preparedStaticVectorsCurrent can derive them again and compare.
      statics[f].push_back({static_cast<uint32_t>(i), true, constants, std::move(vector)});
      anyStatic = true;
    }
  }
  if (anyStatic) m.plans.staticVectors = std::move(statics);
  // A plan table exists only when some function has a plan.
  const size_t functions = m.Functions.size();
  // The first entry sizes the table for all functions, leaving default entries for those without a
  // plan. Readers must therefore handle both an empty table and an empty entry, as
  // executeInlineLeafCall does for stringSwitches.
  auto keep = [functions](auto& table, size_t f, auto&& entry) {
    if (table.empty()) table.resize(functions);
    table[f] = std::forward<decltype(entry)>(entry);
  };
  for (size_t f = 0; f < functions; ++f) {
    const Function& fn = m.Functions[f];
    if (auto plan = prepareIntRangeFoldPlan(f, m.Functions, m.Constants, fn)) keep(m.plans.intRangeFolds, f, *plan);
    if (auto plan = prepareIntQuadraticMapPlan(m.Constants, fn)) keep(m.plans.intQuadraticMaps, f, *plan);
    if (auto plan = prepareFourFieldDictUpdatePlan(f, m.Constants, fn))
      keep(m.plans.fourFieldUpdates, f, std::make_shared<const fourFieldDictUpdatePlan>(std::move(*plan)));
    if (auto plan = prepareStringSwitchPlan(m.Constants, fn))
      keep(m.plans.stringSwitches, f, std::make_shared<const stringSwitchPlan>(std::move(*plan)));
    if (auto flags = prepareCollectionMoves(fn)) keep(m.plans.collectionMoves, f, std::move(*flags));
    if (auto flags = prepareEphemeralStringVectors(fn)) keep(m.plans.ephemeralStrings, f, std::move(*flags));
    if (auto flags = prepareDeadSourceUpdates(fn)) keep(m.plans.deadSourceUpdates, f, std::move(*flags));
    if (auto flags = prepareDeadCallArguments(fn)) keep(m.plans.deadCallArguments, f, std::move(*flags));
    if (auto marks = prepareSlotTakes(fn)) keep(m.plans.slotTakes, f, std::move(*marks));
    if (auto flags = prepareFreshPatchMerges(fn)) keep(m.plans.freshPatchMerges, f, std::move(*flags));
    if (auto flags = prepareConcatAppends(fn)) keep(m.plans.concatAppends, f, std::move(*flags));
    if (auto marks = prepareIntTexts(fn)) keep(m.plans.intTexts, f, std::move(*marks));
  }
  // The cases that MAKE_VARIANT instructions name, interned once here.
  for (const Function& fn : m.Functions) {
    for (const Instruction& in : fn.Code) {
      if (in.Op != Opcode::MAKE_VARIANT || in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size()) continue;
      // Indexed by constant, not by function, so instructions naming the same case share one
      // entry.
      if (m.plans.variantCases.empty()) m.plans.variantCases.resize(m.Constants.size(), nullptr);
      if (!m.plans.variantCases[in.Imm]) m.plans.variantCases[in.Imm] = internedVariantCase(m.Constants[in.Imm]);
    }
  }
  // The natives that are functions of one number, found once here.
  for (const Function& fn : m.Functions) {
    for (const Instruction& in : fn.Code) {
      if (in.Op != Opcode::INTRINSIC || in.C != 1 || in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size())
        continue;
      if (m.Constants[in.Imm].Kind != ConstantKind::String) continue;
      if (m.plans.unaryFloatNatives.empty()) m.plans.unaryFloatNatives.resize(m.Constants.size(), nullptr);
      m.plans.unaryFloatNatives[in.Imm] = intrinsic::UnaryFloatOf(m.Constants[in.Imm].String);
    }
  }
  // Constant registers are read by every run of every executor of the
  // module, on any thread: their strings are interned and immortal.
  m.plans.constantRegisters.reserve(m.Constants.size());
  for (size_t i = 0; i < m.Constants.size(); ++i) {
    Value v = m.Constants[i].Kind == ConstantKind::String ? value::internedString(m.Constants[i].String)
                                                          : constantValue(m.Constants[i]);
    const Constant& c = m.Constants[i];
    // Stored as index + 1, so a tag at constant 0 is recorded as 1 and stays distinct from 0. If
    // the string occurs twice, the later constant wins.
    if (c.Kind == ConstantKind::String && c.String == "Ok") m.plans.resultTagConstants[0] = static_cast<int32_t>(i + 1);
    if (c.Kind == ConstantKind::String && c.String == "Error") m.plans.resultTagConstants[1] = static_cast<int32_t>(i + 1);
    m.plans.constantRegisters.push_back(std::move(v));
  }
  preparePreparedCode(m, options);
  return m;
}

}  // namespace tavrine::bytecode::vm
