// The float-runs handlers: the first Float operation of a straight run
// of Float operations runs the run's plan, whose steps dispatch among
// themselves (float_runs.h).
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// A run of Float operations (float_runs.h). `ip` walks the run's plan,
// whose steps dispatch among themselves with no count test and no operand
// or destination test left; the End step puts it after the run.
#ifdef TAVRINE_PINNED_IP
#define FLOAT_RUN_NEXT()                                                     \
  do {                                                                       \
    uint64_t nextOp;                                                         \
    asm("movzbl (%1), %k0\n\tadd $8, %1" : "=r"(nextOp), "+r"(ip) : : "cc"); \
    goto* table[nextOp];                                                     \
  } while (0)
#else
#define FLOAT_RUN_NEXT() goto* dispatch[static_cast<uint8_t>((ip++)->Op)]
#endif
#define FLOAT_RUN_REGISTER(field) \
  (*reinterpret_cast<Value*>(reinterpret_cast<char*>(r) + floatRunField(ip - 1, field)))
#define FLOAT_RUN_RESULT(operator)                                                               \
  {                                                                                              \
    const double out = FLOAT_RUN_REGISTER(4).asFloat() operator FLOAT_RUN_REGISTER(6).asFloat(); \
    if (!checked::finiteByDifference(out)) [[unlikely]] goto float_run_not_finite;               \
    std::construct_at(&FLOAT_RUN_REGISTER(2), Value::floating(out));                             \
    FLOAT_RUN_NEXT();                                                                            \
  }
#define FLOAT_RUN_RESULT_OVER_FLOAT(operator)                                                    \
  {                                                                                              \
    const double out = FLOAT_RUN_REGISTER(4).asFloat() operator FLOAT_RUN_REGISTER(6).asFloat(); \
    if (!checked::finiteByDifference(out)) [[unlikely]] goto float_run_not_finite;               \
    const uint64_t bits = std::bit_cast<uint64_t>(out);                                          \
    std::memcpy(reinterpret_cast<char*>(&FLOAT_RUN_REGISTER(2)) + 8, &bits, sizeof bits);        \
    FLOAT_RUN_NEXT();                                                                            \
  }
op_float_run: {
  const Instruction* plan = ip - 1 + OPIMM;
  if (left < floatRunField(plan, 2)) [[unlikely]] goto* dispatch[static_cast<uint8_t>(plan->Op)];
  ip = plan + 1;
  FLOAT_RUN_NEXT();
}
op_float_run_test_float:
  if (!FLOAT_RUN_REGISTER(2).isFloat()) [[unlikely]] goto float_run_declined;
  FLOAT_RUN_NEXT();
op_float_run_test_floats:
  if (!FLOAT_RUN_REGISTER(2).isFloat() || !FLOAT_RUN_REGISTER(4).isFloat()) [[unlikely]] goto float_run_declined;
  FLOAT_RUN_NEXT();
op_float_run_test_int:
  if (!FLOAT_RUN_REGISTER(2).isInt()) [[unlikely]] goto float_run_declined;
  FLOAT_RUN_NEXT();
op_float_run_test_scalar:
  if (holdsObject(FLOAT_RUN_REGISTER(2))) [[unlikely]] goto float_run_declined;
  FLOAT_RUN_NEXT();
op_float_run_add:
  FLOAT_RUN_RESULT(+)
op_float_run_subtract:
  FLOAT_RUN_RESULT(-)
op_float_run_multiply:
  FLOAT_RUN_RESULT(*)
op_float_run_divide:
  if (FLOAT_RUN_REGISTER(6).asFloat() == 0) [[unlikely]] goto float_run_divide_by_zero;
  FLOAT_RUN_RESULT(/)
op_float_run_add_over_float:
  FLOAT_RUN_RESULT_OVER_FLOAT(+)
op_float_run_subtract_over_float:
  FLOAT_RUN_RESULT_OVER_FLOAT(-)
op_float_run_multiply_over_float:
  FLOAT_RUN_RESULT_OVER_FLOAT(*)
