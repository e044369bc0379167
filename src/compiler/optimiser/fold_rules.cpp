/*
 * Works out instructions whose operands are known constants and turns them into constant loads, or
 * a decided JUMP_FALSE into a JUMP. foldInstruction reads and updates the caller's table from
 * register to pool index, where a negative entry means unknown. A value comes from ruleValue, must
 * fit the kind of the destination register and is then interned. Whatever cannot be folded keeps
 * its instruction, so the machine still carries it out.
 */
#include "compiler/optimiser/fold_rules.h"

#include <cmath>
#include <limits>

#include "support/checked_math.h"
#include "support/float_text.h"

namespace tavrine::compiler {

using bytecode::Constant;
using bytecode::ConstantKind;
using bytecode::Instruction;
using bytecode::Opcode;

namespace {

// Used for arithmetic results: one that is not finite gives no constant, and the operation stays
// in the code.
std::optional<Constant> finiteFloat(double v) {
  if (!checked::finite(v)) return std::nullopt;
  return Constant::floating(v);
}

// The constant a register holds when it is of the wanted constant kind.
const Constant* knownOf(const foldedConstantPool& pool, const knownConstantTable& known, uint8_t r,
                        std::optional<ConstantKind> kind = std::nullopt) {
  int32_t k = known[r];
  if (k < 0) return nullptr;
  const Constant& c = pool[k];
  // This checks the kind of the constant, not the recorded kind of the register; rules that need
  // both ask for the latter themselves.
  if (kind && c.Kind != *kind) return nullptr;
  return &c;
}

std::optional<Constant> concatWindow(const Instruction& in, const foldedConstantPool& pool,
                                     const knownConstantTable& known) {
  // The window is the Imm registers from B on and may end at register 255: B = 250 with Imm = 6
  // passes, with Imm = 7 it is refused. The sum is taken in 64 bits, so a large Imm cannot
  // overflow it.
  if (in.Imm < 0 || int64_t(in.B) + in.Imm > 256) return std::nullopt;
  std::string text;
  for (int64_t r = in.B; r < int64_t(in.B) + in.Imm; ++r) {
    const Constant* c = knownOf(pool, known, static_cast<uint8_t>(r), ConstantKind::String);
    // The length is tested before appending, so the text never outgrows the limit even for a
    // moment.
    if (!c || text.size() + c->String.size() > bytecode::kMaxStringBytes) return std::nullopt;
    text += c->String;
  }
  return Constant::string(std::move(text));
}

std::optional<Constant> ruleValue(const Instruction& in, const foldedConstantPool& pool,
                                  const typedFunctionIR& ir, const knownConstantTable& known,
                                  bool plainIntArithmetic) {
  auto kindOf = [&ir](uint8_t r) { return ir.registerKind(r); };
  switch (in.Op) {
    case Opcode::NOT_BOOL: {
      const Constant* b = knownOf(pool, known, in.B, ConstantKind::Bool);
      if (!b || kindOf(in.B) != valueKind::Bool) return std::nullopt;
      return Constant::boolean(!b->Bool);
    }
    case Opcode::STRINGIFY:
    case Opcode::DYNAMIC_STRINGIFY: {
      // No kind is asked for, since stringifyCompilerConstant handles each kind and itself
      // declines a Float that is not finite.
      const Constant* b = knownOf(pool, known, in.B);
      if (!b) return std::nullopt;
      auto text = stringifyCompilerConstant(*b);
      if (!text || text->size() > bytecode::kMaxStringBytes) return std::nullopt;
      return Constant::string(std::move(*text));
    }
    case Opcode::CONCAT_STRING: return concatWindow(in, pool, known);
    case Opcode::INT_BINARY_CONST: {
      const Constant* b = knownOf(pool, known, in.B, ConstantKind::Int);
      // The right operand is the pool entry that Imm names, not a register, and C carries the
      // operation code.
      if (!b || kindOf(in.B) != valueKind::Int || !pool.valid(in.Imm)) return std::nullopt;
      const Constant& k = pool[in.Imm];
      if (k.Kind != ConstantKind::Int) return std::nullopt;
      return foldIntBinaryConstant(b->Int, k.Int, in.C);
    }
    case Opcode::EQUAL_STRING: {
      const Constant* b = knownOf(pool, known, in.B, ConstantKind::String);
      const Constant* c = knownOf(pool, known, in.C, ConstantKind::String);
      if (!b || !c || kindOf(in.B) != valueKind::String || kindOf(in.C) != valueKind::String) return std::nullopt;
      return Constant::boolean(b->String == c->String);
    }
    case Opcode::ADD_FLOAT: case Opcode::SUBTRACT_FLOAT: case Opcode::MULTIPLY_FLOAT:
    case Opcode::DIVIDE_FLOAT: case Opcode::EQUAL_FLOAT: case Opcode::LESS_FLOAT:
    case Opcode::LESS_EQUAL_FLOAT: {
      const Constant* b = knownOf(pool, known, in.B, ConstantKind::Float);
      const Constant* c = knownOf(pool, known, in.C, ConstantKind::Float);
      if (!b || !c || kindOf(in.B) != valueKind::Float || kindOf(in.C) != valueKind::Float) return std::nullopt;
      return foldFloatBinaryConstant(in.Op, b->Float, c->Float);
    }
    case Opcode::INT_TO_FLOAT: {
      const Constant* b = knownOf(pool, known, in.B, ConstantKind::Int);
      if (!b || kindOf(in.B) != valueKind::Int) return std::nullopt;
      // Beyond 2^53 not every Int has its own double: 9007199254740993 becomes 9007199254740992.
      return Constant::floating(static_cast<double>(b->Int));
    }
    default: break;
  }
  auto op = typedIntOperation(in.Op);
  // The flag governs only the typed Int opcodes that reach this point; INT_BINARY_CONST has been
  // folded above whatever it says.
  if (!plainIntArithmetic || !op) return std::nullopt;
  const Constant* b = knownOf(pool, known, in.B, ConstantKind::Int);
  const Constant* c = knownOf(pool, known, in.C, ConstantKind::Int);
  if (!b || !c || kindOf(in.B) != valueKind::Int || kindOf(in.C) != valueKind::Int) return std::nullopt;
  return foldIntBinaryConstant(b->Int, c->Int, *op);
}

}  // namespace

// Codes up to Remainder are arithmetic and give an Int, those after it up to 8 are comparisons and
// give a Bool. The code comes from C of INT_BINARY_CONST or, for the typed Int opcodes, from
// typedIntOperation.
std::optional<Constant> foldIntBinaryConstant(int64_t x, int64_t y, uint8_t code) {
  if (code <= static_cast<uint8_t>(checked::IntOperation::Remainder)) {
    // A faulting operation is left for the machine to report.
    int64_t v = 0;
    if (checked::apply(static_cast<checked::IntOperation>(code), x, y, v) != checked::IntFault::None)
      return std::nullopt;
    return Constant::integer(v);
  }
  if (code > 8) return std::nullopt;
  return Constant::boolean(checked::compare(code, x, y));
}

// Arithmetic must end in a finite value, so 1e308 + 1e308 is not folded. Comparisons yield a Bool
// and need no such test.
std::optional<Constant> foldFloatBinaryConstant(Opcode op, double x, double y) {
  switch (op) {
    case Opcode::ADD_FLOAT: return finiteFloat(x + y);
    case Opcode::SUBTRACT_FLOAT: return finiteFloat(x - y);
    case Opcode::MULTIPLY_FLOAT: return finiteFloat(x * y);
    case Opcode::DIVIDE_FLOAT:
      if (y == 0) return std::nullopt;  // either zero
      return finiteFloat(x / y);
    case Opcode::EQUAL_FLOAT: return Constant::boolean(x == y);
    case Opcode::LESS_FLOAT: return Constant::boolean(x < y);
    case Opcode::LESS_EQUAL_FLOAT: return Constant::boolean(x <= y);
    default: return std::nullopt;
  }
}

std::optional<std::string> stringifyCompilerConstant(const Constant& c) {
  switch (c.Kind) {
    case ConstantKind::Nil: return std::string("nil");
    case ConstantKind::Bool: return std::string(c.Bool ? "true" : "false");
    case ConstantKind::Int: return std::to_string(c.Int);
    case ConstantKind::Float:
      if (!std::isfinite(c.Float)) return std::nullopt;
      return floattext::display(c.Float);
    case ConstantKind::String: return c.String;
  }
  return std::nullopt;
}

// Nil and any register kind other than these four never match, so foldedInstructionValue refuses
// such a pair.
bool foldedConstantMatchesKind(const Constant& c, valueKind kind) {
  switch (c.Kind) {
    case ConstantKind::Bool: return kind == valueKind::Bool;
    case ConstantKind::Int: return kind == valueKind::Int;
    case ConstantKind::Float: return kind == valueKind::Float;
    case ConstantKind::String: return kind == valueKind::String;
    default: return false;
  }
}

// The comparison relies on dynamic tags and ConstantKind sharing one numbering.
bool constantMatchesDynamicTag(const Constant& c, uint8_t tag) { return static_cast<uint8_t>(c.Kind) == tag; }

// Relies on the opcodes from ADD_INT to LESS_EQUAL_INT being contiguous and in the order of the
// operation codes: ADD_INT gives 0 and the opcode after it 1. An opcode inserted between them
// would shift the codes of all that follow.
std::optional<uint8_t> typedIntOperation(Opcode op) {
  auto o = static_cast<uint8_t>(op);
  if (o < static_cast<uint8_t>(Opcode::ADD_INT) || o > static_cast<uint8_t>(Opcode::LESS_EQUAL_INT))
    return std::nullopt;
  return static_cast<uint8_t>(o - static_cast<uint8_t>(Opcode::ADD_INT));
}

std::optional<Constant> foldedInstructionValue(const Instruction& in, const foldedConstantPool& pool,
                                               const typedFunctionIR& ir, const knownConstantTable& known,
                                               bool plainIntArithmetic) {
  auto value = ruleValue(in, pool, ir, known, plainIntArithmetic);
  // The load that replaces the instruction must leave in A a value of the kind recorded for that
  // register, so a mismatch means no fold.
  if (!value || !foldedConstantMatchesKind(*value, ir.registerKind(in.A))) return std::nullopt;
  return value;
}

// Returns true only when a JUMP_FALSE became a JUMP, that is, when the control flow changed; a
// fold into a load returns false. Where no constant is found, the entry for A is mostly left as it
// was, so the caller must forget the old one beforehand, as foldDominatingTypedConstants does for
// registers outside its join table.
bool foldInstruction(Instruction& in, size_t at, size_t count, foldedConstantPool& pool, const typedFunctionIR& ir,
                     knownConstantTable& known, const std::array<bool, 256>* certain, bool plainIntArithmetic) {
  // Without a certain table each register is tracked; with one, only writes to registers marked in
  // it enter the known table.
  const bool keeps = !certain || (*certain)[in.A];
  switch (in.Op) {
    case Opcode::LOAD_CONST:
      if (keeps && pool.valid(in.Imm)) known[in.A] = in.Imm;
      return false;
    case Opcode::MOVE:
      // An unknown source makes A unknown as well.
      if (keeps) known[in.A] = known[in.B];
      return false;
    case Opcode::BOX_DYNAMIC:
    case Opcode::UNBOX_DYNAMIC:
      // The low byte of Imm is the tag. When it matches, the constant itself is unchanged by
      // boxing or unboxing, so A takes over the same pool index and the instruction stays.
      if (keeps && known[in.B] >= 0 &&
          constantMatchesDynamicTag(pool[known[in.B]], static_cast<uint8_t>(in.Imm & 0xFF)))
        known[in.A] = known[in.B];
      return false;
    case Opcode::JUMP_FALSE: {
      int32_t k = known[in.A];
      if (k < 0 || ir.registerKind(in.A) != valueKind::Bool || pool[k].Kind != ConstantKind::Bool) return false;
      if (pool[k].Bool && at + 1 == count) return false;  // a JUMP to the end would not validate
      // At index 4, a true condition gives a JUMP to 5, the next instruction, and a false one a
      // JUMP to the old target.
      int32_t target = pool[k].Bool ? static_cast<int32_t>(at + 1) : in.Imm;
      in = Instruction{Opcode::JUMP, 0, 0, 0, target};
      return true;
    }
    default: {
      if (!keeps) return false;
      auto value = foldedInstructionValue(in, pool, ir, known, plainIntArithmetic);
      if (!value) return false;
      auto index = pool.intern(*value);
      // A full pool gives no index, and the instruction is still untouched at this point.
      if (!index) return false;
      in = Instruction{Opcode::LOAD_CONST, in.A, 0, 0, *index};
      // Later instructions see the result at once, so chains fold in one forward walk: with 2 and
      // 3 known, ADD_INT becomes a load of 5, and a comparison of that register with another known
      // Int can fold next.
      known[in.A] = *index;
      return false;
    }
  }
}

}  // namespace tavrine::compiler
