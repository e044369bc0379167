// The direct-call loop: a small loop for functions made only of Int
// arithmetic, comparisons, jumps, direct calls and returns (recursive
// numeric code). Being small and calling nothing out of line on its hot
// paths, it keeps the frame, the registers, the instruction pointer and the
// count in machine registers, and a call or a return touches only the frame
// slots. Whatever it does not handle itself (an event, a failure, a callee
// outside its set, the depth limit, the return of the frame it started in)
// it leaves unrun for the full loop, which then runs that instruction as
// always: values, errors and counts are the full loop's by construction.
#include <array>
#include <iterator>

#include "bytecode/vm/int_ops.h"
#include "bytecode/vm/register_copies.h"
#include "bytecode/vm/run_state.h"

namespace tavrine::bytecode::vm {

namespace {

// The handler of each opcode: its place in kDirectLoopOpcodes plus one, or
// 0 (decline) for the opcodes the loop leaves to the full loop.
constexpr std::array<uint8_t, 256> handlerIndexes() {
  std::array<uint8_t, 256> out{};
  for (size_t i = 0; i < kDirectLoopOpcodes.size(); ++i)
    out[static_cast<uint8_t>(kDirectLoopOpcodes[i])] = static_cast<uint8_t>(i + 1);
  return out;
}
constexpr std::array<uint8_t, 256> kHandler = handlerIndexes();

}  // namespace

// Without cross-jumping GCC keeps one dispatch jump per handler. The loop
// starts on a cache line, like the main one, so that its speed does not
// depend on where the linker places it.
__attribute__((optimize("no-crossjumping"), aligned(64))) void Run::runDirectCallLoop(uint64_t end) {
  const size_t base = frames_.size();
  Frame* f = &frames_.back();
  const Instruction* code = f->code;
  const Instruction* ip = code + f->pc;
  Value* r = f->registers.data;
  uint64_t left = end - count_;
  const Value* constants =
      !m_.plans.constantRegisters.empty() && m_.plans.constantRegisters.size() == m_.Constants.size() ? m_.plans.constantRegisters.data()
                                                                                           : nullptr;
  const Constant* constantTable = m_.Constants.data();
  // Copies of the members every call and return reads, which GCC would
  // load again after each store through a frame.
  const uint16_t* const traits = traits_;
  const int64_t maxDepth = maxDepth_;

// Leaves the instruction just fetched unrun, for the full loop.
#define DECLINE() \
  do {            \
    ip = in;      \
    ++left;       \
    goto out;     \
  } while (0)
// Threaded dispatch: every handler ends in its own indirect jump.
#define NEXT()                                                 \
  do {                                                         \
    if (__builtin_sub_overflow(left, 1, &left)) [[unlikely]]   \
      goto spent;                                              \
    in = ip++;                                                 \
    goto* table[static_cast<uint8_t>(in->Op)];                 \
  } while (0)

  // Indexed by the opcode itself: one load and the jump. The entries are
  // the handlers of kDirectLoopOpcodes by kHandler, folded by the compiler.
#define H(i) (kHandler[i] == 1    ? &&load_const                                   \
              : kHandler[i] == 2  ? &&move                                         \
              : kHandler[i] == 3  ? &&add_int                                      \
              : kHandler[i] == 4  ? &&subtract_int                                 \
              : kHandler[i] == 5  ? &&multiply_int                                 \
              : kHandler[i] == 6  ? &&equal_int                                    \
              : kHandler[i] == 7  ? &&less_int                                     \
              : kHandler[i] == 8  ? &&less_equal_int                               \
              : kHandler[i] == 9  ? &&int_binary_const                             \
              : kHandler[i] == 10 ? &&int_compare_jump_false                       \
              : kHandler[i] == 11 ? &&jump                                         \
              : kHandler[i] == 12 ? &&jump_false                                   \
              : kHandler[i] == 13 ? &&call_direct                                  \
              : kHandler[i] == 14 ? &&return_value                                 \
                                  : &&decline)
#define H4(i) H(i), H(i + 1), H(i + 2), H(i + 3)
#define H16(i) H4(i), H4(i + 4), H4(i + 8), H4(i + 12)
#define H64(i) H16(i), H16(i + 16), H16(i + 32), H16(i + 48)
// Runs the next instruction, a CALL_DIRECT (the call whose argument an
// operation has just made) or a RETURN (the shared exit a branch jumps
// to), without a dispatch: counted as its own step, and dispatched as
// usual when the budget has no step left for it.
#define RUN_CALL_NEXT()                                                     \
  if (ip->Op == Opcode::CALL_DIRECT && left != 0) {                         \
    --left;                                                                 \
    in = ip++;                                                              \
    goto call_direct;                                                       \
  }
#define RUN_RETURN_NEXT()                                                   \
  if (ip->Op == Opcode::RETURN && left != 0) {                              \
    --left;                                                                 \
    in = ip++;                                                              \
    goto return_value;                                                      \
  }
  static void* const handlers[256] = {H64(0), H64(64), H64(128), H64(192)};
#undef H64
#undef H16
#undef H4
#undef H
  static_assert(kDirectLoopOpcodes.size() == 14, "one handler per opcode in the table above");
  // The instruction being run, read from the code where a handler needs a
  // field: copied out whole at the dispatch, every field cost a load there.
  const Instruction* in;
  // The table's address, held in a register: GCC otherwise forms it again
  // before every jump.
  void* const* table = handlers;
  asm("" : "+r"(table));
  NEXT();

load_const:
  if (constants) [[likely]] copyInto(r[in->A], constants[in->Imm]);
  else r[in->A] = constantValue(constantTable[in->Imm]);
  NEXT();
move:
  copyInto(r[in->A], r[in->B]);
  NEXT();

#define INT_CHECKED(rule)                                                      \
  {                                                                            \
    const Value& lhs = r[in->B];                                                \
    const Value& rhs = r[in->C];                                                \
    int64_t out;                                                               \
    if (!lhs.isInt() || !rhs.isInt() || !rule(lhs.asInt(), rhs.asInt(), out)) [[unlikely]] \
      DECLINE();                                                               \
    storeInt(r[in->A], out);                                                    \
    RUN_RETURN_NEXT();                                                         \
    NEXT();                                                                    \
  }
add_int:
  INT_CHECKED(checked::add)
subtract_int:
  INT_CHECKED(checked::subtract)
multiply_int:
  INT_CHECKED(checked::multiply)
#undef INT_CHECKED

// A JUMP_FALSE on the comparison's result runs with it, counted as its
// own step, when no event falls between them.
#define FUSED_JUMP_FALSE(holds)                                                \
  if (ip->Op == Opcode::JUMP_FALSE && ip->A == in->A && left != 0) {            \
    --left;                                                                    \
    ip = holds ? ip + 1 : code + ip->Imm;                                      \
  }
#define INT_COMPARE(relation)                                                  \
  {                                                                            \
    const Value& lhs = r[in->B];                                                \
    const Value& rhs = r[in->C];                                                \
    if (!lhs.isInt() || !rhs.isInt()) [[unlikely]] DECLINE();                  \
    const bool holds = lhs.asInt() relation rhs.asInt();                       \
    storeBool(r[in->A], holds);                                                 \
    FUSED_JUMP_FALSE(holds);                                                   \
    NEXT();                                                                    \
  }
equal_int:
  INT_COMPARE(==)
less_int:
  INT_COMPARE(<)
less_equal_int:
  INT_COMPARE(<=)
#undef INT_COMPARE

int_binary_const: {
  if (!r[in->B].isInt()) [[unlikely]] DECLINE();
  const int64_t x = r[in->B].asInt();
  const int64_t k = constantTable[in->Imm].Int;
  // Every operation a case of its own, so that the switch is one table
  // jump; a result of its own for each, or the one the slow operations
  // write through lives on the stack for all.
  switch (in->C) {
    case 0: {
      int64_t sum;
      if (!checked::add(x, k, sum)) [[unlikely]] DECLINE();
      storeInt(r[in->A], sum);
      RUN_CALL_NEXT();
      break;
    }
    case 1: {
      int64_t difference;
      if (!checked::subtract(x, k, difference)) [[unlikely]] DECLINE();
      storeInt(r[in->A], difference);
      RUN_CALL_NEXT();
      break;
    }
    case 2:
    case 3:
    case 4: {
      int64_t out;
      if (evaluateRawIntOperation(in->C, x, k, out, &m_, in->Imm)) [[unlikely]] DECLINE();
      storeInt(r[in->A], out);
      break;
    }
    // A test against a constant (`(< n 2)`) and its JUMP_FALSE, as the
    // comparisons above.
    case 5: {
      const bool holds = x == k;
      storeBool(r[in->A], holds);
      FUSED_JUMP_FALSE(holds);
      break;
    }
    case 6: {
      const bool holds = x < k;
      storeBool(r[in->A], holds);
      FUSED_JUMP_FALSE(holds);
      break;
    }
    case 7: {
      const bool holds = x <= k;
      storeBool(r[in->A], holds);
      FUSED_JUMP_FALSE(holds);
      break;
    }
    default: {
      const bool holds = checked::compare(in->C, x, k);
      storeBool(r[in->A], holds);
      FUSED_JUMP_FALSE(holds);
    }
  }
  NEXT();
}
#undef FUSED_JUMP_FALSE
int_compare_jump_false: {
  if (!r[in->A].isInt() || !r[in->B].isInt()) [[unlikely]] DECLINE();
  const int64_t x = r[in->A].asInt(), y = r[in->B].asInt();
  if (!checked::compareOrdered(in->C, x, y)) ip = code + in->Imm;
  NEXT();
}
jump:
  ip = code + in->Imm;
  RUN_RETURN_NEXT();
  NEXT();
jump_false:
  if (!r[in->A].isBool()) [[unlikely]] DECLINE();
  if (!r[in->A].asBool()) ip = code + in->Imm;
  NEXT();

call_direct: {
  const uint32_t target = static_cast<uint32_t>(in->Imm);
  if (static_cast<int64_t>(frames_.size()) >= maxDepth || !(traits[target] & kDirectLoop)) DECLINE();
  f->pc = ip - code;
  const Value* args = r + in->B;  // register arrays stay put when the frame slots move
  // Recursion finds the slot as the last call at this depth left it.
  Frame* nf = frames_.pushAgainAbove(*f, target);
  if (nf) [[likely]] nf->result = in->A;
  else nf = &pushFrame(target, in->A);
  Value* regs = nf->registers.data;
  // Fresh registers, all nil. One argument, the usual count of recursion,
  // without the loop.
  if (in->C == 1) [[likely]] {
    std::construct_at(&regs[0], args[0]);
  } else {
    for (int i = 0; i < in->C; ++i) std::construct_at(&regs[i], args[i]);
  }
  f = nf;
  code = nf->code;
  r = regs;
  ip = code;
  NEXT();
}

return_value: {
  // Frames above the first were pushed here by CALL_DIRECT: no captures, no
  // global to complete, a caller that waits for nothing but the value.
  if (frames_.size() == base) DECLINE();
  Frame* caller = f - 1;
  Value* const callerRegisters = caller->registers.data;
  // The caller's register is never the returned one: no test of the two
  // for the same register, as moveInto makes.
  Value& destination = callerRegisters[f->result];
  if (!holdsObject(destination)) [[likely]] std::construct_at(&destination, std::move(r[in->A]));
  else moveInto(destination, std::move(r[in->A]));
  // What the frame leaves for the next frame in its slot (see
  // direct_loop_analysis.cpp): scalars a recursive call overwrites unread,
  // nil in place of scalars, or released references.
  const uint16_t returnTraits = traits[f->function];
  if (returnTraits & kWritesBeforeReads) [[likely]] {
    f->staleScalars = true;
  } else if (returnTraits & kCleanReturns) {
    for (uint16_t i = 0, n = f->registers.capacity; i < n; ++i) std::construct_at(&r[i]);
  } else {
    RegisterPool::clear(r, f->registers.capacity);
  }
  frames_.popDirect(*f);
  f = caller;
  code = caller->code;
  r = callerRegisters;
  ip = code + caller->pc;
  NEXT();
}

decline:
  DECLINE();
#undef RUN_CALL_NEXT
#undef RUN_RETURN_NEXT
#undef NEXT
#undef DECLINE
spent:
  left = 0;
out:
  f->pc = ip - code;
  count_ = end - left;
}

}  // namespace tavrine::bytecode::vm