op_float_run_divide_over_float:
  if (FLOAT_RUN_REGISTER(6).asFloat() == 0) [[unlikely]] goto float_run_divide_by_zero;
  FLOAT_RUN_RESULT_OVER_FLOAT(/)
// The first step's result is the second's operand on the named side; the
// second's other operand is read after the first result is written, which
// it may be. A failure of the second counts the first, as the plain run
// would: `ip` is on the second's entry then.
#define FLOAT_RUN_PAIR(first, otherField, ...)                                                     \
  {                                                                                              \
    const double x = FLOAT_RUN_REGISTER(4).asFloat() first FLOAT_RUN_REGISTER(6).asFloat();       \
    if (!checked::finiteByDifference(x)) [[unlikely]] goto float_run_not_finite;                 \
    std::construct_at(&FLOAT_RUN_REGISTER(2), Value::floating(x));                               \
    ++ip;                                                                                        \
    const double y = FLOAT_RUN_REGISTER(otherField).asFloat();                                   \
    const double out = __VA_ARGS__;                                                              \
    if (!checked::finiteByDifference(out)) [[unlikely]] goto float_run_not_finite;               \
    std::construct_at(&FLOAT_RUN_REGISTER(2), Value::floating(out));                             \
    FLOAT_RUN_NEXT();                                                                            \
  }
op_float_run_add_then_add_left:
  FLOAT_RUN_PAIR(+, 6, x + y)
op_float_run_add_then_add_right:
  FLOAT_RUN_PAIR(+, 4, y + x)
op_float_run_add_then_subtract_left:
  FLOAT_RUN_PAIR(+, 6, x - y)
op_float_run_add_then_subtract_right:
  FLOAT_RUN_PAIR(+, 4, y - x)
op_float_run_add_then_multiply_left:
  FLOAT_RUN_PAIR(+, 6, x * y)
op_float_run_add_then_multiply_right:
  FLOAT_RUN_PAIR(+, 4, y * x)
op_float_run_subtract_then_add_left:
  FLOAT_RUN_PAIR(-, 6, x + y)
op_float_run_subtract_then_add_right:
  FLOAT_RUN_PAIR(-, 4, y + x)
op_float_run_subtract_then_subtract_left:
  FLOAT_RUN_PAIR(-, 6, x - y)
op_float_run_subtract_then_subtract_right:
  FLOAT_RUN_PAIR(-, 4, y - x)
op_float_run_subtract_then_multiply_left:
  FLOAT_RUN_PAIR(-, 6, x * y)
op_float_run_subtract_then_multiply_right:
  FLOAT_RUN_PAIR(-, 4, y * x)
op_float_run_multiply_then_add_left:
  FLOAT_RUN_PAIR(*, 6, x + y)
op_float_run_multiply_then_add_right:
  FLOAT_RUN_PAIR(*, 4, y + x)
op_float_run_multiply_then_subtract_left:
  FLOAT_RUN_PAIR(*, 6, x - y)
op_float_run_multiply_then_subtract_right:
  FLOAT_RUN_PAIR(*, 4, y - x)
op_float_run_multiply_then_multiply_left:
  FLOAT_RUN_PAIR(*, 6, x * y)
op_float_run_multiply_then_multiply_right:
  FLOAT_RUN_PAIR(*, 4, y * x)
#undef FLOAT_RUN_PAIR
op_float_run_load:
  std::memcpy(static_cast<void*>(&FLOAT_RUN_REGISTER(2)),
              reinterpret_cast<const char*>(loadable) + floatRunWord(ip - 1), sizeof(Value));
  FLOAT_RUN_NEXT();
#define FLOAT_RUN_INT_CONST(rule)                                                               \
  {                                                                                             \
    int64_t out;                                                                                \
    const int64_t k = reinterpret_cast<const Value*>(reinterpret_cast<const char*>(loadable) +  \
                                                     floatRunField(ip - 1, 6))                  \
                          ->asInt();                                                            \
    if (!rule(FLOAT_RUN_REGISTER(4).asInt(), k, out)) [[unlikely]] goto float_run_overflow;     \
    std::construct_at(&FLOAT_RUN_REGISTER(2), Value::integer(out));                             \
    FLOAT_RUN_NEXT();                                                                           \
  }
