#include <cmath>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/machine_values.h"
#include "bytecode/vm/value_ops.h"
#include "value/foreign.h"

namespace tavrine::bytecode::vm {

namespace {

std::string opName(const Instruction& in) { return std::string(String(in.Op)); }

bool finiteResult(OpContext& cx, double x, Value& out) {
  if (!std::isfinite(x)) return cx.fail("numeric result is not finite");
  out = Value::floating(x);
  return true;
}

bool compareResult(Opcode op, int order, bool unordered) {
  if (unordered) return false;
  switch (op) {
    case Opcode::EQUAL_NUMBER:
    case Opcode::EQUAL_FLOAT: return order == 0;
    case Opcode::LESS_NUMBER:
    case Opcode::LESS_FLOAT: return order < 0;
    default: return order <= 0;
  }
}

}  // namespace

Value constantValue(const Constant& c) {
  switch (c.Kind) {
    case ConstantKind::Bool: return Value::boolean(c.Bool);
    case ConstantKind::Int: return Value::integer(c.Int);
    case ConstantKind::Float: return Value::floating(c.Float);
    case ConstantKind::String: return value::makeString(c.String);
    default: return Value();
  }
}

bool execNumber(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  const Value& c = r[in.C];
  if (b.isInt() && c.isInt()) {
    int64_t x = b.asInt(), y = c.asInt(), out = 0;
    switch (in.Op) {
      case Opcode::ADD_NUMBER:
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
  if (!(b.isInt() || b.isFloat()) || !(c.isInt() || c.isFloat()))
    return cx.fail(opName(in) + " operands must be Number");
  if (in.Op >= Opcode::EQUAL_NUMBER) {
    bool unordered;
    int order = compareNumbers(b, c, unordered);
    r[in.A] = Value::boolean(compareResult(in.Op, order, unordered));
    return true;
  }
  double x = b.isInt() ? static_cast<double>(b.asInt()) : b.asFloat();
  double y = c.isInt() ? static_cast<double>(c.asInt()) : c.asFloat();
  Value out;
  switch (in.Op) {
    case Opcode::ADD_NUMBER: if (!finiteResult(cx, x + y, out)) return false; break;
    case Opcode::SUBTRACT_NUMBER: if (!finiteResult(cx, x - y, out)) return false; break;
    case Opcode::MULTIPLY_NUMBER: if (!finiteResult(cx, x * y, out)) return false; break;
    default:
      if (y == 0) return cx.fail(kDivideByZero);
      if (!finiteResult(cx, x / y, out)) return false;
  }
  r[in.A] = out;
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
  bool unordered;
  int order = intFloat ? compareIntFloat(b.asInt(), c.asFloat(), unordered)
                       : -compareIntFloat(c.asInt(), b.asFloat(), unordered);
  bool result = false;
  if (!unordered) {
    switch (in.Imm & 0xFF) {
      case 0: result = order == 0; break;
      case 1: result = order < 0; break;
      case 2: result = order <= 0; break;
      default: result = false;
    }
  }
  r[in.A] = Value::boolean(result);
  return true;
}

bool execConversion(OpContext& cx, const Instruction& in, Value* r) {
  const Value& b = r[in.B];
  std::string message;
  switch (in.Op) {
    case Opcode::CONVERT_INT: {
      auto i = convertToInt(b, message);
      if (!i) return cx.fail(message);
      r[in.A] = Value::integer(*i);
      return true;
    }
    case Opcode::CONVERT_FLOAT: {
      auto x = convertToFloat(b, message);
      if (!x) return cx.fail(message);
      r[in.A] = Value::floating(*x);
      return true;
    }
    case Opcode::TRY_CONVERT_INT: {
      auto i = convertToInt(b, message);
      r[in.A] = i ? resultOK(Value::integer(*i)) : resultError(message);
      return true;
    }
    case Opcode::TRY_CONVERT_FLOAT: {
      auto x = convertToFloat(b, message);
      r[in.A] = x ? resultOK(Value::floating(*x)) : resultError(message);
      return true;
    }
    case Opcode::INT_TO_FLOAT:
      if (!b.isInt()) return cx.fail("int-to-float source must be Int");
      r[in.A] = Value::floating(static_cast<double>(b.asInt()));
      return true;
    case Opcode::FLOAT_TO_INT: {
      if (!b.isFloat()) return cx.fail("float-to-int source must be Float");
      auto i = convertToInt(b, message);
      if (!i) return cx.fail(message);
      r[in.A] = Value::integer(*i);
      return true;
    }
    default: {  // STRING_TO_INT
      Value plain = b;
      if (b.is(ObjectKind::SourceTokenString))
        plain = static_cast<const value::SourceTokenValue*>(b.object())->materialize();
      const value::String* s = stringOf(plain);
      if (!s) return cx.fail("string-to-int source must be String");
      auto i = stringToInt(s->text());
      if (!i) return cx.fail("cannot convert String to Int");
      r[in.A] = Value::integer(*i);
      return true;
    }
  }
}

void execEqualValue(const Instruction& in, Value* r) {
  r[in.A] = Value::boolean(valuesEqual(r[in.B], r[in.C]));
}

void execIsNil(const Instruction& in, Value* r) { r[in.A] = Value::boolean(r[in.B].isNil()); }

}  // namespace tavrine::bytecode::vm
