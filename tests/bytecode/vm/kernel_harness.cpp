/*
 * Runs one module through two interpreters and records both outcomes. runBothWays prepares and
 * validates the module, runs it in an executor without fast paths on a generic list, then has
 * runEntry step through function 0 by hand and pass its MAP, FILTER and REDUCE to
 * tryFramelessIntCollection. Comparing those two outcomes is left to the caller. When the elements
 * are all Int, a further executor run on the chosen input form is checked here against the plain
 * one. The runs share one prepared module, so error positions and instruction counts can be
 * compared directly.
 */
#include "bytecode/vm/kernel_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/run.h"
#include "value/collection.h"
#include "value/display.h"
#include "value/plain.h"
#include "value/registers.h"
#include "value/vectors.h"

namespace tavrine::bytecode::testing {

using enum Opcode;

std::vector<value::Value> ints(std::initializer_list<int64_t> xs) {
  std::vector<value::Value> out;
  for (int64_t x : xs) out.push_back(value::Value::integer(x));
  return out;
}

std::vector<value::Value> intRange(int64_t from, int64_t count) {
  std::vector<value::Value> out;
  for (int64_t i = 0; i < count; ++i) out.push_back(value::Value::integer(from + i));
  return out;
}

Fn singleCollectionEntry(Opcode op, int32_t initialConstant) {
  if (op == REDUCE)
    return Fn{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(LOAD_CONST, 3, 0, 0, initialConstant), I(REDUCE, 2, 1, 3, 0),
               I(RETURN, 2)},
              4, 1};
  // MAP and FILTER name their source register in C. REDUCE needs C for the initial value, so its
  // source register goes in Imm.
  return Fn{{I(LOAD_FUNCTION, 1, 0, 0, 1), I(op, 2, 1, 0), I(RETURN, 2)}, 4, 1};
}