op_float_run_int_add_const:
  FLOAT_RUN_INT_CONST(checked::add)
op_float_run_int_subtract_const:
  FLOAT_RUN_INT_CONST(checked::subtract)
op_float_run_int_multiply_const:
  FLOAT_RUN_INT_CONST(checked::multiply)
#define FLOAT_RUN_INT(rule)                                                                   \
  {                                                                                           \
    int64_t out;                                                                              \
    if (!rule(FLOAT_RUN_REGISTER(4).asInt(), FLOAT_RUN_REGISTER(6).asInt(), out)) [[unlikely]] \
      goto float_run_overflow;                                                                \
    std::construct_at(&FLOAT_RUN_REGISTER(2), Value::integer(out));                           \
    FLOAT_RUN_NEXT();                                                                         \
  }
op_float_run_int_add:
  FLOAT_RUN_INT(checked::add)
op_float_run_int_subtract:
  FLOAT_RUN_INT(checked::subtract)
op_float_run_int_multiply:
  FLOAT_RUN_INT(checked::multiply)
#undef FLOAT_RUN_INT
// The constant is not 0 (preparation made sure): only the quotient of
// the least Int by -1 overflows.
op_float_run_int_divide_const:
  FLOAT_RUN_INT_CONST(checked::divide)
// Rounded toward zero as the division is: a negative Int is raised by
// the divisor less one first.
op_float_run_int_halvings: {
  const int64_t x = FLOAT_RUN_REGISTER(4).asInt();
  const unsigned shift = floatRunField(ip - 1, 6);
  const int64_t bias = static_cast<int64_t>((static_cast<uint64_t>(x >> 63)) >> (64 - shift));
  std::construct_at(&FLOAT_RUN_REGISTER(2), Value::integer((x + bias) >> shift));
  FLOAT_RUN_NEXT();
}
op_float_run_int_to_float:
  std::construct_at(&FLOAT_RUN_REGISTER(2), Value::floating(static_cast<double>(FLOAT_RUN_REGISTER(4).asInt())));
  FLOAT_RUN_NEXT();
#undef FLOAT_RUN_INT_CONST
op_float_run_move:
  value::storeWords(FLOAT_RUN_REGISTER(2), value::wordsOf(FLOAT_RUN_REGISTER(4)));
  FLOAT_RUN_NEXT();
// The record and its slot were tested at the start, and no step since
// wrote the record's register.
op_float_run_field:
  value::storeWords(FLOAT_RUN_REGISTER(2),
                    value::wordsOf(FLOAT_RUN_REGISTER(4).as<value::Record>()->slot(floatRunField(ip - 1, 6))));
  FLOAT_RUN_NEXT();
op_float_run_test_field: {
  const Value& holder = FLOAT_RUN_REGISTER(2);
  if (!holder.is(value::ObjectKind::Record)) [[unlikely]] goto float_run_declined;
  const value::Record* record = holder.as<value::Record>();
  const int slot = (ip - 1)->A;
  const Value& name = *reinterpret_cast<const Value*>(reinterpret_cast<const char*>(loadable) + floatRunWord(ip - 1));
  if (!record->shape().nameValue(slot).refersTo(name.as<value::Object>()) || !record->slot(slot).isFloat()) [[unlikely]]
    goto float_run_declined;
  FLOAT_RUN_NEXT();
}
// The comparison writes its answer and its JUMP_FALSE goes on as the
// End step would, or to the target kept after the End step.
// Where a run goes on at another run's first instruction (a loop's pass
// of two runs, a test between them), it goes into that run's plan at once,
// as its dispatch and form would when both the dispatch's count and the
// run's are there to take; else through the dispatch as usual.
#define FLOAT_RUN_ONWARD()                                              \
  do {                                                                  \
    if (ip->Op == preparedOp(PreparedOpcode::FloatRun)) {               \
      const Instruction* plan = ip + ip->Imm;                           \
      if (left > floatRunField(plan, 2)) [[likely]] {                   \
        --left;                                                         \
        ip = plan + 1;                                                  \
        FLOAT_RUN_NEXT();                                               \
      }                                                                 \
    }                                                                   \
    DISPATCH();                                                         \
  } while (0)
