// One evaluator of the machine's Int subset: the integer instructions, the
// loads and copies around them, and (for the sites that run them) jumps,
// direct calls and returns, with the plain instructions' semantics. Three
// sites run it: a frameless call of a short Int body (int_leaf_bodies.cpp),
// a straight-line MAP, FILTER or REDUCE callback (straight_line_int_kernel
// .cpp) and the direct-call loop (direct_call_loop.cpp). What the sites
// share is every handler's arithmetic, its tests and their order; what they
// differ in is a short list, and each is a parameter of the site type
// rather than a branch in a handler, so that an instantiation carries only
// its own code:
// - where the operands live (`Reg`): boxed registers, or raw machine
//   integers where the body's preparation proved every register holds an
//   Int (the operand tests then fold away);
// - which instructions run (`accepts`): the rest end the run unrun;
// - what a failure does (`kReports`): a kernel reports the plain
//   instruction's message where it happened; a call path declines, leaving
//   the instruction to the full loop, which fails there as always;
// - what a value of another kind does (`kNumbers`): the callback kernel
//   takes the Number operations of Floats too;
// - whether the budget is counted per step (`kCounts`) and whether a step
//   runs the next instruction with it (`kFuses`, the direct-call loop's
//   compare and jump, operation and return, argument and call);
// - what ends a run: the site's `call` and `ret` take a direct call, a
//   return (pop a frame, give back the body's Int, or deliver an element's
//   result and start the next) and say whether the run goes on;
// - how it dispatches (`kThreaded`): each handler ending in its own jump
//   through a table indexed by the opcode, for the loops that run long; or
//   a switch, for a body of a few instructions, whose run is then inlined
//   where it is called (GCC keeps a label table in a static, which makes a
//   function it can never inline).
// Two Int loops stay their own: a MAP whose range proof says nothing can
// overflow runs raw registers with no tests at all (raw_int_map.cpp), and
// the fused map-filter-reduce is one expression per element; neither
// evaluates instructions one by one.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "bytecode/module.h"
#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/int_return.h"
#include "bytecode/vm/register_copies.h"
#include "value/value.h"