namespace {

// The typed forms read each element with asInt, so they need elements that are all Int; a mixed
// list must use Generic.
value::Value inputRegister(const KernelProgram& p) {
  if (p.form == InputForm::Generic) return value::makeList(p.elements);
  std::vector<int64_t> xs;
  for (const value::Value& v : p.elements) xs.push_back(v.asInt());
  return value::makeIntVector(std::move(xs), p.form == InputForm::NonnegativeInt
                                                 ? value::ObjectKind::NonnegativeIntVector
                                                 : value::ObjectKind::IntVector);
}

std::string failureText(const Module& m, uint32_t function, int64_t at, const std::string& message) {
  return "! " + vm::runtimeError(m.Functions[function], at, message).text();
}

// The loop's own steps for the instructions the test entries use around
// their collection instructions.
Outcome runEntry(const Module& m, const KernelProgram& p, KernelRun& out) {
  const Function& entry = m.Functions[0];
  std::vector<value::Value>& r = out.registers;
  r.assign(entry.Registers, value::Value());
  r[0] = inputRegister(p);
  uint64_t count = 0;
  const uint64_t poll = 256;
  for (int64_t pc = 0; pc < static_cast<int64_t>(entry.Code.size());) {
    // The limit is tested before counting, so a refused instruction is not in the count: with a
    // limit of 2 the third instruction fails and the count stays 2.
    if (count >= p.maxInstructions) return {failureText(m, 0, pc, "instruction limit exceeded"), count};
    ++count;
    const Instruction& in = entry.Code[pc];
    switch (in.Op) {
      case LOAD_FUNCTION: r[in.A] = value::Value::function(static_cast<uint32_t>(in.Imm)); break;
      case LOAD_CONST: r[in.A] = vm::constantValue(m.Constants[in.Imm]); break;
      case MAKE_CLOSURE: r[in.A] = value::Value::function(static_cast<uint32_t>(in.Imm)); break;
      case MAKE_VECTOR: {
        std::vector<value::Value> items;
        for (int k = 0; k < in.Imm; ++k) items.push_back(value::materialize(r[in.B + k]));
        r[in.A] = value::makeList(std::move(items));
        break;
      }
      case RETURN: return {"= " + value::Display(value::materialize(r[in.A])), count};
      case MAP:
      case FILTER:
      case REDUCE: {
        uint8_t source = in.Op == REDUCE ? static_cast<uint8_t>(in.Imm) : in.C;
        // The call below keeps a pointer to this view, so it has to live until the kernel returns.
        auto view = value::collectionFromRegister(r[source]);
        // Operand errors are the caller's to report.
        if (!view || !r[in.B].isFunctionMarker()) return {"declined", count};
        vm::IntCollectionCall call;
        call.module = &m;
        call.op = in.Op;
        call.input = &*view;
        call.callee = r[in.B].functionIndex();
        call.initial = in.Op == REDUCE ? r[in.C] : value::Value();
        call.callerFunction = 0;
        call.at = pc;
        call.registers = r.data();
        // The kernel continues this same count, which already includes the collection instruction
        // itself.
        call.count = &count;
        call.maxInstructions = p.maxInstructions;
        // With cancellation the kernel may run only up to the next multiple of 256: a count of 5
        // gives 256, a count of 256 gives 512, and maxInstructions caps both.
        call.budgetEnd = p.withCancellation ? std::min(p.maxInstructions, (count / poll + 1) * poll)
                                            : p.maxInstructions;
        call.belowDepthLimit = p.belowDepthLimit;
        vm::IntKernelOutcome o = vm::tryFramelessIntCollection(call);
        switch (o.status) {
          case vm::IntKernelStatus::Declined: return {"declined", count};
          case vm::IntKernelStatus::Failed:
            out.handled = true;
            return {failureText(m, o.failure.function, o.failure.instruction, o.failure.message), count};
          case vm::IntKernelStatus::Finished:
            out.handled = true;
            r[in.A] = std::move(o.value);
            break;
          case vm::IntKernelStatus::Fused:
            out.handled = out.fused = true;
            // The skipped number leaves out the collection instruction, which the ++pc below steps
            // over.
            pc += o.skipped;
            break;
        }
        break;
      }
      default: ADD_FAILURE() << "unexpected instruction in a test entry"; return {};
    }
    ++pc;
  }
  // Reached only when pc runs past the code without meeting a RETURN.
  return {"! escaped", count};
}

}  // namespace

KernelRun runBothWays(const KernelProgram& p, bool mayBeInvalid) {
  KernelRun out;
  Module prepared = vm::Prepare(assemble(p.constants, p.functions));
  Limits limits{p.maxInstructions, p.belowDepthLimit ? 0 : 1, std::nullopt};
  // Nothing cancels this object; it is there so that the executor runs with cancellation present,
  // as budgetEnd assumes in runEntry.
  if (p.withCancellation) limits.Cancelled = Cancellation();
  auto ex = validatedExecutor(limits, nullptr, prepared);
  if (!ex) {
    if (!mayBeInvalid) ADD_FAILURE() << ex.error().message;
    return out;
  }
  out.valid = true;
  // The plain run takes no fast path, or a fused kernel could meet the
  // typed vector an earlier MAP built.
  auto plainEx = validatedExecutor(withoutFastPaths(limits), nullptr, prepared);
  if (!plainEx) {
    ADD_FAILURE() << plainEx.error().message;
    return out;
  }
  out.plain = describe(**plainEx, (*plainEx)->executeFunction(0, {value::makeList(p.elements)}));
  out.kernel = runEntry(prepared, p, out);
  // The machine itself, handed the typed input, calls the kernels from MAP,
  // FILTER and REDUCE: it must agree with the plain run as well.
  if (std::all_of(p.elements.begin(), p.elements.end(), [](const value::Value& v) { return v.isInt(); })) {
    Outcome wired = describe(**ex, (*ex)->executeFunction(0, {inputRegister(p)}));
    EXPECT_EQ(wired.text, out.plain.text) << "through the machine";
    EXPECT_EQ(wired.count, out.plain.count) << "through the machine";
  }
  return out;
}

}  // namespace tavrine::bytecode::testing
