#include "bytecode/vm/int_leaf_bodies.h"

#include <vector>

#include "bytecode/vm/int_subset.h"
#include "value/dynamic_tag.h"
#include "value/functions.h"

namespace tavrine::bytecode::vm {

namespace {

using enum Opcode;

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

// Raw Int registers: intLeafBody saw every register read written first,
// each by an Int, so no operand needs a test; whatever could fail (a
// capture that is not an Int, an overflow) declines the whole call.
struct LeafSite : int_subset::SiteBase {
  using Reg = int64_t;
  const Module* m;
  const IntLeafCaptures* captures;

  // What keeps every register an Int.
  static constexpr bool accepts(Opcode op) {
    using namespace int_subset;
    switch (handlerOf(op)) {
      case load_capture: case load_const: case copy_register: case binary_const: case return_value:
      case add_int: case subtract_int: case multiply_int: case add_number: case subtract_number: case multiply_number:
        return true;
      default: return false;
    }
  }
  const Module& module() const { return *m; }
  int64_t intConstant(int32_t k) const { return m->Constants[k].Int; }
  void loadConstant(int64_t& d, int32_t k) const { d = m->Constants[k].Int; }
  bool loadCapture(int64_t& d, int32_t i) const {
    const value::Value* c = captureAt(*captures, i);
    if (!c || !c->isInt()) return false;
    d = c->asInt();
    return true;
  }
  static void copy(int64_t& d, int64_t s) { d = s; }
  static int_subset::Flow ret(const Instruction*, const Instruction*, const Instruction*, int64_t*) {
    return int_subset::Flow::Return;
  }
};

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
  // earlier instruction), each by an Int: the registers can then be raw.
  uint32_t written = (1u << fn.Parameters) - 1;
  const auto readable = [&](uint8_t reg) { return reg < fn.Registers && ((written >> reg) & 1u); };
  if (code.back().Op != RETURN) return false;
  for (size_t i = 0; i + 1 < code.size(); ++i) {
    const Instruction& in = code[i];
    if (in.A >= fn.Registers || in.Op == RETURN || !int_subset::runs<LeafSite>(in.Op)) return false;
    switch (int_subset::handlerOf(in.Op)) {
      case int_subset::load_capture: break;
      case int_subset::load_const:
        if (!intConstant(m, in.Imm)) return false;
        break;
      case int_subset::copy_register:
        if (!readable(in.B)) return false;
        if (in.Op == UNBOX_DYNAMIC && (in.Imm & 0xFF) != static_cast<int32_t>(value::DynamicTag::Int)) return false;
        break;
      case int_subset::binary_const:
        if (!readable(in.B) || in.C > 2 || !intConstant(m, in.Imm)) return false;
        break;
      default:  // the arithmetic of two registers
        if (!readable(in.B) || !readable(in.C)) return false;
    }
    written |= 1u << in.A;
  }
  return readable(code.back().A);
}

// The body runs inlined: a call costs no more than its instructions. The
// run's own options come with it.
__attribute__((flatten, optimize("no-crossjumping"))) bool runIntLeafBody(const Module& m, const Function& callee,
                                                                          const IntLeafCaptures& captures,
                                                                          const value::Value* arguments, int64_t& out) {
  // Left unset: intLeafBody saw every register read written first.
  int64_t reg[kIntLeafRegisters];
  for (uint16_t i = 0; i < callee.Parameters; ++i) {
    if (!arguments[i].isInt()) return false;
    reg[i] = arguments[i].asInt();
  }
  const Instruction* code = callee.Code.data();
  const int_subset::Stop stop = int_subset::run(LeafSite{{}, &m, &captures}, code, code, reg, 0);
  if (stop.exit != int_subset::Exit::Returned) return false;
  out = reg[stop.at->A];
  return true;
}

}  // namespace tavrine::bytecode::vm
