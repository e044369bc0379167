// The calls that open a frame and the returns that close one: CALL,
// CALL_DIRECT and RETURN, with the frameless answers a callee's traits allow.
// Included into Run::execute (interpreter_loop.cpp) where the handlers
// stand in the loop, with its locals and macros in scope; nothing else
// includes it.

op_CALL: {
  // A sort's ordering callback, a function without captures comparing its
  // two parameters, given two Ints: answered from its traits before
  // anything else is looked at, its comparison and return counted as two
  // steps when neither meets an event. The general path below would pass
  // the same checks (it is a function, of two parameters, not async, and
  // no Int body) and answer it alike.
  if (r[OPB].isFunctionMarker() && OPIMM == 2 && left > 2) [[likely]] {
    bool holds;
    if (pairCompare(r[OPB], r + OPC, holds)) [[likely]] {
      left -= 2;
      storeBool(r[OPA], holds);
      DISPATCH();
    }
  }
  Callee callee;
  if (!calleeIn(r[OPB], callee)) FAIL_REG(OPB, " is not a function");
  const Function& def = m_.Functions[callee.index];
  if (OPIMM != def.Parameters) FAIL_WITH(raiseArguments(AT(), def, OPIMM));
  if (def.Async) {
    Value task = functionTask(r[OPB], &r[OPC], OPIMM);
    r[OPA] = std::move(task);
    NEXT();
  }
  if (atDepthLimit()) FAIL_TEXT("call-depth limit exceeded");
  // A short Int body (`fn [x] (+ x k)`) runs without a frame, counted
  // as its instructions, when no event falls within them.
  if (intLeaf(callee.index) && left > def.Code.size()) {
    int64_t out;
    if (runIntLeafBody(m_, def, IntLeafCaptures{callee.compact, callee.captures}, r + OPC, out)) {
      left -= def.Code.size();
      storeInt(r[OPA], out);
      DISPATCH();
    }
  }
  if (leafCandidate(callee.index)) {
    RuntimeError leafError;
    SYNC_OUT();
    KernelOutcome leaf = executeInlineLeafCall(m_, callee.index, def, r[OPA], r + OPC, BUDGET(), leafError);
    SYNC_IN();
    if (leaf == KernelOutcome::Handled) NEXT();
    if (leaf == KernelOutcome::Failed) {
      err_ = ExecError{{}, std::move(leafError)};
      goto failed;
    }
  }
  SAVE();
  {
    Value* args = r + OPC;
    // The caller's registers stay put while the callee runs: the closure is
    // read from them after the push.
    Frame& nf = pushCallee(*f, callee.index, OPA);
    if (r[OPB].isObject()) copyInto(nf.captures, r[OPB]);
    for (int32_t i = 0; i < OPIMM; ++i) std::construct_at(&nf.registers.data[i], args[i]);  // fresh: all nil
  }
  LOAD();
  ENTER();
}

op_CALL_DIRECT: {
  const uint32_t target = static_cast<uint32_t>(OPIMM);
  const uint16_t traits = traits_[target];
  // The frameless answers share one test of the traits, so that a call
  // that takes its frame pays for them once; at the depth limit they fail
  // as the call would. A call that takes its frame tests the depth with
  // its slot.
  if (traits & (kClosureMaker | kIntLeafBody | kLeafCandidate)) [[unlikely]] {
    if (atDepthLimit()) FAIL_TEXT("call-depth limit exceeded");
    // A closure maker: the closure is made over the arguments where they
    // lie in the caller and written to its destination, and the maker's two
    // instructions are counted as its frame counts them, when neither meets
    // an event (left counts to the next poll or the limit).
    if ((traits & kClosureMaker) && left > 2) {
      {
        const Instruction& make = m_.Functions[target].Code[0];
        Value closure = makeClosure(cx_.transient, static_cast<uint32_t>(make.Imm), r + OPB, make.B, make.C);
        moveInto(r[OPA], std::move(closure));
      }
      left -= 2;
      DISPATCH();
    }
    // A short Int helper runs without a frame, as a closure's body does.
    if ((traits & kIntLeafBody) && left > m_.Functions[target].Code.size()) {
      int64_t out;
      if (runIntLeafBody(m_, m_.Functions[target], IntLeafCaptures{}, r + OPB, out)) {
        left -= m_.Functions[target].Code.size();
        storeInt(r[OPA], out);
        DISPATCH();
      }
    }
    if (traits & kLeafCandidate) {
      RuntimeError leafError;
      SYNC_OUT();
      KernelOutcome leaf = executeInlineLeafCall(m_, target, m_.Functions[target], r[OPA], r + OPB, BUDGET(),
                                                 leafError);
      SYNC_IN();
      if (leaf == KernelOutcome::Handled) goto step;
      if (leaf == KernelOutcome::Failed) {
        err_ = ExecError{{}, std::move(leafError)};
        goto failed;
      }
    }
  }
  SAVE();
  Value* args = r + OPB;
  // Read before the push, which may move the frames.
  const uint64_t* deadMasks = deadArguments_[f->function];
  const uint64_t dead = deadMasks ? deadMasks[AT()] : 0;
  Frame* pushed = pushDirectCallee(*f, target, OPA);
  if (!pushed) [[unlikely]]
    FAIL_TEXT("call-depth limit exceeded");
  Frame& nf = *pushed;
  Value* regs = nf.registers.data;
  passArguments(regs, args, OPC, dead);
  if (traits & kDirectLoop) {
    SYNC_OUT();
    runDirectCallLoop(end);
    SYNC_IN();
    LOAD();
    NEXT();
  }
  f = &nf;
  code = nf.code;
  r = regs;
  ip = code;
  ENTER();
}

