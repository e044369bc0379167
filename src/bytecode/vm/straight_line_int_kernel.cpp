// Straight-line integer callbacks of any element kind: the plain
// instructions' semantics, type tests and messages, run over one register
// file that every element reuses (each register is written before it is
// read, so what the previous element left is never seen).
#include <string>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/int_kernel_support.h"
#include "bytecode/vm/int_return.h"
#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/run.h"
#include "value/functions.h"
#include "value/numbers.h"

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
    case INT_ADD_REMAINDER_CONST:
    case LOAD_CAPTURE:
    case BOX_DYNAMIC:
    case ADD_NUMBER:
    case SUBTRACT_NUMBER:
    case MULTIPLY_NUMBER:
    case DIVIDE_NUMBER:
    case EQUAL_NUMBER:
    case LESS_NUMBER:
    case LESS_EQUAL_NUMBER: return true;
    default: return false;
  }
}


// Copies a value; two words one by one where neither side holds an
// object: a register just written word by word, read as one 16-byte load,
// waits for its stores to leave the store buffer.
[[gnu::always_inline]] inline void copyWords(value::Value& d, const value::Value& s) {
  if (!holdsObject(d) && !holdsObject(s)) value::storeWords(d, value::wordsOf(s));
  else d = s;
}

bool isScalar(const value::Value& v) { return v.isInt() || v.isFloat() || v.isBool(); }

// The closure's captures, in order; false when the callee holds none the
// code reads (the frames then report the index).
bool capturesOf(const value::Value* holder, std::vector<value::Value>& out) {
  if (!holder) return false;
  const value::CaptureView captures = value::CaptureView::of(*holder);
  if (!captures.holdsAny()) return false;
  out.reserve(captures.size());
  for (size_t i = 0; i < captures.size(); ++i) out.push_back(captures[i]);
  return true;
}

// Every register above the parameters is written before it is read, for
// the straight-line instructions above ending in INT_RETURN.
bool writesBeforeReads(const Function& f) {
  if (f.Parameters >= f.Registers) return true;
  std::vector<bool> written(f.Registers, false);
  for (uint16_t p = 0; p < f.Parameters; ++p) written[p] = true;
  for (const Instruction& in : f.Code) {
    switch (in.Op) {
      case LOAD_CONST:
      case LOAD_CAPTURE: break;
      case MOVE:
      case BOX_DYNAMIC:
      case INT_BINARY_CONST:
      case INT_REMAINDER_PREDICATE_CONST:
        if (!written[in.B]) return false;
        break;
      case INT_RETURN: return written[in.A] && (in.Imm >= 0 || written[in.B]);
      case RETURN: return written[in.A];
      default:
        if (!written[in.B] || !written[in.C]) return false;
    }
    written[in.A] = true;
  }
  return false;
}

