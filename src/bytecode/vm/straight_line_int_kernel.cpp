// Straight-line integer callbacks of any element kind: the plain
// instructions' semantics, type tests and messages, run over one register
// file that every element reuses (each register is written before it is
// read, so what the previous element left is never seen).
#include <string>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/int_kernel_support.h"
#include "bytecode/vm/int_return.h"
#include "bytecode/vm/register_copies.h"

namespace tavrine::bytecode::vm {

using namespace kernels;
using enum Opcode;

namespace {

bool straightLineOpcode(Opcode op) {
  switch (op) {
    case LOAD_CONST:
    case MOVE:
    case ADD_INT:
    case SUBTRACT_INT:
    case MULTIPLY_INT:
    case DIVIDE_INT:
    case REMAINDER_INT:
    case EQUAL_INT:
    case LESS_INT:
    case LESS_EQUAL_INT:
    case INT_BINARY_CONST:
    case INT_MULTIPLY_REMAINDER_CONST:
    case INT_REMAINDER_PREDICATE_CONST:
    case INT_ADD_REMAINDER_CONST: return true;
    default: return false;
  }
}

// Every register above the parameters is written before it is read, for
// the straight-line instructions above ending in INT_RETURN.
bool writesBeforeReads(const Function& f) {
  if (f.Parameters >= f.Registers) return true;
  std::vector<bool> written(f.Registers, false);
  for (uint16_t p = 0; p < f.Parameters; ++p) written[p] = true;
  for (const Instruction& in : f.Code) {
    switch (in.Op) {
      case LOAD_CONST: break;
      case MOVE:
      case INT_BINARY_CONST:
      case INT_REMAINDER_PREDICATE_CONST:
        if (!written[in.B]) return false;
        break;
      case INT_RETURN: return written[in.A] && (in.Imm >= 0 || written[in.B]);
      default:
        if (!written[in.B] || !written[in.C]) return false;
    }
    written[in.A] = true;
  }
  return false;
}

// One instruction before the last; nullptr or the plain instruction's message.
const char* step(const Module& m, const Instruction& in, value::Value* r, std::string& text) {
  switch (in.Op) {
    case LOAD_CONST:
      r[in.A] = m.constantRegisters.size() == m.Constants.size() ? m.constantRegisters[in.Imm]
                                                                  : constantValue(m.Constants[in.Imm]);
      return nullptr;
    case MOVE: r[in.A] = r[in.B]; return nullptr;
    case INT_BINARY_CONST: {
      if (!r[in.B].isInt()) return "integer constant operation left operand must be Int";
      int64_t x = r[in.B].asInt(), k = m.Constants[in.Imm].Int;
      if (in.C <= 4) {
        int64_t out;
        if (const char* msg = evaluateRawIntOperation(in.C, x, k, out, &m, in.Imm)) return msg;
        storeInt(r[in.A], out);
      } else {
        storeBool(r[in.A], checked::compare(in.C, x, k));
      }
      return nullptr;
    }
    case INT_MULTIPLY_REMAINDER_CONST:
    case INT_ADD_REMAINDER_CONST: {
      bool multiply = in.Op == INT_MULTIPLY_REMAINDER_CONST;
      if (!r[in.B].isInt() || !r[in.C].isInt())
        return multiply ? "integer multiply-remainder operands must be Int" : "integer add-remainder operands must be Int";
      int64_t combined;
      bool overflow = multiply ? !checked::multiply(r[in.B].asInt(), r[in.C].asInt(), combined)
                               : !checked::add(r[in.B].asInt(), r[in.C].asInt(), combined);
      if (overflow) return kOverflow;
      int64_t k = m.Constants[in.Imm].Int;
      if (k == 0) return kDivideByZero;
      storeInt(r[in.A], preparedIntRemainder(m, in.Imm, combined, k));
      return nullptr;
    }
    case INT_REMAINDER_PREDICATE_CONST: {
      if (!r[in.B].isInt()) return "integer remainder predicate operand must be Int";
      int64_t k = m.Constants[in.Imm].Int;
      if (k == 0) return kDivideByZero;
      int64_t rem = preparedIntRemainder(m, in.Imm, r[in.B].asInt(), k);
      storeBool(r[in.A], in.C == 0 ? rem == 0 : rem != 0);
      return nullptr;
    }
    default: {  // ADD_INT to LESS_EQUAL_INT
      const value::Value& lhs = r[in.B];
      const value::Value& rhs = r[in.C];
      if (!lhs.isInt() || !rhs.isInt()) {
        text = std::string(String(in.Op)) + " operands must be Int";
        return text.c_str();
      }
      int64_t a = lhs.asInt(), b = rhs.asInt();
      switch (in.Op) {
        case EQUAL_INT: storeBool(r[in.A], a == b); return nullptr;
        case LESS_INT: storeBool(r[in.A], a < b); return nullptr;
        case LESS_EQUAL_INT: storeBool(r[in.A], a <= b); return nullptr;
        default: {
          int64_t out;
          uint8_t op = static_cast<uint8_t>(static_cast<uint8_t>(in.Op) - static_cast<uint8_t>(ADD_INT));
          if (const char* msg = evaluateRawIntOperation(op, a, b, out)) return msg;
          storeInt(r[in.A], out);
          return nullptr;
        }
      }
    }
  }
}

}  // namespace

bool canExecuteDirectStraightLineIntCollection(const Function& callback) {
  const std::vector<Instruction>& code = callback.Code;
  if (code.size() < 2 || code.back().Op != INT_RETURN) return false;
  for (size_t i = 0; i + 1 < code.size(); ++i)
    if (!straightLineOpcode(code[i].Op)) return false;
  return writesBeforeReads(callback);
}

IntKernelOutcome executeDirectStraightLineIntCollection(const IntCollectionCall& call) {
  const Module& m = *call.module;
  const Function& callback = m.Functions[call.callee];
  const std::vector<Instruction>& code = callback.Code;
  const bool reduce = call.op == REDUCE;
  std::vector<value::Value> regs(callback.Registers);
  value::Value* r = regs.data();
  ResultSink sink(call, intReturnResultStorage(callback));
  value::Value accumulator = call.initial;
  uint64_t& count = *call.count;
  std::string text;
  const size_t n = call.input->len();
  const bool intInput = call.input->storage == value::VectorStorage::Int;
  value::Value& elementRegister = r[reduce ? 1 : 0];
  for (size_t e = 0; e < n; ++e) {
    if (reduce) r[0] = accumulator;
    if (intInput) storeInt(elementRegister, call.input->integers[e]);
    else call.input->assign(e, elementRegister);
    for (size_t i = 0; i < code.size(); ++i) {
      if (count >= call.maxInstructions) return failAt(call.callee, static_cast<int64_t>(i), kLimitExceeded);
      ++count;
      const char* msg = i + 1 < code.size() ? step(m, code[i], r, text)
                                            : evaluateIntReturn(m, code[i], r[code[i].A], r[code[i].B], r[code[i].A]);
      if (msg) return failAt(call.callee, static_cast<int64_t>(i), msg);
    }
    const value::Value& result = r[code.back().A];
    if (!sink.deliver(e, result)) return failAt(call.callerFunction, call.at, kFilterNotBool);
    if (reduce) accumulator = result;
  }
  return finished(sink.finish());
}

}  // namespace tavrine::bytecode::vm
