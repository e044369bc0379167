// The self-tail-moves handlers: the MOVEs that fill a self tail call's
// window, moved at once.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// A self tail call's arguments MOVEd into its window: each source goes
// to its argument register at once, read before any is written, as the
// MOVEs and the window move would leave them (the window, which only
// these MOVEs write, is overwritten unread by the next pass: the
// function's self tails leave scalars). Scalars only, and only over
// registers holding no object, with no event within the MOVEs and the
// call; else the plain MOVE runs.
#define MOVE_INTO_SELF_TAIL(n)                                                           \
  {                                                                                      \
    if (left < (n)) [[unlikely]] goto op_MOVE;                                           \
    const Instruction* moves = ip - 1;                                                   \
    value::ValueWords held[n];                                                           \
    _Pragma("GCC unroll 8") for (int k = 0; k < (n); ++k) {                              \
      const Value& source = r[moves[k].B];                                               \
      if (source.isObject() || holdsObject(r[k])) [[unlikely]] goto op_MOVE;             \
      held[k] = value::wordsOf(source);                                                  \
    }                                                                                    \
    _Pragma("GCC unroll 8") for (int k = 0; k < (n); ++k) value::storeWords(r[k], held[k]); \
    if (f->captures.isObject()) f->captures = Value();                                   \
    left -= (n);                                                                         \
    ip = code;                                                                           \
    DISPATCH();                                                                          \
  }
op_move_into_self_tail_1:
  MOVE_INTO_SELF_TAIL(1)
op_move_into_self_tail_2:
  MOVE_INTO_SELF_TAIL(2)
op_move_into_self_tail_3:
  MOVE_INTO_SELF_TAIL(3)
op_move_into_self_tail_4:
  MOVE_INTO_SELF_TAIL(4)
op_move_into_self_tail_5:
  MOVE_INTO_SELF_TAIL(5)
op_move_into_self_tail_6:
  MOVE_INTO_SELF_TAIL(6)
#undef MOVE_INTO_SELF_TAIL
