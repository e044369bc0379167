// The compare-jumps handlers: an Int, Float or String comparison, or an
// INT_BINARY_CONST comparison, with the JUMP_FALSE on its result, and
// INT_COMPARE_JUMP_FALSE by relation.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// A comparison and the JUMP_FALSE on its result (the form): the
// jump runs here unless an event falls on it.
#define COMPARE_JUMP_FALSE(holds)              \
  if (left != 0) [[likely]] {                  \
    --left;                                    \
    TAKE_JUMP_FALSE(holds);                    \
  }                                            \
  DISPATCH();
// A compare and the JUMP_FALSE on its result, as one prepared step; the
// operands' kind is checked as the plain compare checks it.
#define PREPARED_COMPARE(relation, plain, isKind, asKind, raise)               \
  {                                                                             \
    const Value& lhs = r[OPB];                                                  \
    const Value& rhs = r[OPC];                                                  \
    if (!lhs.isKind() || !rhs.isKind()) [[unlikely]]                            \
      FAIL_WITH(raise(AT(), Opcode::plain));                                    \
    const bool holds = lhs.asKind() relation rhs.asKind();                      \
    storeBool(r[OPA], holds);                                                   \
    COMPARE_JUMP_FALSE(holds);                                                  \
  }
op_equal_int_jump_false:
  PREPARED_COMPARE(==, EQUAL_INT, isInt, asInt, raiseOperands)
op_less_int_jump_false:
  PREPARED_COMPARE(<, LESS_INT, isInt, asInt, raiseOperands)
op_less_equal_int_jump_false:
  PREPARED_COMPARE(<=, LESS_EQUAL_INT, isInt, asInt, raiseOperands)

op_equal_float_jump_false:
  PREPARED_COMPARE(==, EQUAL_FLOAT, isFloat, asFloat, raiseFloatOperands)
op_less_float_jump_false:
  PREPARED_COMPARE(<, LESS_FLOAT, isFloat, asFloat, raiseFloatOperands)
op_less_equal_float_jump_false:
  PREPARED_COMPARE(<=, LESS_EQUAL_FLOAT, isFloat, asFloat, raiseFloatOperands)
#undef PREPARED_COMPARE

// EQUAL_STRING with the JUMP_FALSE on its answer, which runs here unless
// an event falls on it; anything but two Strings is the plain
// instruction's, under its opcode.
op_equal_string_jump_false: {
  const Value& lhs = r[OPB];
  const Value& rhs = r[OPC];
  if (lhs.is(ObjectKind::String) && rhs.is(ObjectKind::String)) [[likely]] {
    const bool holds = equalStrings(lhs, rhs);
    storeBool(r[OPA], holds);
    if (left != 0) [[likely]] {
      --left;
      TAKE_JUMP_FALSE(holds);
    }
    DISPATCH();
  }
  Instruction plain = ip[-1];
  plain.Op = Opcode::EQUAL_STRING;
  if (!execString(cx_, plain, r)) FAIL_CX();
  DISPATCH();
}

// An INT_BINARY_CONST comparison with the JUMP_FALSE on its result, which
// runs here unless an event falls on it.
op_int_const_compare_jump_false: {
  const Value& operand = r[OPB];
  if (!operand.isInt()) [[unlikely]] goto int_binary_const_operand;
  const int64_t x = operand.asInt(), k = loadable[OPIMM].asInt();
  const bool b = checked::compare(OPC, x, k);
  storeBool(r[OPA], b);
  if (left != 0) [[likely]] {
    --left;
    TAKE_JUMP_FALSE(b);
  }
  DISPATCH();
}

// INT_COMPARE_JUMP_FALSE by relation, whose jump never goes to the entry.
#define PREPARED_INT_COMPARE_JUMP(relation)                                             \
  {                                                                                     \
    const Value& lhs = r[OPA];                                                          \
    const Value& rhs = r[OPB];                                                          \
    if (!lhs.isInt() || !rhs.isInt()) [[unlikely]] goto int_compare_operands;          \
    if (!(lhs.asInt() relation rhs.asInt())) ip = code + OPIMM;                         \
    DISPATCH();                                                                         \
  }
op_int_equal_jump_false:
  PREPARED_INT_COMPARE_JUMP(==)
op_int_less_jump_false:
  PREPARED_INT_COMPARE_JUMP(<)
op_int_less_equal_jump_false:
  PREPARED_INT_COMPARE_JUMP(<=)
#undef PREPARED_INT_COMPARE_JUMP
#undef COMPARE_JUMP_FALSE
