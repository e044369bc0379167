// The tail calls: a frame taken over by its own function again or by
// another one, its arguments moved into registers 0 and up.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

op_TAIL_CALL_DIRECT: {
  // A self call whose arguments already sit in registers 0 and up (the
  // compiler's usual loop): nothing moves, the rest is cleared (unless it
  // holds only scalars the next pass overwrites unread: kScalarSelfTails,
  // whose functions are never async and never hold a pending operation).
  const uint32_t self = f->function;
  if (OPA == 0 && static_cast<uint32_t>(OPIMM) == self) [[likely]] {
    // Such a function has no plan at its entry to consult.
    if (scalarSelfTails(self)) [[likely]] {
      if (f->captures.isObject()) f->captures = Value();
      ip = code;
      DISPATCH();
    }
    if (!f->definition->Async) {
      clearScalarLeftovers(r, OPB, f->definition->Registers);
      f->pending.reset();
      if (f->captures.isObject()) f->captures = Value();
      ip = code;
      ENTER();
    }
  }
  // A self call whose arguments sit in a window above them (the plain,
  // unoptimised shape): they move down at once, no copy through scratch;
  // what the window and the registers around it held is cleared as above.
  // When the registers above the arguments hold only scalars the next pass
  // overwrites unread, the move is all there is, done here: a window starts
  // at or above the last argument, so no move reads a register written
  // before it, and each leaves its source nil.
  if (OPA >= OPB && static_cast<uint32_t>(OPIMM) == self && fast && scalarSelfTails(self)) [[likely]] {
    Value* window = r + OPA;
    for (int i = 0, n = OPB; i < n; ++i) {
      if (r[i].isObject()) [[unlikely]] releaseRegister(r[i]);
      std::construct_at(&r[i], std::move(window[i]));
    }
    if (f->captures.isObject()) f->captures = Value();
    ip = code;
    DISPATCH();
  }
  if (OPA >= OPB && static_cast<uint32_t>(OPIMM) == self && !f->definition->Async && fast) {
    moveWindowDown(r, OPA, OPB, f->definition->Registers);
    f->pending.reset();
    if (f->captures.isObject()) f->captures = Value();
    ip = code;
    ENTER();
  }
  // Another function's turn, its arguments in place (tail_call_handoff.h).
  if (OPA == 0 && fast && handOffFrame(static_cast<uint32_t>(OPIMM), OPB, AT())) [[likely]] {
    code = f->code;
    ip = code;
    ENTER();
  }
  goto tail_call;
}
op_TAIL_CALL:
op_TAIL_CALL_DIRECT_3:
tail_call: {
  // The three-argument form calling itself: the values are read (copied,
  // as two may name one register) before any register is written.
  if ((OPCODE == Opcode::TAIL_CALL_DIRECT_3 || OPCODE == preparedOp(PreparedOpcode::SelfTailCall3)) &&
      static_cast<uint32_t>(OPIMM) == f->function && !f->definition->Async) [[likely]] {
    // Arguments already in registers 0 to 2 (the usual loop) stay put.
    if (OPA != 0 || OPB != 1 || OPC != 2) {
      Value a = r[OPA], b = r[OPB], c = r[OPC];
      moveInto(r[0], std::move(a));
      moveInto(r[1], std::move(b));
      moveInto(r[2], std::move(c));
    }
    if (!scalarSelfTails(f->function)) [[unlikely]] {
      clearRegisters(r, 3, f->definition->Registers);
      f->pending.reset();
    }
    if (f->captures.isObject()) f->captures = Value();
    ip = code;
    ENTER();
  }
  if (OPCODE == Opcode::TAIL_CALL_DIRECT_3 && OPA == 0 && OPB == 1 && OPC == 2 && fast &&
      handOffFrame(static_cast<uint32_t>(OPIMM), 3, AT())) {
    code = f->code;
    ip = code;
    ENTER();
  }
  uint32_t target;
  int n;
  Value captures;
  Value* window = scratch_.data();
  if (OPCODE == Opcode::TAIL_CALL) {
    Callee callee;
    if (!calleeIn(r[OPA], callee)) FAIL_REG(OPA, " is not a function");
    const Function& def = m_.Functions[callee.index];
    if (OPIMM != def.Parameters) FAIL_WITH(raiseArguments(AT(), def, OPIMM));
    if (def.Async) {
      // As the non-tail call: the result is the task, returned at once.
      result = functionTask(r[OPA], &r[OPB], OPIMM);
      goto returning;
    }
    target = callee.index;
    n = OPIMM;
    if (r[OPA].isObject()) captures = r[OPA];
    for (int i = 0; i < n; ++i) copyInto(window[i], r[static_cast<uint8_t>(OPB + i)]);
  } else if (OPCODE == Opcode::TAIL_CALL_DIRECT || OPCODE == preparedOp(PreparedOpcode::TailHandOff)) {
    target = static_cast<uint32_t>(OPIMM);
    n = OPB;
    // Arguments already in registers 0 and up (a helper handing its loop
    // to another function) stay where they are.
    // (The prepared form's arguments are always there; its A is not.)
    if ((OPA == 0 || OPCODE == preparedOp(PreparedOpcode::TailHandOff)) && target != f->function &&
        !m_.Functions[target].Async)
      window = r;
    else
      for (int i = 0; i < n; ++i) copyInto(window[i], r[static_cast<uint8_t>(OPA + i)]);
  } else {
    target = static_cast<uint32_t>(OPIMM);
    n = 3;
    copyInto(window[0], r[OPA]);
    copyInto(window[1], r[OPB]);
    copyInto(window[2], r[OPC]);
  }
  const Function& def = m_.Functions[target];
  if (def.Async) {
    // Validation lets a direct tail call name an async function: as for
    // TAIL_CALL, the call's task is the result.
    result = functionTask(Value::function(target), window, n);
    goto returning;
  }
  if (target == f->function) {
    for (int i = 0; i < n; ++i) moveInto(r[i], std::move(window[i]));
    clearRegisters(r, n, f->definition->Registers);
  } else if (def.Registers > f->registers.capacity) {
    RegisterArray fresh = pool_->acquire(def.Registers);
    for (int i = 0; i < n; ++i) moveInto(fresh.data[i], std::move(window[i]));
    pool_->release(std::move(f->registers));
    f->registers = std::move(fresh);
    f->used = def.Registers;
  } else {
    if (window != r)
      for (int i = 0; i < n; ++i) moveInto(r[i], std::move(window[i]));
    // Up to the larger count: above its own count a function finds no
    // object (tail_call_handoff.h).
    clearScalarLeftovers(r, n, std::max(def.Registers, f->definition->Registers));
    if (def.Registers > f->used) f->used = def.Registers;
  }
  if (target != f->function) {
    noteTailEntry(*f, target, AT());
    f->function = target;
    f->definition = &def;
    f->code = codeOf(target, def);
  }
  moveInto(f->captures, std::move(captures));
  f->pending.reset();
  f->pc = 0;
  LOAD();
  NEXT();
}

op_INT_ADD_REMAINDER_TAIL_SELF_3: {
  if (!r[OPA].isInt() || !r[OPB].isInt()) [[unlikely]] goto add_remainder_tail_operands;
  int64_t sum;
  if (!checked::add(r[OPA].asInt(), r[OPB].asInt(), sum)) [[unlikely]] goto int_overflow;
  uint32_t constant = IntAddRemainderTailSelf3Constant(OPIMM);
  int64_t rem = preparedIntRemainder(m_, constant, sum, constantTable[constant].Int);
  uint8_t second = IntAddRemainderTailSelf3Second(OPIMM);
  {
    // Both read before either is written (one may be the other's
    // destination). The copies die in this block: the dispatch below is a
    // computed jump, which runs no destructor, so a copy still alive there
    // kept an object passed on in its own register counted for ever.
    Value first = r[OPC];
    Value secondValue = r[second];
    if (OPC != 0) moveInto(r[0], std::move(first));
    if (second != 1) moveInto(r[1], std::move(secondValue));
  }
  storeInt(r[2], rem);
  if (!scalarSelfTails(f->function)) [[unlikely]] {
    clearRegisters(r, 3, f->definition->Registers);
    f->pending.reset();
  }
  ip = code;
  ENTER();
}
