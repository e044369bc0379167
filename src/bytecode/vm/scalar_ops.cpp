/*
 * Runs the scalar instructions: arithmetic and comparison of numbers, conversions between kinds,
 * value equality and the nil test. Operands come from the registers that B and C name, and the
 * outcome goes into A. The handlers returning bool report a failed operation through cx.fail
 * before A is written, so A keeps its old value then. Operands are held as references into the
 * register array, so A, which may name the same register, is written only after they have been
 * read.
 */
#include <cmath>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/value_ops.h"
#include "value/collection.h"
#include "value/numbers.h"
#include "value/registers.h"

namespace tavrine::bytecode::vm {

namespace {

std::string opName(const Instruction& in) { return std::string(String(in.Op)); }

// Sets out only when x passes the finite check. For example, 1e308 + 1e308 overflows a double to
// infinity, so the instruction fails instead of storing it.
bool finiteResult(OpContext& cx, double x, Value& out) {
  if (!checked::finite(x)) return cx.fail(kNotFinite);
  out = Value::floating(x);
  return true;
}

}  // namespace

Value constantValue(const Constant& c) {
  return value::constantRegisterValue(static_cast<uint8_t>(c.Kind), c.Bool, c.Int, c.String, c.Float);
}

// Two Ints are handled here in 64-bit integer arithmetic; any other pair, such as an Int with a
// Float, goes to the general number operation below.
bool execNumber(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  const Value& c = r[in.C];
  if (b.isInt() && c.isInt()) {
    int64_t x = b.asInt(), y = c.asInt(), out = 0;
    switch (in.Op) {
      case Opcode::ADD_NUMBER:
        // A null message means success with out filled in; otherwise the message becomes the
        // failure. The first argument selects the operation: 0 adds, 1 subtracts, 2 multiplies, 3
        // divides.
        if (const char* m = evaluateRawIntOperation(0, x, y, out)) return cx.fail(m);
        break;
      case Opcode::SUBTRACT_NUMBER:
        if (const char* m = evaluateRawIntOperation(1, x, y, out)) return cx.fail(m);
        break;
      case Opcode::MULTIPLY_NUMBER:
        if (const char* m = evaluateRawIntOperation(2, x, y, out)) return cx.fail(m);
        break;
      case Opcode::DIVIDE_NUMBER:
        if (const char* m = evaluateRawIntOperation(3, x, y, out)) return cx.fail(m);
        break;
      case Opcode::EQUAL_NUMBER: r[in.A] = Value::boolean(x == y); return true;
      case Opcode::LESS_NUMBER: r[in.A] = Value::boolean(x < y); return true;
      default: r[in.A] = Value::boolean(x <= y); return true;
    }
    r[in.A] = Value::integer(out);
    return true;
  }
  // Opcodes ADD_NUMBER to LESS_EQUAL_NUMBER follow the order of NumberOp.
  auto op = static_cast<value::NumberOp>(static_cast<int>(in.Op) - static_cast<int>(Opcode::ADD_NUMBER));
  value::RegisterResult result = value::executeNumberRegisterOperation(op, b, c);
  if (!result.message.empty()) return cx.fail(result.message);
  r[in.A] = result.value;
  return true;
}

bool execFloat(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  const Value& c = r[in.C];
  if (!b.isFloat() || !c.isFloat()) return cx.fail(opName(in) + " operands must be Float");
  double x = b.asFloat(), y = c.asFloat();
  Value out;
  switch (in.Op) {
    case Opcode::ADD_FLOAT: if (!finiteResult(cx, x + y, out)) return false; break;
    case Opcode::SUBTRACT_FLOAT: if (!finiteResult(cx, x - y, out)) return false; break;
    case Opcode::MULTIPLY_FLOAT: if (!finiteResult(cx, x * y, out)) return false; break;
    case Opcode::DIVIDE_FLOAT:
      // Tested before dividing, so that a zero divisor gets its own message rather than the
      // not-finite one. The test also matches -0.0.
      if (y == 0) return cx.fail(kDivideByZero);
      if (!finiteResult(cx, x / y, out)) return false;
      break;
    case Opcode::EQUAL_FLOAT: out = Value::boolean(x == y); break;
    case Opcode::LESS_FLOAT: out = Value::boolean(x < y); break;
    default: out = Value::boolean(x <= y); break;
  }
  r[in.A] = out;
  return true;
}

bool execMixedCompare(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  const Value& c = r[in.C];
  bool intFloat = in.Op == Opcode::COMPARE_INT_FLOAT;
  if (intFloat ? !(b.isInt() && c.isFloat()) : !(b.isFloat() && c.isInt()))
    return cx.fail(opName(in) + " operands have incorrect types");
  // The payloads carry no kind of their own here, so each is followed by a flag that is true when
  // it is the Int.
  value::Order o = value::compareNumberRegisters(b.payload(), intFloat, c.payload(), !intFloat);
  bool result = false;
  // An unordered pair, as with a NaN, leaves the result false for every comparison, equality
  // included.
  if (!o.unordered) {
    // The low byte of Imm picks the comparison. With Int 2 and Float 2.5 the order is negative, so
    // 0 gives false while 1 and 2 give true.
    switch (in.Imm & 0xFF) {
      case 0: result = o.order == 0; break;
      case 1: result = o.order < 0; break;
      case 2: result = o.order <= 0; break;
      default: result = false;
    }
  }
  r[in.A] = Value::boolean(result);
  return true;
}

bool execConversion(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  switch (in.Op) {
    case Opcode::CONVERT_INT:
    case Opcode::FLOAT_TO_INT: {
      // CONVERT_INT passes any kind on to the conversion; FLOAT_TO_INT shares the code but must
      // first refuse whatever is not a Float.
      if (in.Op == Opcode::FLOAT_TO_INT && !b.isFloat()) return cx.fail("float-to-int source must be Float");
      value::IntResult i = value::convertToInt(b);
      if (!i.message.empty()) return cx.fail(i.message);
      r[in.A] = Value::integer(i.value);
      return true;
    }
    case Opcode::CONVERT_FLOAT: {
      value::FloatResult x = value::convertToFloat(b);
      if (!x.message.empty()) return cx.fail(x.message);
      r[in.A] = Value::floating(x.value);
      return true;
    }
    case Opcode::TRY_CONVERT_INT: {
      value::IntResult i = value::convertToInt(b);
      // The TRY forms put a failed conversion into A as an error result and return true, so the
      // run goes on.
      r[in.A] = i.message.empty() ? resultOK(Value::integer(i.value)) : resultError(std::move(i.message));
      return true;
    }
    case Opcode::TRY_CONVERT_FLOAT: {
      value::FloatResult x = value::convertToFloat(b);
      r[in.A] = x.message.empty() ? resultOK(Value::floating(x.value)) : resultError(std::move(x.message));
      return true;
    }
    case Opcode::INT_TO_FLOAT:
      if (!b.isInt()) return cx.fail("int-to-float source must be Int");
      // Above 2^53 a double cannot hold every Int: 9007199254740993 becomes 9007199254740992.
      r[in.A] = Value::floating(static_cast<double>(b.asInt()));
      return true;
    default: {  // STRING_TO_INT: the String rule of the Int conversion
      if (!value::stringValue(b)) return cx.fail("string-to-int source must be String");
      value::IntResult i = value::convertToInt(b);
      if (!i.message.empty()) return cx.fail(i.message);
      r[in.A] = Value::integer(i.value);
      return true;
    }
  }
}

void execEqualValue(const Instruction& in, Value* r) {
  r[in.A] = Value::boolean(valuesEqual(r[in.B], r[in.C]));
}

void execIsNil(const Instruction& in, Value* r) { r[in.A] = Value::boolean(r[in.B].isNil()); }

}  // namespace tavrine::bytecode::vm