#define FLOAT_RUN_COMPARE_JUMP(relation)                                                              \
  {                                                                                                   \
    const bool holds = FLOAT_RUN_REGISTER(4).asFloat() relation FLOAT_RUN_REGISTER(6).asFloat();      \
    std::construct_at(&FLOAT_RUN_REGISTER(2), Value::boolean(holds));                                 \
    if (holds) FLOAT_RUN_NEXT();                                                                      \
    left -= floatRunField(ip, 2);                                                                     \
    JUMP_TO(static_cast<int32_t>(floatRunWord(ip + 1)));                                              \
    FLOAT_RUN_ONWARD();                                                                               \
  }
op_float_run_equal_jump:
  FLOAT_RUN_COMPARE_JUMP(==)
op_float_run_less_jump:
  FLOAT_RUN_COMPARE_JUMP(<)
op_float_run_less_equal_jump:
  FLOAT_RUN_COMPARE_JUMP(<=)
#undef FLOAT_RUN_COMPARE_JUMP
// As op_TAIL_CALL_DIRECT's self call with its arguments in place.
op_float_run_self_tail:
  left -= floatRunField(ip, 2);
  if (f->captures.isObject()) [[unlikely]] f->captures = Value();
  ip = code;
  DISPATCH();
// As op_tail_hand_off; where the callee needs a larger array, the plain
// hand-off runs, the run's instructions before it counted.
// Its first field holds the registers to clear from (low byte) and to;
// its second how many tests of the callee's run at its entry this run
// makes sure of (all of them, or 0): the run goes on past them.
// Preparation places the callee's run as it found it then (its tests
// depend on nothing but the callee's code and constants, float_runs.h).
op_float_run_hand_off: {
  const uint16_t clears = floatRunField(ip - 1, 2);
  const Instruction* next = handOffPrepared(*f, floatRunField(ip - 1, 6), clears & 0xFF, clears >> 8);
  if (!next) [[unlikely]] {
    const uint8_t index = floatRunIndex(ip - 1);
    left -= index;
    ip = floatRunStart(ip - 1) + 1 + index;
    goto tail_call;
  }
  const uint16_t known = floatRunField(ip - 1, 4);
  left -= floatRunField(ip, 2);
  code = next;
  ip = code;
  if (ip->Op == preparedOp(PreparedOpcode::FloatRun)) {
    const Instruction* plan = ip + ip->Imm;
    if (left > floatRunField(plan, 2)) [[likely]] {
      --left;
      ip = plan + 1 + known;
      FLOAT_RUN_NEXT();
    }
  }
  DISPATCH();
}
op_float_run_end:
  left -= floatRunField(ip - 1, 2);
  ip -= floatRunWord(ip - 1);
  FLOAT_RUN_ONWARD();
float_run_declined: {
  // Before any of the run's instructions ran: the first one's own form.
  ip = floatRunStart(ip - 1) + 1;
  goto* dispatch[static_cast<uint8_t>((ip - 1 + OPIMM)->Op)];
}
// A failing step: the instructions before it counted, `ip` after its own
// instruction, as the plain run leaves them for the failure's message.
#define FLOAT_RUN_FAIL(failure)                      \
  {                                                  \
    const uint8_t index = floatRunIndex(ip - 1);     \
    left -= index;                                   \
    ip = floatRunStart(ip - 1) + 1 + index;          \
    goto failure;                                    \
  }
float_run_divide_by_zero:
  FLOAT_RUN_FAIL(int_divide_by_zero)
float_run_overflow:
  FLOAT_RUN_FAIL(int_overflow)
float_run_not_finite:
  FLOAT_RUN_FAIL(float_not_finite)
#undef FLOAT_RUN_FAIL
#undef FLOAT_RUN_RESULT_OVER_FLOAT
#undef FLOAT_RUN_RESULT
#undef FLOAT_RUN_REGISTER
#undef FLOAT_RUN_ONWARD
#undef FLOAT_RUN_NEXT
