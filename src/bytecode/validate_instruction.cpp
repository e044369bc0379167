/*
 * Checks one instruction against its function and module and returns the text of the first rule it
 * breaks, or an empty optional when it passes. The opcode byte and its minimum version are tested
 * first; the opcode table then selects a generic register shape or the per-opcode switch. Helpers
 * use the same empty-means-good result, so `if (auto e = ...) return e;` hands the first failure
 * up. Order matters: it picks the message, and it keeps constant and function lookups behind their
 * range tests.
 */
#include "bytecode/validate_instruction.h"

#include <fmt/format.h>

#include "runtimecontract/host_tasks.h"
#include "runtimecontract/natives.h"
#include "support/quote.h"

namespace tavrine::bytecode {
namespace {

using Message = std::optional<std::string>;

// One instruction under check: the module's counts and the rules that the
// opcode table and the Special cases name.
class Checker {
 public:
  // Counts are kept as signed 64-bit values so that sums such as B + Imm cannot wrap before they
  // are compared. The checker stores references, so it must not outlive its arguments.
  Checker(const Module& m, const Function& f, const Instruction& ins)
      : m_(m), f_(f), ins_(ins), R_(f.Registers), N_(int64_t(m.Constants.size())),
        F_(int64_t(m.Functions.size())), L_(int64_t(f.Code.size())) {}

  Message run();

 private:
  // Tests only the upper bound. A value taken from Imm must have its sign ruled out first, as
  // VECTOR_REPLACE does.
  Message reg(int64_t r, std::string_view label) const {
    if (r < R_) return {};
    return fmt::format("{} register r{} is out of range", label, r);
  }
  // Tests both ends, so a raw Imm can be passed: with n = 4, both -1 and 4 fail and 3 passes.
  Message index(int64_t v, int64_t n, std::string_view label) const {
    if (v >= 0 && v < n) return {};
    return fmt::format("{} index {} is out of range", label, v);
  }
  Message unary(std::string_view label) const {
    if (auto e = reg(ins_.A, "destination")) return e;
    return reg(ins_.B, label);
  }
  Message ternary(std::string_view l1, std::string_view l2) const {
    if (auto e = reg(ins_.A, "destination")) return e;
    if (auto e = reg(ins_.B, l1)) return e;
    return reg(ins_.C, l2);
  }
  Message ternaryRegisterImm(std::string_view l1, std::string_view l2, std::string_view l3) const {
    if (auto e = ternary(l1, l2)) return e;
    // Imm names a third register here. It is signed, so it goes through index with the register
    // count as the limit instead of through reg.
    return index(ins_.Imm, R_, l3);
  }
  Message destinationIndex(int64_t n, std::string_view label) const {
    if (auto e = reg(ins_.A, "destination")) return e;
    return index(ins_.Imm, n, label);
  }
  Message stringConstant(std::string_view label) const {
    if (auto e = destinationIndex(N_, label)) return e;
    // The lookup relies on destinationIndex having put Imm in range. Once this method passes,
    // constantText may be called.
    if (m_.Constants[size_t(ins_.Imm)].Kind != ConstantKind::String)
      return fmt::format("{} constant {} is not String", label, ins_.Imm);
    return {};
  }
  // Passing also means that the caller may read Constants[i].Int, which the zero-divisor tests do.
  Message intConstant(int64_t i, std::string_view label) const {
    if (auto e = index(i, N_, label)) return e;
    if (m_.Constants[size_t(i)].Kind != ConstantKind::Int) return fmt::format("{} {} is not Int", label, i);
    return {};
  }
  // Does no checking of its own; call it only after stringConstant has passed.
  const std::string& constantText() const { return m_.Constants[size_t(ins_.Imm)].String; }
  // Counts are tested as unsigned, so a negative Imm is "too large".
  uint32_t count() const { return static_cast<uint32_t>(ins_.Imm); }

  Message special();
  Message callLike();
  Message windowed(std::string_view what);
  Message intrinsic();
  Message hostTask();
  Message terminalDraw();
  Message protocolCall();
  Message intReturn();
  Message addRemainderTailSelf3();

