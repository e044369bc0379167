#include "bytecode/vm/int_leaf_bodies.h"

#include <vector>

#include "support/checked_math.h"
#include "value/dynamic_tag.h"
#include "value/functions.h"

namespace tavrine::bytecode::vm {

namespace {

bool intConstant(const Module& m, int32_t k) {
  return k >= 0 && static_cast<size_t>(k) < m.Constants.size() && m.Constants[k].Kind == ConstantKind::Int;
}

// Capture `i` of the running closure, or nullptr when it has none there
// (LOAD_CAPTURE would fail).
const value::Value* captureAt(const IntLeafCaptures& captures, int32_t i) {
  if (i < 0) return nullptr;
  const auto at = static_cast<size_t>(i);
  return at < captures.size() ? &captures[at] : nullptr;
}

}  // namespace

bool intLeafBody(const Module& m, size_t index) {
  const Function& fn = m.Functions[index];
  const std::vector<Instruction>& code = fn.Code;
  if (fn.Async || code.size() < 2 || code.size() > kIntLeafInstructions || fn.Registers > kIntLeafRegisters ||
      fn.Parameters > fn.Registers)
    return false;
  // A plan at the entry or a string switch answers the call its own way.
  if (index < m.plans.intRangeFolds.size() && m.plans.intRangeFolds[index].enabled) return false;
  if (index < m.plans.fourFieldUpdates.size() && m.plans.fourFieldUpdates[index]) return false;
  if (index < m.plans.stringSwitches.size() && m.plans.stringSwitches[index]) return false;
  // Every register read must have been written first (a parameter or an
  // earlier instruction): then every register read holds an Int, and the
  // run needs no record of which do.
  uint32_t written = (1u << fn.Parameters) - 1;
  const auto readable = [&](uint8_t reg) { return reg < fn.Registers && ((written >> reg) & 1u); };
  if (code.back().Op != Opcode::RETURN) return false;
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    const Instruction& in = code[i];
    if (in.A >= fn.Registers) return false;
    switch (in.Op) {
      case Opcode::LOAD_CAPTURE:
        break;
      case Opcode::LOAD_CONST:
        if (!intConstant(m, in.Imm)) return false;
        break;
      case Opcode::MOVE:
      case Opcode::BOX_DYNAMIC:
        if (!readable(in.B)) return false;
        break;
      case Opcode::UNBOX_DYNAMIC:
        if (!readable(in.B) || (in.Imm & 0xFF) != static_cast<int32_t>(value::DynamicTag::Int)) return false;
        break;
      case Opcode::ADD_INT:
      case Opcode::SUBTRACT_INT:
      case Opcode::MULTIPLY_INT:
      case Opcode::ADD_NUMBER:
      case Opcode::SUBTRACT_NUMBER:
      case Opcode::MULTIPLY_NUMBER:
        if (!readable(in.B) || !readable(in.C)) return false;
        break;
      case Opcode::INT_BINARY_CONST:
        if (!readable(in.B) || in.C > 2 || !intConstant(m, in.Imm)) return false;
        break;
      default:
        return false;
    }
    written |= 1u << in.A;
  }
  return readable(code.back().A);
}

bool runIntLeafBody(const Module& m, const Function& callee, const IntLeafCaptures& captures,
                    const value::Value* arguments, int64_t& out) {
  int64_t reg[kIntLeafRegisters] = {};
  for (uint16_t i = 0; i < callee.Parameters; ++i) {
    if (!arguments[i].isInt()) return false;
    reg[i] = arguments[i].asInt();
  }
  // intLeafBody saw every register read written first, so each holds an Int.
  for (const Instruction* in = callee.Code.data();; ++in) {
    switch (in->Op) {
      case Opcode::LOAD_CAPTURE: {
        const value::Value* c = captureAt(captures, in->Imm);
        if (!c || !c->isInt()) return false;
        reg[in->A] = c->asInt();
        break;
      }
      case Opcode::LOAD_CONST:
        reg[in->A] = m.Constants[in->Imm].Int;
        break;
      case Opcode::MOVE:
      case Opcode::BOX_DYNAMIC:
      case Opcode::UNBOX_DYNAMIC:
        reg[in->A] = reg[in->B];
        break;
      case Opcode::ADD_INT:
      case Opcode::ADD_NUMBER:
        if (!checked::add(reg[in->B], reg[in->C], reg[in->A])) return false;
        break;
      case Opcode::SUBTRACT_INT:
      case Opcode::SUBTRACT_NUMBER:
        if (!checked::subtract(reg[in->B], reg[in->C], reg[in->A])) return false;
        break;
      case Opcode::MULTIPLY_INT:
      case Opcode::MULTIPLY_NUMBER:
        if (!checked::multiply(reg[in->B], reg[in->C], reg[in->A])) return false;
        break;
      case Opcode::INT_BINARY_CONST: {
        const int64_t k = m.Constants[in->Imm].Int;
        const bool overflow = in->C == 0   ? !checked::add(reg[in->B], k, reg[in->A])
                              : in->C == 1 ? !checked::subtract(reg[in->B], k, reg[in->A])
                                           : !checked::multiply(reg[in->B], k, reg[in->A]);
        if (overflow) return false;
        break;
      }
      case Opcode::RETURN:
        out = reg[in->A];
        return true;
      default:
        return false;
    }
  }
}

}  // namespace tavrine::bytecode::vm