op_INT_RETURN:
  if (const char* msg = evaluateIntReturn(m_, constantTable, OPC, OPIMM, r[OPA], r[OPB], r[OPA])) [[unlikely]]
    FAIL_TEXT(msg);
op_RETURN: {
  // The usual return: to a caller waiting for nothing but the value, from
  // a frame that completes no global. The value moves straight into the
  // caller's register; the frame's registers die with it.
  if (f != frames_.begin() && !f[-1].pending && f->initializes < 0) [[likely]] {
    Frame* caller = f - 1;
    Value* callerRegisters = caller->registers.data;
    // The two registers lie in different frames' arrays: no test of the
    // two for the same register, as moveInto makes.
    Value& destination = callerRegisters[f->result];
    if (!holdsObject(destination)) [[likely]] std::construct_at(&destination, std::move(r[OPA]));
    else moveInto(destination, std::move(r[OPA]));
    clearReturnedRegisters(r, f->used);
    frames_.popWithoutGlobal(*f);
    f = caller;
    code = caller->code;
    r = callerRegisters;
    ip = code + caller->pc;
    DISPATCH();
  }
  // The frame's registers die with it: the value is taken, not copied.
  moveInto(result, std::move(r[OPA]));
returning:
  if (f != frames_.begin()) {
    Frame& owner = f[-1];
    if (owner.pending && owner.pending->destination == f->result) [[unlikely]] {
      bool finished = false;
      SYNC_OUT();
      if (!advanceCollection(owner, std::move(result), err_, finished)) goto failed;
      CollectionOperation& op = *owner.pending;
      if (finished) {
        {
          Value out = directCollectionResult(op);
          uint8_t dest = op.destination;
          popFrame();
          Frame& caller = frames_.back();
          caller.registers.data[dest] = std::move(out);
          caller.pending.reset();
        }
        LOAD();
        DISPATCH();
      }
      // Reuse the callback frame for the next element.
      Frame& cb = frames_.back();
      const Function& def = *cb.definition;
      if (cb.function != op.callee.index) {
        pool_->release(std::move(cb.registers));
        cb.function = op.callee.index;
        cb.definition = &m_.Functions[op.callee.index];
        cb.code = codeOf(cb.function, *cb.definition);
        cb.registers = pool_->acquire(cb.definition->Registers);
        cb.used = cb.definition->Registers;
      } else if (!op.reusesCallbackScratch) {
        clearRegisters(cb.registers.data, def.Parameters, def.Registers);
      }
      cb.pc = 0;
      cb.initializes = -1;
      cb.result = op.destination;
      cb.pending.reset();
      bindCallback(cb, op);
      LOAD();
      ENTER();
    }
  }
  {
    const int32_t initializes = f->initializes;
    const uint8_t dest = f->result;
    const bool last = f == frames_.begin();
    popFrame();
    if (initializes >= 0) [[unlikely]] completeGlobal(initializes, result);
    if (last) goto finished;
    // The caller is the frame below, in place since its call.
    --f;
    code = f->code;
    r = f->registers.data;
    ip = code + f->pc;
    moveInto(r[dest], std::move(result));
  }
  DISPATCH();
}
