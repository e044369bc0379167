// Calls that need no frame: string switches and one- or two-instruction
// callees (a constant, a parameter, an Int return, a comparison of two
// parameters). The callee's registers die with the call, so only the caller's
// destination register is written; the callee's instructions are counted
// and limited one by one, as in a frame.
#include "bytecode/vm/instructions.h"
#include "bytecode/vm/int_kernel_support.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/int_return.h"
#include "bytecode/vm/run.h"
#include "bytecode/vm/string_dict_kernels.h"
#include "bytecode/vm/value_ops.h"

namespace tavrine::bytecode::vm {

namespace {

bool validConstant(const Module& m, int32_t k) { return k >= 0 && static_cast<size_t>(k) < m.Constants.size(); }

// The comparison of an ordering callback (`fn [a b] (< a b)`), when it
// cannot fail: two Ints for the Int and Number forms, two Floats for the
// Float form. Anything else runs in a frame, which gives its own error.
bool leafComparisonHolds(Opcode op, const value::Value& x, const value::Value& y, bool& holds) {
  switch (op) {
    case Opcode::EQUAL_NUMBER:
    case Opcode::EQUAL_INT:
      if (!x.isInt() || !y.isInt()) return false;
      holds = x.asInt() == y.asInt();
      return true;
    case Opcode::LESS_NUMBER:
    case Opcode::LESS_INT:
      if (!x.isInt() || !y.isInt()) return false;
      holds = x.asInt() < y.asInt();
      return true;
    case Opcode::LESS_EQUAL_NUMBER:
    case Opcode::LESS_EQUAL_INT:
      if (!x.isInt() || !y.isInt()) return false;
      holds = x.asInt() <= y.asInt();
      return true;
    case Opcode::EQUAL_FLOAT:
      if (!x.isFloat() || !y.isFloat()) return false;
      holds = x.asFloat() == y.asFloat();
      return true;
    case Opcode::LESS_FLOAT:
      if (!x.isFloat() || !y.isFloat()) return false;
      holds = x.asFloat() < y.asFloat();
      return true;
    case Opcode::LESS_EQUAL_FLOAT:
      if (!x.isFloat() || !y.isFloat()) return false;
      holds = x.asFloat() <= y.asFloat();
      return true;
    default:
      return false;
  }
}

}  // namespace

value::Value loadedConstant(const Module& m, int32_t k) {
  if (m.plans.constantRegisters.size() == m.Constants.size()) return m.plans.constantRegisters[k];
  return constantValue(m.Constants[k]);
}

bool executeInlineStringSwitch(const Module& module, const stringSwitchPlan& plan, value::Value& destination,
                               const value::Value& argument, KernelBudget budget) {
  std::string_view text;
  if (!textOf(argument, text)) return false;
  int32_t result = plan.defaultConstant;
  uint32_t cost = plan.defaultCost;
  for (const stringSwitchCase& c : plan.cases) {
    if (c.match == text) {
      result = c.resultConstant;
      cost = c.instructions;
      break;
    }
  }
  if (!budget.fits(cost)) return false;
  budget.count += cost;
  destination = loadedConstant(module, result);
  return true;
}

KernelOutcome executeInlineLeafCall(const Module& module, uint32_t calleeIndex, const Function& callee,
                                    value::Value& destination, const value::Value* arguments, KernelBudget budget,
                                    RuntimeError& error) {
  if (calleeIndex < module.plans.stringSwitches.size())
    if (const stringSwitchPlan* plan = module.plans.stringSwitches[calleeIndex].get())
      return executeInlineStringSwitch(module, *plan, destination, arguments[0], budget) ? KernelOutcome::Handled
                                                                                       : KernelOutcome::Declined;
  const std::vector<Instruction>& code = callee.Code;
  if (code.empty() || code.size() > 2 || budget.pollWithin(code.size())) return KernelOutcome::Declined;
  auto limitAt = [&](int64_t index) {
    error = runtimeError(callee, index, kernels::kLimitExceeded);
    return KernelOutcome::Failed;
  };
  const Instruction& first = code[0];
  if (code.size() == 2) {
    if (code[1].Op != Opcode::RETURN || code[1].A != first.A) return KernelOutcome::Declined;
    value::Value out;
    if (first.Op == Opcode::LOAD_CONST) {
      if (!validConstant(module, first.Imm)) return KernelOutcome::Declined;
      out = loadedConstant(module, first.Imm);
    } else {
      bool holds;
      if (first.B >= callee.Parameters || first.C >= callee.Parameters ||
          !leafComparisonHolds(first.Op, arguments[first.B], arguments[first.C], holds))
        return KernelOutcome::Declined;
      out = value::Value::boolean(holds);
    }
    if (budget.count >= budget.limit) return limitAt(0);
    if (++budget.count >= budget.limit) return limitAt(1);
    ++budget.count;
    destination = std::move(out);
    return KernelOutcome::Handled;
  }
  const uint16_t parameters = callee.Parameters;
  if (first.Op == Opcode::RETURN && first.A < parameters) {
    if (budget.count >= budget.limit) return limitAt(0);
    ++budget.count;
    value::Value argument = arguments[first.A];  // the destination may be that argument
    destination = std::move(argument);
    return KernelOutcome::Handled;
  }
  if (first.Op != Opcode::INT_RETURN || first.A >= parameters) return KernelOutcome::Declined;
  const bool constantRight = intReturnRightIsConstant(first.C, first.Imm);
  if (constantRight ? !validConstant(module, first.Imm) : first.B >= parameters) return KernelOutcome::Declined;
  if (budget.count >= budget.limit) return limitAt(0);
  ++budget.count;
  // Computed aside: the destination may be one of the arguments.
  value::Value out;
  static const value::Value kNoRegister;
  if (const char* message = evaluateIntReturn(module, first, arguments[first.A],
                                              constantRight ? kNoRegister : arguments[first.B], out)) {
    error = runtimeError(callee, 0, message);
    return KernelOutcome::Failed;
  }
  destination = std::move(out);
  return KernelOutcome::Handled;
}

}  // namespace tavrine::bytecode::vm