namespace tavrine::bytecode::vm::int_subset {

enum class Exit : uint8_t {
  Returned,  // the site's `ret` ended the run
  Declined,  // `at` is unrun: the site's caller runs it its own way
  Failed,    // `at` failed with `message` (sites with kReports only)
  Spent,     // the budget ran out before `at`, which is unrun
};

struct Stop {
  Exit exit = Exit::Returned;
  const Instruction* at = nullptr;  // the instruction the run ended at
  const Instruction* code = nullptr;  // the code `at` lies in
  uint64_t left = 0;                // the budget left (sites with kCounts)
  const char* message = nullptr;
};

// What a site's `call` or `ret` says: run on from `ip`, leave the
// instruction unrun, end the run, or end it with the site's failure.
enum class Flow : uint8_t { Next, Decline, Return, Fail };

// Operand access, by where the operands live. Raw sites accept no
// instruction that makes or reads a Bool.
[[gnu::always_inline]] inline bool readInt(const value::Value& v, int64_t& x) { return v.isInt() && (x = v.asInt(), true); }
[[gnu::always_inline]] inline bool readInt(int64_t v, int64_t& x) { return x = v, true; }
[[gnu::always_inline]] inline void writeInt(value::Value& d, int64_t x) { storeInt(d, x); }
[[gnu::always_inline]] inline void writeInt(int64_t& d, int64_t x) { d = x; }
[[gnu::always_inline]] inline void writeBool(value::Value& d, bool b) { storeBool(d, b); }
[[gnu::always_inline]] inline void writeBool(int64_t& d, bool b) { d = b; }
[[gnu::always_inline]] inline bool readBool(const value::Value& v, bool& b) { return v.isBool() && (b = v.asBool(), true); }
[[gnu::always_inline]] inline bool readBool(int64_t, bool&) { return false; }

// The handlers, each named as its label in `run`, with the first opcode
// it runs.
#define INT_SUBSET_HANDLERS(X, a)                                                                                 \
  X(a, load_const, LOAD_CONST) X(a, load_capture, LOAD_CAPTURE) X(a, copy_register, MOVE) X(a, add_int, ADD_INT)   \
  X(a, subtract_int, SUBTRACT_INT) X(a, multiply_int, MULTIPLY_INT) X(a, divide_int, DIVIDE_INT)                   \
  X(a, remainder_int, REMAINDER_INT) X(a, equal_int, EQUAL_INT) X(a, less_int, LESS_INT)                           \
  X(a, less_equal_int, LESS_EQUAL_INT) X(a, add_number, ADD_NUMBER) X(a, subtract_number, SUBTRACT_NUMBER)         \
  X(a, multiply_number, MULTIPLY_NUMBER) X(a, divide_number, DIVIDE_NUMBER) X(a, equal_number, EQUAL_NUMBER)       \
  X(a, less_number, LESS_NUMBER) X(a, less_equal_number, LESS_EQUAL_NUMBER) X(a, binary_const, INT_BINARY_CONST)   \
  X(a, combined, INT_MULTIPLY_REMAINDER_CONST) X(a, predicate, INT_REMAINDER_PREDICATE_CONST)                      \
  X(a, compare_jump, INT_COMPARE_JUMP_FALSE) X(a, jump, JUMP) X(a, jump_false, JUMP_FALSE)                         \
  X(a, call_direct, CALL_DIRECT) X(a, return_value, RETURN) X(a, int_return, INT_RETURN)
#define INT_SUBSET_ENUMERATOR(a, name, opcode) name,
enum Handler : uint8_t { none, INT_SUBSET_HANDLERS(INT_SUBSET_ENUMERATOR, _) };
#undef INT_SUBSET_ENUMERATOR

constexpr Handler handlerOf(Opcode op) {
#define INT_SUBSET_CASE(a, name, opcode) \
  case Opcode::opcode: return name;
  switch (op) {
    INT_SUBSET_HANDLERS(INT_SUBSET_CASE, _)
    // Boxing keeps the value as it is; unboxing an Int, taken only where the
    // registers are raw Ints, too.
    case Opcode::BOX_DYNAMIC:
    case Opcode::UNBOX_DYNAMIC: return copy_register;
    case Opcode::INT_ADD_REMAINDER_CONST: return combined;
    default: return none;
  }
#undef INT_SUBSET_CASE
}

// The handler of each opcode the site accepts; none declines.
template <class Site>
constexpr std::array<uint8_t, 256> handlersOf() {
  std::array<uint8_t, 256> out{};
  for (size_t i = 0; i < 256; ++i) {
    const auto op = static_cast<Opcode>(i);
    out[i] = Site::accepts(op) ? handlerOf(op) : none;
  }
  return out;
}

// Whether the site runs `op`, for the sites' own checks of a body.
template <class Site>
constexpr bool runs(Opcode op) {
  return Site::accepts(op) && handlerOf(op) != none;
}

// Runs from `ip` (in `code`) over registers `r` until the site's `ret`
// ends the run, an instruction is declined or fails, or `left` steps are
// spent. Without cross-jumping GCC keeps one dispatch jump per handler;
// the loop starts on a cache line so that its speed does not depend on
// where the linker places it.
// A site's run leaves out the handlers of what the site does not accept.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-label"
template <class Site>
__attribute__((optimize("no-crossjumping"), aligned(64))) Stop run(Site site, const Instruction* code,
                                                                   const Instruction* ip, typename Site::Reg* r,
                                                                   uint64_t left) {
  using Reg = typename Site::Reg;
  static constexpr std::array<uint8_t, 256> kHandler = handlersOf<Site>();
  Stop stop;
  const Instruction* in;

// Leaves the instruction just fetched unrun.
#define DECLINE() \
  do { ip = in; if constexpr (Site::kCounts) ++left; stop.exit = Exit::Declined; goto out; } while (0)
#define FAIL(msg)                                                                            \
  do {                                                                                       \
    if constexpr (Site::kReports) { stop.exit = Exit::Failed; stop.message = (msg); ip = in; goto out; } \
    else DECLINE();                                                                          \
  } while (0)
#define NEXT()                                                     \
  do {                                                             \
    if constexpr (Site::kCounts)                                   \
      if (__builtin_sub_overflow(left, 1, &left)) [[unlikely]]     \
        goto spent;                                                \
    in = ip++;                                                     \
    if constexpr (Site::kThreaded) goto* table[static_cast<uint8_t>(in->Op)]; \
    else goto dispatch;                                            \
  } while (0)
// Runs the next instruction, of opcode `op`, with this one, counted as a
// step of its own, when the budget has a step left for it.
#define RUN_NEXT(op, label)                                     \
  if constexpr (Site::kFuses)                                   \
    if (ip->Op == Opcode::op && left != 0) {                    \
      --left;                                                   \
      in = ip++;                                                \
      goto label;                                               \
    }
// A JUMP_FALSE on the comparison's result, the same way.
#define FUSED_JUMP_FALSE(holds)                                          \
  if constexpr (Site::kFuses)                                            \
    if (ip->Op == Opcode::JUMP_FALSE && ip->A == in->A && left != 0) {   \
      --left;                                                            \
      ip = holds ? ip + 1 : code + ip->Imm;                              \
    }
  // Threaded for the sites that ask (`kThreaded`): indexed by the opcode
  // itself, one load and the jump; the entries are the site's handlers by
  // kHandler, folded by the compiler. The others dispatch by a switch, so
  // that their run can be inlined where it is called.
  void* const* table = nullptr;
  if constexpr (Site::kThreaded) {
#define LABEL_IF(i, name, opcode) kHandler[i] == name ? &&name:
#define H(i) (INT_SUBSET_HANDLERS(LABEL_IF, i) &&decline)
#define H4(i) H(i), H(i + 1), H(i + 2), H(i + 3)
#define H16(i) H4(i), H4(i + 4), H4(i + 8), H4(i + 12)
#define H64(i) H16(i), H16(i + 16), H16(i + 32), H16(i + 48)
    static void* const handlers[256] = {H64(0), H64(64), H64(128), H64(192)};
#undef H64
#undef H16
#undef H4
#undef H
#undef LABEL_IF
    // The table's address, held in a register: GCC otherwise forms it again
    // before every jump.
    table = handlers;
    asm("" : "+r"(table));
  }
  NEXT();

dispatch:
  // By the opcode itself, as a plain loop would, and only to the site's
  // handlers, so that the others are never compiled in.
#define CASE(_, name, opcode)                               \
  case Opcode::opcode:                                      \
    if constexpr (Site::accepts(Opcode::opcode)) goto name; \
    else goto decline;
  switch (in->Op) {
    INT_SUBSET_HANDLERS(CASE, _)
    CASE(_, copy_register, BOX_DYNAMIC)
    CASE(_, copy_register, UNBOX_DYNAMIC)
    CASE(_, combined, INT_ADD_REMAINDER_CONST)
    default: goto decline;
  }
#undef CASE

load_const:
  site.loadConstant(r[in->A], in->Imm);
  NEXT();
load_capture:
  if (!site.loadCapture(r[in->A], in->Imm)) [[unlikely]] DECLINE();
  NEXT();
copy_register:
  site.copy(r[in->A], r[in->B]);
  NEXT();

// The operands of an Int operation, or `otherwise` (the instruction's
// failure, or the Number operation's other kinds).
#define INT_OPERANDS(x, y, otherwise)                              \
  int64_t x, y;                                                    \
  if (!readInt(r[in->B], x) || !readInt(r[in->C], y)) [[unlikely]] { \
    otherwise;                                                       \
  }
#define NOT_INT FAIL(site.operandsNotInt(*in))
#define NOT_INT_NUMBER                                     \
  if constexpr (Site::kNumbers) {                          \
    if (const char* msg = site.numbers(*in, r)) FAIL(msg); \
    NEXT();                                                \
  } else {                                                 \
    DECLINE();                                             \
  }
#define INT_CHECKED(rule, otherwise)                    \
  {                                                     \
    INT_OPERANDS(x, y, otherwise)                       \
    int64_t out;                                        \
    if (!rule(x, y, out)) [[unlikely]] FAIL(kOverflow); \
    writeInt(r[in->A], out);                            \
    RUN_NEXT(RETURN, return_value);                     \
    NEXT();                                             \
  }
add_int:
  INT_CHECKED(checked::add, NOT_INT)
subtract_int:
  INT_CHECKED(checked::subtract, NOT_INT)
multiply_int:
  INT_CHECKED(checked::multiply, NOT_INT)
add_number:
  INT_CHECKED(checked::add, NOT_INT_NUMBER)
subtract_number:
  INT_CHECKED(checked::subtract, NOT_INT_NUMBER)
multiply_number:
  INT_CHECKED(checked::multiply, NOT_INT_NUMBER)
#undef INT_CHECKED
// Division of two Ints stays an Int, as the Number operation's.
#define INT_DIVIDING(op, otherwise)                                                 \
  {                                                                                 \
    INT_OPERANDS(x, y, otherwise)                                                   \
    int64_t out;                                                                    \
    if (const char* msg = evaluateRawIntOperation(op, x, y, out)) [[unlikely]] FAIL(msg); \
    writeInt(r[in->A], out);                                                        \
    NEXT();                                                                         \
  }
divide_int:
  INT_DIVIDING(3, NOT_INT)
remainder_int:
  INT_DIVIDING(4, NOT_INT)
divide_number:
  INT_DIVIDING(3, NOT_INT_NUMBER)
#undef INT_DIVIDING
#define INT_COMPARE(relation, otherwise)     \
  {                                          \
    INT_OPERANDS(x, y, otherwise)            \
    const bool holds = x relation y;         \
    writeBool(r[in->A], holds);              \
    FUSED_JUMP_FALSE(holds);                 \
    NEXT();                                  \
  }
equal_int:
  INT_COMPARE(==, NOT_INT)
less_int:
  INT_COMPARE(<, NOT_INT)
less_equal_int:
  INT_COMPARE(<=, NOT_INT)
equal_number:
  INT_COMPARE(==, NOT_INT_NUMBER)
less_number:
  INT_COMPARE(<, NOT_INT_NUMBER)
less_equal_number:
  INT_COMPARE(<=, NOT_INT_NUMBER)
#undef INT_COMPARE
#undef NOT_INT_NUMBER
#undef NOT_INT
#undef INT_OPERANDS

binary_const: {
  int64_t x;
  if (!readInt(r[in->B], x)) [[unlikely]] FAIL("integer constant operation left operand must be Int");
  const int64_t k = site.intConstant(in->Imm);
  // Every operation a case of its own, so that the switch is one table
  // jump; a result of its own for each, or the one the slow operations
  // write through lives on the stack for all.
#define CONST_CHECKED(c, rule)                                 \
  case c: {                                                    \
    int64_t out;                                               \
    if (!rule(x, k, out)) [[unlikely]] FAIL(kOverflow);        \
    writeInt(r[in->A], out);                                   \
    RUN_NEXT(CALL_DIRECT, call_direct);                        \
    break;                                                     \
  }
#define CONST_COMPARE(c, relation)     \
  case c: {                            \
    const bool holds = x relation k;   \
    writeBool(r[in->A], holds);        \
    FUSED_JUMP_FALSE(holds);           \
    break;                             \
  }
  switch (in->C) {
    // An argument just made for the call after it (`(f (- n 1))`).
    CONST_CHECKED(0, checked::add)
    CONST_CHECKED(1, checked::subtract)
    case 2:
    case 3:
    case 4: {
      int64_t out;
      if (const char* msg = evaluateRawIntOperation(in->C, x, k, out, &site.module(), in->Imm)) [[unlikely]]
        FAIL(msg);
      writeInt(r[in->A], out);
      break;
    }
    // A test against a constant (`(< n 2)`) and its JUMP_FALSE.
    CONST_COMPARE(5, ==)
    CONST_COMPARE(6, <)
    CONST_COMPARE(7, <=)
    default: {
      const bool holds = checked::compare(in->C, x, k);
      writeBool(r[in->A], holds);
      FUSED_JUMP_FALSE(holds);
    }
  }
#undef CONST_COMPARE
#undef CONST_CHECKED
  NEXT();
}
combined: {
  const bool multiply = in->Op == Opcode::INT_MULTIPLY_REMAINDER_CONST;
  int64_t x, y;
  if (!readInt(r[in->B], x) || !readInt(r[in->C], y)) [[unlikely]]
    FAIL(multiply ? "integer multiply-remainder operands must be Int" : "integer add-remainder operands must be Int");
  int64_t combined;
  if (!(multiply ? checked::multiply(x, y, combined) : checked::add(x, y, combined))) [[unlikely]] FAIL(kOverflow);
  const int64_t k = site.intConstant(in->Imm);
  if (k == 0) [[unlikely]] FAIL(kDivideByZero);
  writeInt(r[in->A], preparedIntRemainder(site.module(), in->Imm, combined, k));
  NEXT();
}
predicate: {
  int64_t x;
  if (!readInt(r[in->B], x)) [[unlikely]] FAIL("integer remainder predicate operand must be Int");
  const int64_t k = site.intConstant(in->Imm);
  if (k == 0) [[unlikely]] FAIL(kDivideByZero);
  const int64_t rem = preparedIntRemainder(site.module(), in->Imm, x, k);
  writeBool(r[in->A], in->C == 0 ? rem == 0 : rem != 0);
  NEXT();
}

compare_jump: {
  int64_t x, y;
  if (!readInt(r[in->A], x) || !readInt(r[in->B], y)) [[unlikely]] DECLINE();
  if (!checked::compareOrdered(in->C, x, y)) ip = code + in->Imm;
  NEXT();
}
jump:
  ip = code + in->Imm;
  RUN_NEXT(RETURN, return_value);
  NEXT();
jump_false: {
  bool b;
  if (!readBool(r[in->A], b)) [[unlikely]] DECLINE();
  if (!b) ip = code + in->Imm;
  NEXT();
}

call_direct:
  if (!site.call(in, code, ip, r)) DECLINE();
  NEXT();

int_return:
  if constexpr (std::is_same_v<Reg, value::Value>) {
    if (const char* msg = evaluateIntReturn(site.module(), *in, r[in->A], r[in->B], r[in->A])) [[unlikely]] FAIL(msg);
  } else {
    DECLINE();
  }
  // Its result is register A, as a RETURN's.
return_value:
  switch (site.ret(in, code, ip, r)) {
    case Flow::Next: NEXT();
    case Flow::Decline: DECLINE();
    case Flow::Return: stop.exit = Exit::Returned; ip = in; goto out;
    case Flow::Fail: stop.exit = Exit::Failed; stop.message = nullptr; ip = in; goto out;
  }

decline:
  DECLINE();
#undef FUSED_JUMP_FALSE
#undef RUN_NEXT
#undef NEXT
#undef FAIL
#undef DECLINE
spent:
  left = 0;
  stop.exit = Exit::Spent;
out:
  stop.at = ip;
  stop.code = code;
  stop.left = left;
  return stop;
}
#pragma GCC diagnostic pop

// What a site has unless it says otherwise: failures declined, no Floats,
// no count, no fused steps, a switch, and no direct calls.
struct SiteBase {
  static constexpr bool kReports = false;
  static constexpr bool kNumbers = false;
  static constexpr bool kCounts = false;
  static constexpr bool kFuses = false;
  static constexpr bool kThreaded = false;
  template <class Reg>
  bool call(const Instruction*, const Instruction*&, const Instruction*&, Reg*&) {
    return false;
  }
  const char* operandsNotInt(const Instruction&) { return nullptr; }
  template <class Reg>
  const char* numbers(const Instruction&, Reg*) {
    return nullptr;
  }
};

#undef INT_SUBSET_HANDLERS

}  // namespace tavrine::bytecode::vm::int_subset