// One instruction before the last; nullptr or the plain instruction's message.
[[gnu::always_inline]] inline const char* step(const Module& m, const Instruction& in, value::Value* r, const std::vector<value::Value>& captures,
                 std::string& text) {
  switch (in.Op) {
    case LOAD_CAPTURE: copyWords(r[in.A], captures[static_cast<size_t>(in.Imm)]); return nullptr;
    // Boxing keeps the value as it is.
    case BOX_DYNAMIC: copyWords(r[in.A], r[in.B]); return nullptr;
    case ADD_NUMBER:
    case SUBTRACT_NUMBER:
    case MULTIPLY_NUMBER:
    case DIVIDE_NUMBER:
    case EQUAL_NUMBER:
    case LESS_NUMBER:
    case LESS_EQUAL_NUMBER: {
      const value::Value& b = r[in.B];
      const value::Value& c = r[in.C];
      if (b.isInt() && c.isInt()) {
        int64_t x = b.asInt(), y = c.asInt();
        uint8_t op = static_cast<uint8_t>(static_cast<uint8_t>(in.Op) - static_cast<uint8_t>(ADD_NUMBER));
        switch (in.Op) {
          case EQUAL_NUMBER: storeBool(r[in.A], x == y); return nullptr;
          case LESS_NUMBER: storeBool(r[in.A], x < y); return nullptr;
          case LESS_EQUAL_NUMBER: storeBool(r[in.A], x <= y); return nullptr;
          default: {
            int64_t out;
            if (const char* msg = evaluateRawIntOperation(op, x, y, out)) return msg;
            storeInt(r[in.A], out);
            return nullptr;
          }
        }
      }
      // Opcodes ADD_NUMBER to LESS_EQUAL_NUMBER follow the order of NumberOp.
      auto op = static_cast<value::NumberOp>(static_cast<int>(in.Op) - static_cast<int>(ADD_NUMBER));
      value::RegisterResult result = value::executeNumberRegisterOperation(op, b, c);
      if (!result.message.empty()) {
        text = std::move(result.message);
        return text.c_str();
      }
      r[in.A] = result.value;
      return nullptr;
    }
    case LOAD_CONST:
      r[in.A] = m.plans.constantRegisters.size() == m.Constants.size() ? m.plans.constantRegisters[in.Imm]
                                                                  : constantValue(m.Constants[in.Imm]);
      return nullptr;
    case MOVE: copyWords(r[in.A], r[in.B]); return nullptr;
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
  if (code.size() < 2 || (code.back().Op != INT_RETURN && code.back().Op != RETURN)) return false;
  for (size_t i = 0; i + 1 < code.size(); ++i)
    if (!straightLineOpcode(code[i].Op)) return false;
  return writesBeforeReads(callback);
}

IntKernelOutcome executeDirectStraightLineIntCollection(const IntCollectionCall& call) {
  const Module& m = *call.module;
  const Function& callback = m.Functions[call.callee];
  const std::vector<Instruction>& code = callback.Code;
  const bool reduce = call.op == REDUCE;
  const bool plainReturn = code.back().Op == RETURN;
  std::vector<value::Value> captures;
  bool readsCaptures = false;
  for (const Instruction& in : code) readsCaptures |= in.Op == LOAD_CAPTURE;
  if (readsCaptures) {
    if (!capturesOf(call.calleeHolder, captures)) return declined();
    for (const Instruction& in : code)
      if (in.Op == LOAD_CAPTURE && (in.Imm < 0 || static_cast<size_t>(in.Imm) >= captures.size())) return declined();
  }
  // A RETURN gives back whatever its register holds: taken only where every
  // value the callback can see is an Int, Float or Bool, which the sink
  // collects as the plain advance does. The MAP's storage is then decided
  // by its first result, as in frames.
  value::VectorStorage mapStorage = intReturnResultStorage(callback);
  if (plainReturn) {
    mapStorage = collectionCallbackResultStorage(callback);
    if (mapStorage != value::VectorStorage::Undecided) return declined();
    const value::VectorStorage in = call.input->storage;
    if (in != value::VectorStorage::Int && in != value::VectorStorage::Float) return declined();
    if (reduce && !isScalar(call.initial)) return declined();
    for (const value::Value& c : captures)
      if (!isScalar(c)) return declined();
    for (const Instruction& in : code) {
      if (in.Op != LOAD_CONST) continue;
      if (in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size()) return declined();
      const ConstantKind k = m.Constants[in.Imm].Kind;
      if (k != ConstantKind::Int && k != ConstantKind::Float && k != ConstantKind::Bool) return declined();
    }
  }
  std::vector<value::Value> regs(callback.Registers);
  value::Value* r = regs.data();
  ResultSink sink(call, mapStorage, call.op == FILTER ? call.movableInput : nullptr);
  if (sink.filtersInPlace() && call.moves) ++*call.moves;
  // The count stays in a register: kept in the run, every instruction's
  // increment waited for the one before it to pass through memory.
  uint64_t count = *call.count;
  const uint64_t length = code.size();
  const Instruction& last = code.back();
  std::string text;
  const size_t n = call.input->len();
  const bool intInput = call.input->storage == value::VectorStorage::Int;
  value::Value& elementRegister = r[reduce ? 1 : 0];
  // The accumulator lives in r0: each result is copied there for the next
  // element (as the frames' advance passes it), word by word for a scalar.
  if (reduce) r[0] = call.initial;
  auto fail = [&](uint32_t function, int64_t at, std::string message) {
    *call.count = count;
    return failAt(function, at, std::move(message));
  };
  for (size_t e = 0; e < n; ++e) {
    if (intInput) storeInt(elementRegister, call.input->integers[e]);
    else call.input->assign(e, elementRegister);
    if (count < call.maxInstructions && length <= call.maxInstructions - count) [[likely]] {
      // The whole element fits the budget: no limit test per instruction.
      for (size_t i = 0; i + 1 < length; ++i) {
        if (const char* msg = step(m, code[i], r, captures, text)) [[unlikely]] {
          count += i + 1;
          return fail(call.callee, static_cast<int64_t>(i), msg);
        }
      }
      count += length;
      if (!plainReturn)
        if (const char* msg = evaluateIntReturn(m, last, r[last.A], r[last.B], r[last.A])) [[unlikely]]
          return fail(call.callee, static_cast<int64_t>(length - 1), msg);
    } else {
      for (size_t i = 0; i < length; ++i) {
        if (count >= call.maxInstructions) return fail(call.callee, static_cast<int64_t>(i), kLimitExceeded);
        ++count;
        const char* msg = i + 1 < length ? step(m, code[i], r, captures, text)
                          : plainReturn  ? nullptr
                                         : evaluateIntReturn(m, last, r[last.A], r[last.B], r[last.A]);
        if (msg) return fail(call.callee, static_cast<int64_t>(i), msg);
      }
    }
    const value::Value& result = r[last.A];
    if (e == 0 && call.movableInput && mapStorage == value::VectorStorage::Undecided && result.isInt() &&
        sink.takeOverInput(*call.movableInput) && call.moves)
      ++*call.moves;
    if (!sink.deliver(e, result)) [[unlikely]] return fail(call.callerFunction, call.at, kFilterNotBool);
    if (reduce && last.A != 0) copyWords(r[0], result);
  }
  *call.count = count;
  return finished(sink.finish());
}

}  // namespace tavrine::bytecode::vm