  const Module& m_;
  const Function& f_;
  const Instruction& ins_;
  int64_t R_, N_, F_, L_;
};

Message Checker::run() {
  auto op = static_cast<uint8_t>(ins_.Op);
  // Must come before the table lookup, which has no entry for a higher byte.
  if (!isOpcode(op)) return fmt::format("unknown opcode {}", op);
  const OpcodeInfo& info = kOpcodes[op];
  // Applies to generic and special opcodes alike, so the cases below need version tests only for
  // operands that arrived later than their opcode.
  if (info.minimumMinor > m_.VersionMinor)
    return fmt::format("opcode {} requires bytecode version 1.{}", info.name, info.minimumMinor);
  switch (info.rule) {
    case OperandRule::Unary: return unary(info.label1);
    case OperandRule::Ternary: return ternary(info.label1, info.label2);
    case OperandRule::TernaryRegisterImm: return ternaryRegisterImm(info.label1, info.label2, info.label3);
    case OperandRule::Special: return special();
  }
  return {};
}

Message Checker::callLike() {
  if (auto e = reg(ins_.A, "destination")) return e;
  if (auto e = reg(ins_.B, "callee")) return e;
  // A negative Imm becomes a huge unsigned number and fails here, so below this line Imm is
  // between 0 and 256.
  if (count() > 256) return fmt::format("argument count {} is invalid", ins_.Imm);
  // The window is the Imm registers from C on. With C = 4 and Imm = 3 it covers r4 to r6, so the
  // function needs at least 7 registers.
  if (int64_t(ins_.C) + ins_.Imm <= R_) return {};
  if (ins_.Op == Opcode::CALL)
    return fmt::format("argument window r{}..r{} is out of range", ins_.C, int64_t(ins_.C) + ins_.Imm - 1);
  return fmt::format("argument window beginning at r{} is out of range", ins_.C);
}

// Like callLike, but there is no callee and the window starts at B. `what` only words the
// messages.
Message Checker::windowed(std::string_view what) {
  if (auto e = reg(ins_.A, "destination")) return e;
  if (count() > 256) return fmt::format("{} count {} is invalid", what, ins_.Imm);
  if (int64_t(ins_.B) + ins_.Imm > R_)
    return fmt::format("{} window r{}..r{} is out of range", what, ins_.B, int64_t(ins_.B) + ins_.Imm - 1);
  return {};
}

Message Checker::intrinsic() {
  if (auto e = stringConstant("intrinsic name")) return e;
  const std::string& name = constantText();
  // The arity lookup also serves as the test for a known name: no arity means that the intrinsic
  // is not accepted.
  auto arity = runtimecontract::Arity(name);
  if (!arity) return fmt::format("intrinsic {} is not portable", quote(name));
  auto minor = runtimecontract::RequiredMinor(name);
  // An intrinsic without a required minor is accepted in any version that has the opcode.
  if (minor && m_.VersionMinor < *minor)
    return fmt::format("intrinsic {} requires bytecode version 1.{}", quote(name), *minor);
  // Imm is taken by the name, so the argument count is in C. It must match exactly, and the window
  // test below can then use it.
  if (ins_.C != *arity) return fmt::format("intrinsic {} expects {} arguments, got {}", quote(name), *arity, ins_.C);
  if (int64_t(ins_.B) + ins_.C > R_)
    return fmt::format("intrinsic argument window beginning at r{} is out of range", ins_.B);
  return {};
}

Message Checker::hostTask() {
  if (auto e = stringConstant("host task name")) return e;
  const std::string& name = constantText();
  const runtimecontract::HostTask* task = runtimecontract::FindHostTask(name);
  // The null test must come first, since the version and argument count are read through the
  // pointer.
  if (!task) return fmt::format("host task {} is not portable", quote(name));
  if (m_.VersionMinor < task->minimumMinor)
    return fmt::format("host task {} requires bytecode version 1.{}", quote(name), task->minimumMinor);
  if (ins_.C != task->argumentCount)
    return fmt::format("host task {} expects {} arguments, got {}", quote(name), task->argumentCount, ins_.C);
  if (int64_t(ins_.B) + ins_.C > R_)
    return fmt::format("host task argument window beginning at r{} is out of range", ins_.B);
  return {};
}

// A is the destination and B and C are the position; the kind and two more registers are packed
// into Imm. For example, 0x00050301 unpacks to kind 1, color register r3 and content register r5.
Message Checker::terminalDraw() {
  if (auto e = ternary("x", "y")) return e;
  uint8_t kind = TerminalDrawKindOf(ins_.Imm);
  // The shift is done on an unsigned value, so a negative Imm shows up as nonzero top bits and is
  // refused.
  if ((static_cast<uint32_t>(ins_.Imm) >> 24) != 0 || kind > 2) return std::string("invalid terminal drawing encoding");
  // The cursor kind has a later minimum version than the table can state for the whole opcode.
  if (kind == 2 && m_.VersionMinor < 62) return std::string("terminal cursor requires bytecode version 1.62");
  if (auto e = reg(TerminalDrawContentRegister(ins_.Imm), "content")) return e;
  return reg(TerminalDrawColorRegister(ins_.Imm), "color");
}

Message Checker::protocolCall() {
  if (auto e = reg(ins_.A, "destination")) return e;
  // At least one argument is required, so an empty window is an error here, unlike in an ordinary
  // call.
  if (ins_.C < 1 || int64_t(ins_.B) + ins_.C > R_)
    return fmt::format("protocol call argument window beginning at r{} is invalid", ins_.B);
  if (auto e = index(ins_.Imm, N_, "protocol dispatch constant")) return e;
  const Constant& c = m_.Constants[size_t(ins_.Imm)];
  // A leading NUL would make the first part empty. The empty test must come before reading byte 0.
  bool ok = c.Kind == ConstantKind::String && !c.String.empty() && c.String[0] != '\0';
  if (ok) {
    // The text is a NUL-separated list, so it has one part more than it has NULs. The count must
    // be odd, a first part plus pairs: "a\0b\0c" has 3 parts and passes, "a\0b" has 2 and fails.
    size_t parts = 1;
    for (char ch : c.String) parts += ch == '\0';
    ok = parts % 2 == 1;
  }
  if (!ok) return fmt::format("protocol dispatch constant {} is invalid", ins_.Imm);
  return {};
}

Message Checker::intReturn() {
  if (auto e = reg(ins_.A, "left operand")) return e;
  if (ins_.C > 10) return fmt::format("integer return operation {} is invalid", ins_.C);
  // Imm chooses where the right operand comes from: 0 or more is a constant index and B is not
  // looked at, -1 means register B, and anything lower is an error.
  if (ins_.Imm >= 0) return intConstant(ins_.Imm, "integer return constant");
  if (ins_.Imm == -1) {
    // Operations 9 and 10, the remainder tests, exist only with a constant operand.
    if (ins_.C > 8) return std::string("integer return predicate requires a constant operand");
    return reg(ins_.B, "right operand");
  }
  return fmt::format("integer return register marker {} is invalid", ins_.Imm);
}

Message Checker::addRemainderTailSelf3() {
  // The instruction calls its own function with three arguments, so it is the current function's
  // parameter count that must be 3.
  if (f_.Parameters != 3)
    return fmt::format("three-argument self tail-call function has {} parameters", f_.Parameters);
  // The limit is 2^28 - 1, the largest value that fits the two packed fields, so unpacking drops
  // no bits. For example, 2097157 is 2 * 2^20 + 5: second argument in r2, divisor in constant 5.
  if (ins_.Imm < 0 || ins_.Imm > kTailSelf3MaxImm)
    return fmt::format("add-remainder self-tail immediate {} is invalid", ins_.Imm);
  if (auto e = reg(ins_.A, "add left operand")) return e;
  if (auto e = reg(ins_.B, "add right operand")) return e;
  if (auto e = reg(ins_.C, "first argument")) return e;
  if (auto e = reg(IntAddRemainderTailSelf3Second(ins_.Imm), "second argument")) return e;
  uint32_t k = IntAddRemainderTailSelf3Constant(ins_.Imm);
  if (auto e = intConstant(k, "remainder constant")) return e;
  // A remainder by zero has no value. The lookup is in range because intConstant has just passed.
  if (m_.Constants[k].Int == 0) return std::string("add-remainder self-tail constant must not be zero");
  return {};
}

Message Checker::special() {
  switch (ins_.Op) {
    case Opcode::LOAD_CONST: return destinationIndex(N_, "constant");
    case Opcode::LOAD_FUNCTION: return destinationIndex(F_, "function");
    case Opcode::CALL:
    case Opcode::MAKE_TASK: return callLike();
    case Opcode::RETURN: return reg(ins_.A, "return");
    // A target must be an existing instruction; the position just past the last one is refused.
    case Opcode::JUMP: return index(ins_.Imm, L_, "jump target");
    case Opcode::JUMP_FALSE:
      if (auto e = reg(ins_.A, "condition")) return e;
      return index(ins_.Imm, L_, "jump target");
    case Opcode::COMPARE_INT_FLOAT:
    case Opcode::COMPARE_FLOAT_INT:
      if (auto e = ternary("left", "right")) return e;
      if ((ins_.Imm & 0xFF) > 2) return fmt::format("mixed comparison operation {} is invalid", ins_.Imm);
      return {};
    case Opcode::CONCAT_STRING: return windowed("argument");
    case Opcode::MAKE_VECTOR: return windowed("element");
    case Opcode::MAKE_DICT:
      if (auto e = reg(ins_.A, "destination")) return e;
      // The limit is 128 because each field takes two registers, which makes 256 at most.
      if (count() > 128) return fmt::format("field count {} is invalid", ins_.Imm);
      // With B = 2 and Imm = 3 the pairs fill r2 to r7, so 8 registers are needed.
      if (int64_t(ins_.B) + 2 * int64_t(ins_.Imm) > R_)
        return fmt::format("field window beginning at r{} is out of range", ins_.B);
      return {};
    case Opcode::DYNAMIC_GET:
      if (auto e = ternary("collection", "key")) return e;
      if (ins_.Imm != 0 && ins_.Imm != 1) return fmt::format("dynamic get key mode {} is invalid", ins_.Imm);
      return {};
    case Opcode::TAIL_CALL:
      // There is no destination: A is the callee, and the window starts at B instead of C.
      if (auto e = reg(ins_.A, "callee")) return e;
      if (count() > 256) return fmt::format("argument count {} is invalid", ins_.Imm);
      if (int64_t(ins_.B) + ins_.Imm > R_)
        return fmt::format("argument window r{}..r{} is out of range", ins_.B, int64_t(ins_.B) + ins_.Imm - 1);
      return {};
    case Opcode::MAKE_CLOSURE:
      if (auto e = destinationIndex(F_, "function")) return e;
      if (int64_t(ins_.B) + ins_.C > R_)
        return fmt::format("capture window r{}..r{} is out of range", ins_.B, int64_t(ins_.B) + ins_.C - 1);
      return {};
    case Opcode::LOAD_CAPTURE:
      if (auto e = reg(ins_.A, "destination")) return e;
      // Only the range 0 to 255 is tested. How many captures a closure gets is set by C of the
      // MAKE_CLOSURE that builds it.
      if (count() > 255) return fmt::format("capture index {} is invalid", ins_.Imm);
      return {};
    case Opcode::MAKE_RECORD:
      if (auto e = stringConstant("record name")) return e;
      // C counts the pairs here, because Imm holds the record's name; each pair again takes two
      // registers.
      if (int64_t(ins_.B) + 2 * int64_t(ins_.C) > R_)
        return fmt::format("record field window beginning at r{} is out of range", ins_.B);
      return {};
    case Opcode::MAKE_VARIANT: {
      if (auto e = stringConstant("variant descriptor")) return e;
      const std::string& d = constantText();
      size_t nul = d.find('\0');
      // Requires exactly one NUL with text on both sides: "Shape\0Circle" passes, while "Shape",
      // "\0Circle", "Shape\0" and a text with two NULs fail. The npos test must come first, since
      // npos + 1 would wrap to 0.
      if (nul == std::string::npos || nul == 0 || nul + 1 >= d.size() || d.find('\0', nul + 1) != std::string::npos)
        return fmt::format("variant descriptor constant {} is invalid", ins_.Imm);
      if (ins_.C > 1) return fmt::format("variant payload flag {} is invalid", ins_.C);
      // B is checked only when the flag says that there is a payload.
      if (ins_.C == 1) return reg(ins_.B, "variant payload");
      return {};
    }
    case Opcode::INTRINSIC: return intrinsic();
    case Opcode::LOAD_GLOBAL:
      if (auto e = destinationIndex(F_, "global initializer function")) return e;
      // No arguments can be given to a global's initializer, so its function must take none.
      if (m_.Functions[size_t(ins_.Imm)].Parameters != 0)
        return fmt::format("global initializer function {} must accept zero arguments", ins_.Imm);
      return {};
    case Opcode::MAKE_HOST_TASK: return hostTask();
    case Opcode::MAKE_TERMINAL_DRAW: return terminalDraw();
    case Opcode::MAKE_VIEW: {
      if (auto e = ternary("property vector", "child vector")) return e;
      if (auto e = index(ins_.Imm, N_, "view metadata constant")) return e;
      const Constant& c = m_.Constants[size_t(ins_.Imm)];
      // The constant must begin with a byte other than NUL; the rest of its layout is not examined
      // here.
      if (c.Kind != ConstantKind::String || c.String.empty() || c.String[0] == '\0')
        return fmt::format("view metadata constant {} is invalid", ins_.Imm);
      return {};
    }
    case Opcode::PROTOCOL_CALL: return protocolCall();
    case Opcode::INT_BINARY_CONST:
      if (auto e = unary("left operand")) return e;
      if (ins_.C > 8) return fmt::format("integer constant operation {} is invalid", ins_.C);
      // Not-equal needs a newer version than the other operations, so the opcode's own minimum is
      // not enough.
      if (ins_.C == 8 && m_.VersionMinor < 32) return std::string("integer not-equal requires bytecode version 1.32");
      return intConstant(ins_.Imm, "integer constant");
    case Opcode::INT_COMPARE_JUMP_FALSE:
      if (auto e = reg(ins_.A, "left operand")) return e;
      if (auto e = reg(ins_.B, "right operand")) return e;
      // Only equal, less and less-equal can drive this jump; code 8, not-equal, is valid for
      // INT_BINARY_CONST but not here.
      if (ins_.C < 5 || ins_.C > 7) return fmt::format("integer comparison operation {} is invalid", ins_.C);
      return index(ins_.Imm, L_, "jump target");
    case Opcode::TAIL_CALL_DIRECT: {
      if (auto e = index(ins_.Imm, F_, "direct tail-call function")) return e;
      int params = m_.Functions[size_t(ins_.Imm)].Parameters;
      // B is a count here, not a register. Matching it to the target's parameters is possible
      // because the function is named in Imm, not held in a register.
      if (ins_.B != params)
        return fmt::format("direct tail-call argument count {} does not match function parameter count {}", ins_.B,
                           params);
      // Without arguments the window is empty and A is not examined, so it may hold any value.
      if (ins_.B != 0 && int64_t(ins_.A) + ins_.B > R_)
        return fmt::format("direct tail-call argument window r{}..r{} is out of range", ins_.A,
                           int64_t(ins_.A) + ins_.B - 1);
      return {};
    }
    case Opcode::INT_MULTIPLY_REMAINDER_CONST:
    // Both opcodes divide by the constant in Imm, so they share the test that it is not zero.
    case Opcode::INT_ADD_REMAINDER_CONST:
      if (auto e = ternary("left operand", "right operand")) return e;
      if (auto e = intConstant(ins_.Imm, "remainder constant")) return e;
      if (m_.Constants[size_t(ins_.Imm)].Int == 0)
        return fmt::format("{} constant must not be zero", String(ins_.Op));
      return {};
    case Opcode::INT_REMAINDER_PREDICATE_CONST:
      if (auto e = unary("left operand")) return e;
      if (ins_.C > 1) return fmt::format("integer remainder predicate mode {} is invalid", ins_.C);
      return intConstant(ins_.Imm, "remainder constant");
    case Opcode::INT_RETURN: return intReturn();
    case Opcode::TAIL_CALL_DIRECT_3: {
      if (auto e = index(ins_.Imm, F_, "three-argument direct tail-call function")) return e;
      int params = m_.Functions[size_t(ins_.Imm)].Parameters;
      // The three arguments sit in separately named registers, so each is checked alone and there
      // is no window.
      if (params != 3) return fmt::format("three-argument direct tail-call target has {} parameters", params);
      if (auto e = reg(ins_.A, "first argument")) return e;
      if (auto e = reg(ins_.B, "second argument")) return e;
      return reg(ins_.C, "third argument");
    }
    case Opcode::INT_ADD_REMAINDER_TAIL_SELF_3: return addRemainderTailSelf3();
    case Opcode::BOX_DYNAMIC:
    case Opcode::UNBOX_DYNAMIC:
      if (auto e = unary("source")) return e;
      if (ins_.Imm < 0 || ins_.Imm > kLastDynamicTag) return fmt::format("dynamic tag {} is invalid", ins_.Imm);
      return {};
    case Opcode::BOX_VECTOR_DYNAMIC:
    case Opcode::UNBOX_VECTOR_DYNAMIC:
      if (auto e = unary("source")) return e;
      // For example, 511 unpacks to element tag 255, the "Dynamic" marker, at depth 1.
      if (!ValidDynamicVectorDescriptor(ins_.Imm))
        return fmt::format("dynamic Vector descriptor {} is invalid", ins_.Imm);
      return {};
    case Opcode::CALL_DIRECT: {
      if (auto e = destinationIndex(F_, "direct-call function")) return e;
      const Function& target = m_.Functions[size_t(ins_.Imm)];
      // Only a synchronous function may be called directly. CALL has no such test because its
      // callee is a register's value, known only at run time.
      if (target.Async) return fmt::format("direct-call function {} is asynchronous", target.Name);
      if (ins_.C != target.Parameters)
        return fmt::format("direct-call argument count {} does not match function parameter count {}", ins_.C,
                           target.Parameters);
      // As in TAIL_CALL_DIRECT, the window start is ignored when there are no arguments.
      if (ins_.C != 0 && int64_t(ins_.B) + ins_.C > R_)
        return fmt::format("direct-call argument window r{}..r{} is out of range", ins_.B,
                           int64_t(ins_.B) + ins_.C - 1);
      return {};
    }
    case Opcode::VECTOR_REPLACE:
      if (auto e = ternary("vector", "index")) return e;
      // Imm names a register. The unsigned test removes negative values, which reg would let
      // through.
      if (count() > 255) return fmt::format("replacement register r{} is out of range", ins_.Imm);
      return reg(ins_.Imm, "replacement");
    case Opcode::RECORD_EXTEND:
      if (auto e = reg(ins_.A, "destination")) return e;
      // The field window has MAKE_RECORD's layout, but Imm names the register of the record being
      // extended instead of a name constant.
      if (int64_t(ins_.B) + 2 * int64_t(ins_.C) > R_)
        return fmt::format("record field window beginning at r{} is out of range", ins_.B);
      if (count() > 255) return fmt::format("extended record register r{} is out of range", ins_.Imm);
      return reg(ins_.Imm, "extended record");
    case Opcode::RECORD_FIELD_GET:
      if (auto e = stringConstant("field name")) return e;
      if (auto e = reg(ins_.B, "record")) return e;
      // The tag is stored plus one above the three slot bits. For example, C = 42 gives 42 >> 3 =
      // 5, so tag 4 in slot 2; C below 8 asks for no tag check and passes.
      if (!ValidRecordFieldRead(ins_.C)) return fmt::format("field read tag {} is invalid", (ins_.C >> 3) - 1);
      return {};
    case Opcode::RECORD_FIELD_WITH:
      if (auto e = stringConstant("field name")) return e;
      if (auto e = reg(ins_.B, "record")) return e;
      return reg(ins_.C, "field value");
    // An opcode that the table marks Special needs a case above, or its operands are accepted
    // unchecked.
    default: return {};
  }
}

}  // namespace

// Expects `f` to be a function of `m` whose header has already passed, since its register count is
// taken as it stands.
std::optional<std::string> checkInstruction(const Module& m, const Function& f, const Instruction& ins) {
  return Checker(m, f, ins).run();
}

}  // namespace tavrine::bytecode
