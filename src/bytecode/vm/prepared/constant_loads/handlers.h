// The constant-loads handlers: a scalar constant's load, and a String
// constant's load with the field read or case test right after it that
// reads it at once (record_field_reads.h, int_field_reads.h, case_tests.h).
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

// A field read by a constant name, the RECORD_GET right after the load:
// the name need not pass through its register (counted as the
// instructions that ran).
op_load_name_read_field:
  if (constants) [[likely]] {
    if (const int ran = readConstantField(r, ip, OPA, constants[OPIMM], left)) {
      left -= ran;
      ip += ran;
      DISPATCH();
    }
  }
  if (constants) [[likely]] {
    copyNameInto(r[OPA], constants[OPIMM]);
  } else {
    r[OPA] = constantValue(m_.Constants[OPIMM]);
  }
  if (const int ran = readLoadedField(r, ip, OPA, left, cx_.spareRecord)) {
    left -= ran;
    ip += ran;
    DISPATCH();
  }
  if (const value::String* name = value::asString(r[OPA])) {
    int64_t pc = INDEX();
    SYNC_OUT();
    executeFollowingRecordGet(KernelFrame{*f->definition, r, pc}, OPA, name->text(), BUDGET());
    SYNC_IN();
    ip = code + pc;
  }
  DISPATCH();

// A case test of `match` (case_tests.h), the EQUAL_STRING right after the
// load: the case's name need not pass through its register either
// (counted as its instructions).
op_load_name_test_case:
  if (constants && left != 0) [[likely]] {
    const Instruction& test = ip[0];
    bool holds;
    if (constantCaseTest(r, test, OPA, constants[OPIMM], holds)) {
      storeBool(r[test.A], holds);
      --left;
      ++ip;
      if (ip->Op == Opcode::JUMP_FALSE && ip->A == test.A && left != 0) {
        --left;
        TAKE_JUMP_FALSE(holds);
      }
      DISPATCH();
    }
  }
  goto op_LOAD_CONST;

// A scalar needs no count: only what the register held may.
op_load_scalar_const: {
  Value& d = r[OPA];
  if (holdsObject(d)) [[unlikely]] releaseRegister(d);
  std::memcpy(static_cast<void*>(&d), &loadable[OPIMM], sizeof(Value));
}
  DISPATCH();

op_read_int_field:
  if (left >= 2 && constants) [[likely]] {
    if (readIntField(r, ip, OPA, constants[OPIMM], cx_.spareRecord)) [[likely]] {
      left -= 2;
      ip += 2;
      DISPATCH();
    }
  }
  goto op_load_name_read_field;
