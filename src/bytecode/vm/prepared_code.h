// Prepared code: a copy of a function's instructions in which some are
// replaced by the machine's own forms (opcodes past the escape sentinel,
// never in a module). Each such form starts where the plain instruction
// stood, keeps its operands (a form may put data of its own in operands
// the instruction does not use), and runs the plain instructions from there
// with the same values, messages, positions and counts, or declines and
// runs the plain instruction it replaces. The copy ends in the escape
// sentinel, so it also serves functions that may run past their end; data
// of a form too large for its operands follows the sentinel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

enum class PreparedOpcode : uint8_t {
  // The first MOVE of a run that fills a self tail call's argument window
  // (C: the number of arguments, every one moved by one MOVE in order):
  // the arguments go to registers 0 and up at once, counted as the MOVEs
  // and the call. One form per count, so that each runs unrolled.
  MoveIntoSelfTail1 = kOpcodeCount + 1,
  MoveIntoSelfTail2,
  MoveIntoSelfTail3,
  MoveIntoSelfTail4,
  MoveIntoSelfTail5,
  MoveIntoSelfTail6,
  // INT_BINARY_CONST by operation, so that the loop dispatches once; the
  // remainder by a constant whose division magic preparation made. Not
  // before a JUMP, which the plain handler runs with the operation.
  IntAddConst,
  IntSubtractConst,
  IntMultiplyConst,
  IntRemainderConst,
  // INT_ADD_REMAINDER_CONST by a constant whose magic preparation made.
  IntAddRemainderConst,
  // An Int or Float comparison whose result the next instruction, a
  // JUMP_FALSE, tests: it runs that jump too, counted as its own step,
  // when no event falls between them.
  EqualIntJumpFalse,
  LessIntJumpFalse,
  LessEqualIntJumpFalse,
  EqualFloatJumpFalse,
  LessFloatJumpFalse,
  LessEqualFloatJumpFalse,
  // The same Float operations where every path to them has made both
  // operands Floats: no operand test.
  AddFloatKnown,
  SubtractFloatKnown,
  MultiplyFloatKnown,
  EqualFloatJumpFalseKnown,
  LessFloatJumpFalseKnown,
  LessEqualFloatJumpFalseKnown,
  // LOAD_CONST of a scalar constant (nil, a Bool, an Int or a Float).
  LoadScalarConst,
  // LOAD_CONST of a String field name, then the RECORD_GET of the field
  // by that register from another, then the UNBOX_DYNAMIC of what it read
  // to Int (int_field_reads.h): the three run as one step.
  ReadIntField,
  // The first LOAD_CONST of a run of LOAD_CONSTs, BOX_DYNAMICs and MOVEs
  // that fills a MAKE_RECORD's window, the record made at once
  // (record_making_runs.h). Its B and C locate the run's plan, which
  // follows the sentinel.
  RecordMakingRun,
  // LENGTH of a vector into a register that the INT_COMPARE_JUMP_FALSE
  // right after it compares (a loop's `(< i (length v))`): the compare and
  // its jump run here, counted as their own step, when no event falls on
  // them. By relation and by the side the length stands on (Less: the
  // length before the other operand, Greater: after it).
  LengthEqualJumpFalse,
  LengthLessJumpFalse,
  LengthGreaterJumpFalse,
  LengthLessEqualJumpFalse,
  LengthGreaterEqualJumpFalse,
  // A CALL of two arguments whose answer the JUMP_FALSE right after it
  // tests (a merge's ordering callback): a callback that compares two Ints
  // runs with the jump, counted as its steps, when no event falls within
  // them; any other callee is the plain CALL's.
  CallJumpFalse,
  // INT_ADD_REMAINDER_TAIL_SELF_3 of a function whose self tail calls leave
  // scalars, by a constant whose magic preparation made (int_self_tails.h).
  IntAddRemainderTailSelf3,
  // INT_COMPARE_JUMP_FALSE by relation, so that the loop dispatches once;
  // not where it jumps to the entry.
  IntEqualJumpFalse,
  IntLessJumpFalse,
  IntLessEqualJumpFalse,
  // TAIL_CALL_DIRECT_3 of the function to itself, where its self tail
  // calls leave scalars (int_self_tails.h).
  SelfTailCall3,
  // IntAddConst, IntSubtractConst and IntMultiplyConst whose destination
  // is their operand (a loop's counter): the operand's test that it is an
  // Int is the test that the store has nothing to release.
  IntAddConstInPlace,
  IntSubtractConstInPlace,
  IntMultiplyConstInPlace,
  // A VECTOR_GET and a second VECTOR_GET right after it (the two elements a
  // merge or a search compares), or a VECTOR_GET and the VECTOR_APPEND of
  // what it read onto a vector in its own register (an element copied
  // across): once the first has run on the loop's own path, the second's
  // handler runs at once, counted as its own step, when no event falls on
  // it; else each is dispatched as the plain instructions are.
  VectorGetPair,
  VectorGetAppend,
  // The first Float operation of a straight run of Float operations and
  // scalar constant loads (float_runs.h): the run at once. Its Imm is the
  // distance to the run's plan, which follows the sentinel.
  FloatRun,
  // The steps of such a run's plan, never in code: `ip` walks the plan,
  // each step dispatching to the next without a count test.
  FloatRunTestFloat,
  FloatRunTestFloats,  // two registers
  FloatRunTestInt,
  FloatRunTestScalar,
  FloatRunAdd,
  FloatRunSubtract,
  FloatRunMultiply,
  FloatRunDivide,
  // The same over a register that holds a Float: the payload alone.
  FloatRunAddOverFloat,
  FloatRunSubtractOverFloat,
  FloatRunMultiplyOverFloat,
  FloatRunDivideOverFloat,
  FloatRunLoad,
  FloatRunIntAddConst,
  FloatRunIntSubtractConst,
  FloatRunIntMultiplyConst,
  FloatRunMove,
  FloatRunEqualJump,
  FloatRunLessJump,
  FloatRunLessEqualJump,
  FloatRunSelfTail,
  FloatRunEnd,
  // Two Add, Subtract or Multiply steps where the second reads the first's
  // result as its left (Left) or right (Right) operand, as one step over
  // both plan entries: the result stays in a machine register between
  // them, and a dispatch goes. Both results are written with their
  // markers. Ordered first operation major, then second, then side.
  FloatRunAddThenAddLeft,
  FloatRunAddThenAddRight,
  FloatRunAddThenSubtractLeft,
  FloatRunAddThenSubtractRight,
  FloatRunAddThenMultiplyLeft,
  FloatRunAddThenMultiplyRight,
  FloatRunSubtractThenAddLeft,
  FloatRunSubtractThenAddRight,
  FloatRunSubtractThenSubtractLeft,
  FloatRunSubtractThenSubtractRight,
  FloatRunSubtractThenMultiplyLeft,
  FloatRunSubtractThenMultiplyRight,
  FloatRunMultiplyThenAddLeft,
  FloatRunMultiplyThenAddRight,
  FloatRunMultiplyThenSubtractLeft,
  FloatRunMultiplyThenSubtractRight,
  FloatRunMultiplyThenMultiplyLeft,
  FloatRunMultiplyThenMultiplyRight,
};
inline constexpr int kPreparedOpcodeCount = 83;
// The most arguments a MoveIntoSelfTail form carries.
inline constexpr uint8_t kMaxSelfTailMoves = 6;

constexpr Opcode preparedOp(PreparedOpcode op) { return static_cast<Opcode>(op); }

// The prepared code of function `index`, or nothing when it does not loop
// or no instruction of it has a prepared form. Depends only on the module's code and on
// preparation's other results for the function (its self tail traits).
std::vector<Instruction> prepareCode(const Module& m, size_t index);

}  // namespace tavrine::bytecode::vm
