// The known-floats handlers: Float operations, and Float comparisons with
// the JUMP_FALSE after them, where every path has made both operands
// Floats (no operand test).
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// Preparation proved both operands Floats.
#define KNOWN_FLOAT_COMPARE(relation)                              \
  {                                                                \
    const bool holds = r[OPB].asFloat() relation r[OPC].asFloat(); \
    storeBool(r[OPA], holds);                                      \
    COMPARE_JUMP_FALSE(holds);                                     \
  }
op_equal_float_jump_false_known:
  KNOWN_FLOAT_COMPARE(==)
op_less_float_jump_false_known:
  KNOWN_FLOAT_COMPARE(<)
op_less_equal_float_jump_false_known:
  KNOWN_FLOAT_COMPARE(<=)
#undef KNOWN_FLOAT_COMPARE
#undef COMPARE_JUMP_FALSE
#define KNOWN_FLOAT_RESULT(operator)                                          \
  {                                                                           \
    const double out = r[OPB].asFloat() operator r[OPC].asFloat();            \
    if (!checked::finiteByDifference(out)) [[unlikely]] goto float_not_finite; \
    storeFloat(r[OPA], out);                                                  \
    DISPATCH();                                                               \
  }
op_add_float_known:
  KNOWN_FLOAT_RESULT(+)
op_subtract_float_known:
  KNOWN_FLOAT_RESULT(-)
op_multiply_float_known:
  KNOWN_FLOAT_RESULT(*)
#undef KNOWN_FLOAT_RESULT
