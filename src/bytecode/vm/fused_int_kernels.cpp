// MAP then FILTER then REDUCE over Int storage as one pass without the two
// intermediate vectors: a quadratic map, a remainder predicate and a
// summing reducer. It runs only when the worst case fits the budget, so the
// only failure left is the reducer's overflow. (A FILTER then REDUCE alone
// gains nothing over the two frameless kernels one after the other: only
// the map's vector, as large as the input, is worth not building.)
#include <algorithm>
#include <optional>

#include "bytecode/vm/instructions.h"
#include "bytecode/vm/int_kernel_support.h"
#include "bytecode/vm/register_liveness.h"
#include "value/vectors.h"

namespace tavrine::bytecode::vm {

using namespace kernels;
using enum Opcode;

namespace {

bool directFunction(const value::Value& v) { return v.isFunctionMarker() || v.isDirectFunction(); }

// The accepted instructions after the FILTER and what they need.
struct FilterReducePlan {
  uint32_t predicate = 0;
  uint32_t reducer = 0;
  int64_t reduceAt = 0;        // index of the REDUCE
  int64_t skipped = 0;         // instructions after the FILTER that run fused
  uint64_t extra = 0;          // their charge
  int64_t initial = 0;
  const Instruction* closure = nullptr;   // form 2's MAKE_CLOSURE
  const Instruction* constant = nullptr;  // form 2's LOAD_CONST
};

// Matches what follows the FILTER against two forms: a REDUCE whose reducer and initial value are
// in registers already, or MAKE_CLOSURE, LOAD_CONST and REDUCE in a row. It writes no register.
// `written` holds the result registers of the MAP and the FILTER.
std::optional<FilterReducePlan> prepareFusedIntFilterReduce(const IntCollectionCall& call, int64_t filterAt,
                                                            uint32_t predicate,
                                                            std::initializer_list<uint8_t> written) {
  const Module& m = *call.module;
  const Function& caller = m.Functions[call.callerFunction];
  const std::vector<Instruction>& code = caller.Code;
  const value::Value* r = call.registers;
  const uint8_t x = code[filterAt].A;
  // A register the fused instructions write before the REDUCE reads it
  // would not hold what the shape assumes.
  auto overwritten = [&](uint8_t reg) { return std::find(written.begin(), written.end(), reg) != written.end(); };

  const Function& p = m.Functions[predicate];
  if (p.Parameters != 1 || p.Code.size() != 1) return std::nullopt;
  const Instruction& pi = p.Code[0];
  // One INT_RETURN on the parameter with a constant other than 0, as the remainder needs. In
  // runFused a C of 9 keeps the elements that leave remainder 0 and 10 keeps the others.
  if (pi.Op != INT_RETURN || pi.A != 0 || (pi.C != 9 && pi.C != 10) || !isIntConstant(m, pi.Imm) ||
      m.Constants[pi.Imm].Int == 0)
    return std::nullopt;

  FilterReducePlan plan;
  plan.predicate = predicate;
  const int64_t size = static_cast<int64_t>(code.size());
  int64_t at = filterAt + 1;
  if (at < size && code[at].Op == REDUCE) {
    const Instruction& red = code[at];
    if (red.Imm != x || overwritten(red.B) || overwritten(red.C) || red.B == x || red.C == x) return std::nullopt;
    // Neither the MAP nor the FILTER has written its result yet, so these registers are read
    // early; the test above makes sure that neither would have changed them.
    if (!directFunction(r[red.B]) || !r[red.C].isInt()) return std::nullopt;
    plan.reducer = r[red.B].functionIndex();
    plan.initial = r[red.C].asInt();
    plan.reduceAt = at;
    plan.skipped = plan.extra = 1;
  } else if (at + 2 < size && code[at].Op == MAKE_CLOSURE && code[at + 1].Op == LOAD_CONST &&
             code[at + 2].Op == REDUCE) {
    const Instruction &mc = code[at], &lc = code[at + 1], &red = code[at + 2];
    if (mc.C != 0 || mc.Imm < 0 || !isIntConstant(m, lc.Imm)) return std::nullopt;
    // The three registers have to differ, or one of the two loads would replace the filtered
    // vector or the other's value before the REDUCE reads it.
    if (red.Imm != x || red.B != mc.A || red.C != lc.A || mc.A == x || lc.A == x || mc.A == lc.A)
      return std::nullopt;
    plan.reducer = static_cast<uint32_t>(mc.Imm);
    plan.initial = m.Constants[lc.Imm].Int;
    plan.closure = &mc;
    plan.constant = &lc;
    plan.reduceAt = at + 2;
    plan.skipped = plan.extra = 3;
  } else {
    return std::nullopt;
  }
  if (plan.reducer >= m.Functions.size()) return std::nullopt;
  const Function& red = m.Functions[plan.reducer];
  if (red.Async || red.Parameters != 2 || red.Code.size() != 1) return std::nullopt;
  const Instruction& ri = red.Code[0];
  // A and B pick parameter 0, the accumulator, or 1, the element, and runFused adds the two, so A
  // 1 and B 1 add the element to itself.
  if (ri.Op != INT_RETURN || ri.C != 0 || ri.Imm != -1 || ri.A > 1 || ri.B > 1) return std::nullopt;
  if (call.maxInstructions < *call.count || call.maxInstructions - *call.count < plan.extra) return std::nullopt;
  return plan;
}

struct MapPlan {
  uint64_t coefficient = 0, offset = 0;
  ConstantDivisor divisor;
};

struct FusedRun {
  const FilterReducePlan& plan;
  MapPlan map;
  int64_t mapAt = 0;
  int64_t filterAt = 0;
};

// Carries an element through map, predicate and reducer before taking the next. The budget is
// proved beforehand, so the loop does not test it. Registers are written after the loop, so an
// overflow leaves them as they were.
IntKernelOutcome runFused(const IntCollectionCall& call, const FusedRun& run) {
  const Module& m = *call.module;
  const Function& caller = m.Functions[call.callerFunction];
  const std::vector<Instruction>& code = caller.Code;
  const FilterReducePlan& plan = run.plan;
  const Instruction& reduce = code[plan.reduceAt];
  std::span<const int64_t> xs = call.input->integers;
  const size_t n = xs.size();

  // The vectors the skipped MAP and FILTER would leave, kept only where a
  // later instruction may read them.
  auto needed = [&](uint8_t reg, int64_t writtenAt) {
    // A later write up to and including the REDUCE hides this result. If the REDUCE's A is the
    // FILTER's A, for example, the filtered vector is not built.
    for (int64_t i = writtenAt + 1; i <= plan.reduceAt; ++i)
      if (code[i].A == reg && opcodeInfo(code[i].Op).a == OperandRole::Destination) return false;
    return registerMayBeRead(caller, plan.reduceAt + 1, reg);
  };
  const bool keepMapped = needed(code[run.mapAt].A, run.mapAt);
  const bool keepFiltered = needed(code[run.filterAt].A, run.filterAt);
  std::vector<int64_t> mapped, filtered;
  if (keepMapped) mapped.reserve(n);

  const Instruction& pi = m.Functions[plan.predicate].Code[0];
  const ConstantDivisor predicate(m, pi.Imm);
  const bool zero = pi.C == 9;
  const Instruction& ri = m.Functions[plan.reducer].Code[0];
  const bool leftElement = ri.A == 1, rightElement = ri.B == 1;
  // An element costs 6, plus 1 when it passes. With 4 elements, 3 passes and extra 2 the count
  // rises by 24 + 2 + 3 = 29, within the worst case of 7 * 4 + 2 = 30.
  const uint64_t fixed = 6 * n + plan.extra;

  int64_t acc = plan.initial;
  uint64_t passes = 0;
  for (size_t i = 0; i < n; ++i) {
    // The map's results are at least 0.
    const uint64_t x = static_cast<uint64_t>(xs[i]);
    // This is x * x + coefficient * x + offset with one multiplication. Offset 1, coefficient 3,
    // divisor 7 and x 4 give 1 + 4 * 7 = 29, and so y = 1.
    const uint64_t w = run.map.offset + x * (run.map.coefficient + x);
    const int64_t y = static_cast<int64_t>(unsignedRemainder(w, run.map.divisor.magnitude, run.map.divisor.multiplier));
    if (keepMapped) mapped.push_back(y);
    const int64_t rem = predicate.nonnegativeRemainder(y);
    if ((rem == 0) != zero) continue;
    if (keepFiltered) filtered.push_back(y);
    int64_t left = leftElement ? y : acc, right = rightElement ? y : acc;
    // On overflow the charge still has the 6 for all n elements, since the plain MAP and FILTER
    // would have finished before the REDUCE began; the 1 added there is the failing reducer call.
    if (!checked::add(left, right, acc)) {
      *call.count += fixed + passes + 1;
      return failAt(plan.reducer, 0, kOverflow);
    }
    ++passes;
  }
  *call.count += fixed + passes;

  // Every register the skipped instructions write, in their order.
  value::Value* r = call.registers;
  if (keepMapped)
    r[code[run.mapAt].A] = value::makeIntVector(std::move(mapped), value::ObjectKind::NonnegativeIntVector);
  if (keepFiltered)
    r[code[run.filterAt].A] = value::makeIntVector(std::move(filtered), value::ObjectKind::NonnegativeIntVector);
  if (plan.closure) r[plan.closure->A] = value::Value::function(plan.reducer);
  // The prepared table may be empty, as after withoutStaleMetadata cleared it, so its size is
  // tested and the value is otherwise built from the constant.
  if (plan.constant)
    r[plan.constant->A] = m.plans.constantRegisters.size() == m.Constants.size()
                              ? m.plans.constantRegisters[plan.constant->Imm]
                              : constantValue(m.Constants[plan.constant->Imm]);
  // Last, because the REDUCE may write the register of the closure or the constant, and its result
  // has to stay.
  r[reduce.A] = value::Value::integer(acc);

  IntKernelOutcome o;
  o.status = IntKernelStatus::Fused;
  o.skipped = plan.skipped + 1;
  return o;
}

}  // namespace

// Decides whether the MAP at call.at starts a sequence that can be fused, testing the shape first
// and the input and budget after it. No register is written before runFused.
IntKernelOutcome executeFusedIntCollection(const IntCollectionCall& call) {
  const Module& m = *call.module;
  if (call.input->storage != value::VectorStorage::Int || !call.belowDepthLimit || call.calleeIsClosure)
    return declined();
  if (call.op != MAP) return declined();
  const std::vector<Instruction>& code = m.Functions[call.callerFunction].Code;
  const uint64_t n = call.input->integers.size();
  const uint64_t room = call.maxInstructions >= *call.count ? call.maxInstructions - *call.count : 0;
  if (call.callee >= m.plans.intQuadraticMaps.size() || !m.plans.intQuadraticMaps[call.callee].enabled) return declined();
  const intQuadraticMapPlan& qp = m.plans.intQuadraticMaps[call.callee];
  MapPlan map{static_cast<uint64_t>(m.Constants[qp.coefficientConstant].Int),
              static_cast<uint64_t>(m.Constants[qp.offsetConstant].Int), ConstantDivisor(m, qp.divisorConstant)};
  if (map.divisor.divisor == 0 || !map.divisor.magic) return declined();
  const int64_t filterAt = call.at + 1;
  if (filterAt >= static_cast<int64_t>(code.size())) return declined();
  const Instruction& filter = code[filterAt];
  const uint8_t mapped = code[call.at].A;
  if (filter.Op != FILTER || filter.C != mapped || filter.B == mapped) return declined();
  const value::Value& predicate = call.registers[filter.B];
  if (!predicate.isFunctionMarker() && !predicate.isDirectFunction()) return declined();
  uint32_t p = predicate.functionIndex();
  if (p >= m.Functions.size() || m.Functions[p].Async) return declined();
  auto plan = prepareFusedIntFilterReduce(call, filterAt, p, {mapped, filter.A});
  if (!plan || plan->extra + 1 > room) return declined();
  // runFused casts the elements to unsigned and takes the mapped results as at least 0, which has
  // to be established for the actual input.
  if (!rawIntMapProvesNonnegative(m, m.Functions[call.callee], call.input->integers)) return declined();
  // The first test keeps 7 * n from overflowing, and the room test above keeps the subtraction
  // from wrapping. With room 100 and extra 1 there are 98 left, so 14 elements fit and 15 are
  // declined.
  if (n > UINT64_MAX / 7 || room - plan->extra - 1 < 7 * n) return declined();
  plan->extra += 1;
  if (!worstCaseFits(call, 7, plan->extra)) return declined();
  return runFused(call, FusedRun{*plan, map, call.at, filterAt});
}

}  // namespace tavrine::bytecode::vm
