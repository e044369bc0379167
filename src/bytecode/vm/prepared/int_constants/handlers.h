// The int-constants handlers: INT_BINARY_CONST by operation (in place, by
// division magic, or with the JUMP after it) and INT_ADD_REMAINDER_CONST
// by division magic.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// The prepared forms, never before a JUMP: no look-ahead for one.
#define PREPARED_CONST_CHECKED(rule)                       \
  {                                                        \
    INT_CONST_OPERAND();                                   \
    int64_t out;                                           \
    if (!rule(x, k, out)) [[unlikely]] goto int_overflow;  \
    storeInt(r[OPA], out);                                 \
    DISPATCH();                                            \
  }
op_int_add_const:
  PREPARED_CONST_CHECKED(checked::add)
op_int_subtract_const:
  PREPARED_CONST_CHECKED(checked::subtract)
op_int_multiply_const:
  PREPARED_CONST_CHECKED(checked::multiply)
// In place (a loop's counter): the operand's test that it is an Int is
// the store's that the register holds nothing to release.
#define PREPARED_CONST_IN_PLACE(rule)                                                        \
  {                                                                                          \
    Value& operand = r[OPB];                                                                 \
    if (!operand.isInt()) [[unlikely]] goto int_binary_const_operand;                        \
    int64_t out;                                                                             \
    if (!rule(operand.asInt(), loadable[OPIMM].asInt(), out)) [[unlikely]] goto int_overflow; \
    operand.setPayload(static_cast<uint64_t>(out));                                          \
    DISPATCH();                                                                              \
  }
op_int_add_const_in_place:
  PREPARED_CONST_IN_PLACE(checked::add)
op_int_subtract_const_in_place:
  PREPARED_CONST_IN_PLACE(checked::subtract)
op_int_multiply_const_in_place:
  PREPARED_CONST_IN_PLACE(checked::multiply)
#undef PREPARED_CONST_IN_PLACE
#undef PREPARED_CONST_CHECKED

// Preparation made sure the magic is the constant's, which is not 0.
op_int_remainder_const: {
  const Value& operand = r[OPB];
  if (!operand.isInt()) [[unlikely]] goto int_binary_const_operand;
  const intRemainderMagic& magic = remainders[OPIMM];
  const int64_t d = magic.divisor;
  const int64_t out = fastRemainderInt64(operand.asInt(), d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d),
                                         magic.multiplier);
  storeInt(r[OPA], out);  // not before a JUMP either
  DISPATCH();
}
// The same operations with the JUMP after them (prepared_opcodes.def),
// which never goes to the entry: it runs here, counted, unless an event
// falls on it.
op_int_const_then_jump: {
  static void* const byOperation[5] = {&&int_const_jump_add, &&int_const_jump_subtract, &&int_const_jump_multiply,
                                       &&int_const_jump_divide, &&int_const_jump_remainder};
  goto* byOperation[OPC];
}
#define INT_CONST_JUMP_RESULT(out) \
  storeInt(r[OPA], out);           \
  if (left != 0) [[likely]] {      \
    --left;                        \
    ip = code + ip->Imm;           \
  }                                \
  DISPATCH();
#define INT_CONST_JUMP_CHECKED(rule)                       \
  {                                                        \
    INT_CONST_OPERAND();                                   \
    int64_t out;                                           \
    if (!rule(x, k, out)) [[unlikely]] goto int_overflow;  \
    INT_CONST_JUMP_RESULT(out);                            \
  }
int_const_jump_add:
  INT_CONST_JUMP_CHECKED(checked::add)
int_const_jump_subtract:
  INT_CONST_JUMP_CHECKED(checked::subtract)
int_const_jump_multiply:
  INT_CONST_JUMP_CHECKED(checked::multiply)
int_const_jump_divide: {
  INT_CONST_OPERAND();
  if (k == 0) [[unlikely]] goto int_divide_by_zero;
  int64_t out;
  if (!checked::divide(x, k, out)) [[unlikely]] goto int_overflow;
  INT_CONST_JUMP_RESULT(out);
}
int_const_jump_remainder: {
  INT_CONST_OPERAND();
  if (k == 0) [[unlikely]] goto int_divide_by_zero;
  const int64_t out = preparedIntRemainder(m_, OPIMM, x, k);
  INT_CONST_JUMP_RESULT(out);
}
#undef INT_CONST_JUMP_CHECKED
#undef INT_CONST_JUMP_RESULT

// The magic is this constant's: the plain handler's tests of it are left
// out. An operand not Int and an overflow fail there.
op_int_add_remainder_const: {
  const Value& b = r[OPB];
  const Value& c = r[OPC];
  int64_t combined;
  if (!b.isInt() || !c.isInt() || !checked::add(b.asInt(), c.asInt(), combined)) [[unlikely]]
    goto op_INT_ADD_REMAINDER_CONST;
  const intRemainderMagic& magic = remainders[OPIMM];
  const int64_t d = magic.divisor;
  storeInt(r[OPA], fastRemainderInt64(combined, d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d),
                                      magic.multiplier));
  DISPATCH();
}
