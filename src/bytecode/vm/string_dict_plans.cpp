// Recognition of the four-field dictionary update and the string switch:
// both accept only the exact instruction shapes their kernels stand for.
#include <array>

#include "bytecode/vm/instruction_templates.h"
#include "bytecode/vm/string_dict_kernels.h"

namespace tavrine::bytecode::vm {

namespace {

using enum Opcode;


// f(d, n) = n == 0 ? d : f(merge(d, {k: d[k] + delta_k for the four k}), n - 1)
constexpr std::array<TemplateRow, 32> kFourFieldUpdate = {{
    anyImm(INT_BINARY_CONST, 2, 1, 5),  // n == 0 (constant 0)
    fixed(JUMP_FALSE, 2, 0, 0, 3),
    fixed(JUMP, 0, 0, 0, 31),
    anyImm(LOAD_CONST, 2, 0, 0),  // name 1
    anyImm(LOAD_CONST, 3, 0, 0),
    fixed(DICT_GET, 3, 0, 3, 0),
    fixed(UNBOX_DYNAMIC, 3, 3, 0, 2),
    anyImm(INT_BINARY_CONST, 3, 3, 0),  // + delta 1
    anyImm(LOAD_CONST, 4, 0, 0),  // name 2
    anyImm(LOAD_CONST, 5, 0, 0),
    fixed(DICT_GET, 5, 0, 5, 0),
    fixed(UNBOX_DYNAMIC, 5, 5, 0, 2),
    anyImm(INT_BINARY_CONST, 5, 5, 0),  // + delta 2
    anyImm(LOAD_CONST, 6, 0, 0),  // name 3
    anyImm(LOAD_CONST, 7, 0, 0),
    fixed(DICT_GET, 7, 0, 7, 0),
    fixed(UNBOX_DYNAMIC, 7, 7, 0, 2),
    anyImm(INT_BINARY_CONST, 7, 7, 0),  // + delta 3
    anyImm(LOAD_CONST, 8, 0, 0),  // name 4
    anyImm(LOAD_CONST, 9, 0, 0),
    fixed(DICT_GET, 9, 0, 9, 0),
    fixed(UNBOX_DYNAMIC, 9, 9, 0, 2),
    anyImm(INT_BINARY_CONST, 9, 9, 0),  // + delta 4
    fixed(BOX_DYNAMIC, 3, 3, 0, 2),
    fixed(BOX_DYNAMIC, 5, 5, 0, 2),
    fixed(BOX_DYNAMIC, 7, 7, 0, 2),
    fixed(BOX_DYNAMIC, 9, 9, 0, 2),
    fixed(MAKE_DICT, 2, 2, 0, 4),
    fixed(DICT_MERGE, 2, 0, 2, 0),
    anyImm(INT_BINARY_CONST, 3, 1, 1),  // n - 1 (constant 1)
    anyImm(TAIL_CALL_DIRECT, 2, 2, 0),  // the function itself
    fixed(RETURN, 0, 0, 0, 0),
}};


const Constant* constantAt(const std::vector<Constant>& constants, int32_t index, ConstantKind kind) {
  if (index < 0 || static_cast<size_t>(index) >= constants.size()) return nullptr;
  const Constant& c = constants[index];
  return c.Kind == kind ? &c : nullptr;
}

bool isIntConstant(const std::vector<Constant>& constants, int32_t index, int64_t value) {
  const Constant* c = constantAt(constants, index, ConstantKind::Int);
  return c && c->Int == value;
}

bool validConstant(const std::vector<Constant>& constants, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < constants.size();
}

}  // namespace

std::optional<fourFieldDictUpdatePlan> prepareFourFieldDictUpdatePlan(size_t functionIndex,
                                                                      const std::vector<Constant>& constants,
                                                                      const Function& function) {
  const std::vector<Instruction>& code = function.Code;
  if (function.Parameters != 2 || function.Registers < 10 || code.size() != kFourFieldUpdate.size())
    return std::nullopt;
  if (!matchesTemplate(code.data(), kFourFieldUpdate.data(), code.size())) return std::nullopt;
  if (!isIntConstant(constants, code[0].Imm, 0) || !isIntConstant(constants, code[29].Imm, 1)) return std::nullopt;
  if (code[30].Imm < 0 || static_cast<size_t>(code[30].Imm) != functionIndex) return std::nullopt;
  fourFieldDictUpdatePlan plan;
  for (size_t k = 0; k < 4; ++k) {
    const Constant* name = constantAt(constants, code[3 + 5 * k].Imm, ConstantKind::String);
    const Constant* again = constantAt(constants, code[4 + 5 * k].Imm, ConstantKind::String);
    const Constant* delta = constantAt(constants, code[7 + 5 * k].Imm, ConstantKind::Int);
    if (!name || !again || name->String != again->String || !delta) return std::nullopt;
    plan.names[k] = name->String;
    plan.deltas[k] = delta->Int;
  }
  return plan;
}

// Each case is five instructions: load the match into X, compare the
// parameter with it into Y, skip the case unless equal, load the result
// into register 0 and jump to the final RETURN. X and Y must not be the
// parameter's register 0: a case that overwrites it compares something
// else than the argument from then on.
std::optional<stringSwitchPlan> prepareStringSwitchPlan(const std::vector<Constant>& constants,
                                                        const Function& function) {
  const std::vector<Instruction>& code = function.Code;
  const size_t n = code.size();
  if (function.Async || function.Parameters != 1 || function.Registers < 2 || n <= 16) return std::nullopt;
  if (code[n - 1].Op != RETURN || code[n - 1].A != 0) return std::nullopt;
  stringSwitchPlan plan;
  size_t i = 0;
  for (; i + 6 <= n - 1; i += 5) {
    const Instruction& load = code[i];
    const Instruction& compare = code[i + 1];
    const Instruction& skip = code[i + 2];
    const Instruction& result = code[i + 3];
    const Instruction& exit = code[i + 4];
    const Constant* match = constantAt(constants, load.Imm, ConstantKind::String);
    if (load.Op != LOAD_CONST || load.A == 0 || !match) break;
    if (compare.Op != EQUAL_STRING || compare.B != 0 || compare.C != load.A || compare.A == 0) break;
    if (skip.Op != JUMP_FALSE || skip.A != compare.A || skip.Imm != static_cast<int32_t>(i + 5)) break;
    if (result.Op != LOAD_CONST || result.A != 0 || !validConstant(constants, result.Imm)) break;
    if (exit.Op != JUMP || exit.Imm != static_cast<int32_t>(n - 1)) break;
    uint32_t k = static_cast<uint32_t>(plan.cases.size());
    plan.cases.push_back({match->String, result.Imm, 3 * k + 6});
  }
  if (plan.cases.size() < 3 || i != n - 2) return std::nullopt;
  const Instruction& fallback = code[i];
  if (fallback.Op != LOAD_CONST || fallback.A != 0 || !validConstant(constants, fallback.Imm)) return std::nullopt;
  plan.defaultConstant = fallback.Imm;
  plan.defaultCost = 3 * static_cast<uint32_t>(plan.cases.size()) + 2;
  return plan;
}

}  // namespace tavrine::bytecode::vm
