// The length-compares handlers: a vector's LENGTH with the
// INT_COMPARE_JUMP_FALSE on it, by relation and side.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// A LENGTH and the INT_COMPARE_JUMP_FALSE on it (prepared_code.h). The
// compare, whose operands are read only after the length is stored (the
// other one may be the length's own register), runs on its own at an event
// or when the other operand is not an Int (its message); any other length
// is the plain instruction's.
#define LENGTH_COMPARE_JUMP_FALSE(other_, holds)                                  \
  {                                                                               \
    int64_t n;                                                                    \
    if (!vectorLengthOf(r[OPB], n)) [[unlikely]] goto length_compare_declined;    \
    storeInt(r[OPA], n);                                                          \
    const Value& other = r[other_];                                               \
    if (left == 0 || !other.isInt()) [[unlikely]] DISPATCH();                     \
    --left;                                                                       \
    const int64_t k = other.asInt();                                              \
    TAKE_JUMP_FALSE(holds);                                                       \
    DISPATCH();                                                                   \
  }
// The form names the length's side, and so the other operand's, but for
// an equality.
op_length_equal_jump_false:
  LENGTH_COMPARE_JUMP_FALSE(ip->A == OPA ? ip->B : ip->A, n == k)
op_length_less_jump_false:
  LENGTH_COMPARE_JUMP_FALSE(ip->B, n < k)
op_length_greater_jump_false:
  LENGTH_COMPARE_JUMP_FALSE(ip->A, k < n)
op_length_less_equal_jump_false:
  LENGTH_COMPARE_JUMP_FALSE(ip->B, n <= k)
op_length_greater_equal_jump_false:
  LENGTH_COMPARE_JUMP_FALSE(ip->A, k <= n)
#undef LENGTH_COMPARE_JUMP_FALSE
length_compare_declined: {
  Instruction plain = ip[-1];
  plain.Op = Opcode::LENGTH;
  if (!execCollection(cx_, plain, r)) FAIL_CX();
  DISPATCH();
}
