#include <algorithm>
#include <bit>

#include "bytecode/vm/prepared/float_runs/float_runs.h"
#include "bytecode/vm/prepared/float_runs/known_kinds.h"
#include "value/value.h"

namespace tavrine::bytecode::vm {

namespace {

// What a register holds within a run once a run's instruction wrote it
// (Scalar: some scalar whose kind is not known).
enum class Written : uint8_t { No, Float, Int, Scalar };

std::optional<PreparedOpcode> arithmetic(Opcode op) {
  switch (op) {
    case Opcode::ADD_FLOAT: return PreparedOpcode::FloatRunAdd;
    case Opcode::SUBTRACT_FLOAT: return PreparedOpcode::FloatRunSubtract;
    case Opcode::MULTIPLY_FLOAT: return PreparedOpcode::FloatRunMultiply;
    case Opcode::DIVIDE_FLOAT: return PreparedOpcode::FloatRunDivide;
    default: return std::nullopt;
  }
}

std::optional<PreparedOpcode> intArithmetic(Opcode op) {
  switch (op) {
    case Opcode::ADD_INT: return PreparedOpcode::FloatRunIntAdd;
    case Opcode::SUBTRACT_INT: return PreparedOpcode::FloatRunIntSubtract;
    case Opcode::MULTIPLY_INT: return PreparedOpcode::FloatRunIntMultiply;
    default: return std::nullopt;
  }
}

// Whether a run may start at `op`: one whose Imm is free for the plan's
// distance and whose plain handler names its operation from the plan when
// it fails, declined (Float arithmetic, Int arithmetic of two registers).
bool startsRun(Opcode op) { return arithmetic(op) || intArithmetic(op); }

std::optional<PreparedOpcode> comparison(Opcode op) {
  switch (op) {
    case Opcode::EQUAL_FLOAT: return PreparedOpcode::FloatRunEqualJump;
    case Opcode::LESS_FLOAT: return PreparedOpcode::FloatRunLessJump;
    case Opcode::LESS_EQUAL_FLOAT: return PreparedOpcode::FloatRunLessEqualJump;
    default: return std::nullopt;
  }
}

Instruction step(PreparedOpcode kind, uint8_t index, uint16_t a, uint16_t b, uint16_t c) {
  Instruction s;
  s.Op = preparedOp(kind);
  s.A = index;
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&s);
  std::memcpy(bytes + 2, &a, 2);
  std::memcpy(bytes + 4, &b, 2);
  std::memcpy(bytes + 6, &c, 2);
  return s;
}

Instruction withWord(Instruction s, uint32_t word) {
  std::memcpy(reinterpret_cast<unsigned char*>(&s) + 4, &word, 4);
  return s;
}

uint16_t offset(uint8_t reg) { return static_cast<uint16_t>(reg * sizeof(value::Value)); }

// The kind of an Add, Subtract or Multiply step (over a Float or not) as
// 0, 1 or 2; none for any other step.
std::optional<int> pairable(const Instruction& s) {
  static constexpr PreparedOpcode kinds[] = {PreparedOpcode::FloatRunAdd, PreparedOpcode::FloatRunSubtract,
                                             PreparedOpcode::FloatRunMultiply, PreparedOpcode::FloatRunAddOverFloat,
                                             PreparedOpcode::FloatRunSubtractOverFloat,
                                             PreparedOpcode::FloatRunMultiplyOverFloat};
  for (int k = 0; k < 6; ++k)
    if (s.Op == preparedOp(kinds[k])) return k % 3;
  return std::nullopt;
}

// Two arithmetic steps in a row where the second reads the first's result
// become one pair step (its form on the first entry; the second entry
// keeps its fields and its index for the failure's way back).
void pairSteps(std::vector<Instruction>& steps) {
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    const std::optional<int> first = pairable(steps[i]), second = pairable(steps[i + 1]);
    if (!first || !second) continue;
    const uint16_t result = floatRunField(&steps[i], 2);
    const bool left = floatRunField(&steps[i + 1], 4) == result;
    if (!left && floatRunField(&steps[i + 1], 6) != result) continue;
    const int form = static_cast<int>(PreparedOpcode::FloatRunAddThenAddLeft) + (*first * 3 + *second) * 2 + (left ? 0 : 1);
    steps[i].Op = static_cast<Opcode>(form);
    ++i;
  }
}

FloatRun runFrom(const Module& m, const Function& fn, size_t at, const FloatRunKnown& known, size_t function,
                 bool scalarTails, const std::vector<Instruction>& prepared);

// The tests that the run at the entry of function `target` starts with,
// when one starts there (as preparation places it: its first instruction
// is that run's).
std::optional<std::vector<Instruction>> entryRunTests(const Module& m, size_t target) {
  if (target >= m.Functions.size()) return std::nullopt;
  const Function& fn = m.Functions[target];
  if (fn.Code.empty()) return std::nullopt;
  const std::vector<std::optional<Kinds>> kinds = knownKinds(m, fn);
  if (!kinds[0]) return std::nullopt;
  const FloatRun run = runFrom(m, fn, 0, FloatRunKnown{kinds[0]->floats, kinds[0]->ints, kinds[0]->scalars}, target,
                               false, {});
  if (run.plan.empty()) return std::nullopt;
  const uint16_t count = floatRunField(&run.plan[0], 4);
  return std::vector<Instruction>(run.plan.begin() + 1, run.plan.begin() + 1 + count);
}

// The run from `at`, or one of fewer than three instructions when none is
// worth its tests.
FloatRun runFrom(const Module& m, const Function& fn, size_t at, const FloatRunKnown& known, size_t function,
                 bool scalarTails, const std::vector<Instruction>& prepared) {
  FloatRun run;
  run.at = at;
  std::vector<Instruction> tests, steps;
  Written written[256] = {};
  std::bitset<256> tested;  // by any test: no reference there
  // Whether the register holds a value of that kind when the run reaches
  // it, testing it at the start where nothing else says so; false where
  // the run stops before the instruction reading it.
  auto holds = [&](uint8_t reg, Written kind, const std::bitset<256>& knownKind, PreparedOpcode test) {
    if (written[reg] != Written::No) return written[reg] == kind;
    if (knownKind.test(reg)) return true;
    for (const Instruction& t : tests)
      if (floatRunField(&t, 2) == offset(reg)) return t.Op == preparedOp(test);
    tested.set(reg);
    tests.push_back(step(test, 0, offset(reg), 0, 0));
    return true;
  };
  auto isFloat = [&](uint8_t reg) {
    return holds(reg, Written::Float, known.floats, PreparedOpcode::FloatRunTestFloat);
  };
  auto isInt = [&](uint8_t reg) { return holds(reg, Written::Int, known.ints, PreparedOpcode::FloatRunTestInt); };
  // A register holds no reference when the run reaches it (one the run
  // writes: nothing to release; one it copies: nothing to count).
  auto scalarThere = [&](uint8_t reg) {
    if (written[reg] != Written::No || known.scalars.test(reg) || tested.test(reg)) return;
    tested.set(reg);
    tests.push_back(step(PreparedOpcode::FloatRunTestScalar, 0, offset(reg), 0, 0));
  };
  // A test that a register holds a kind stands only while no step wrote it
  // (checked by `holds` through `written`); a failed check stops the run
  // before the instruction, whose tests may have been added already: the
  // plain instruction would refuse what they refuse, so they only decline.
  size_t n = 0;
  bool jumps = false, floats = false;
  while (at + n < fn.Code.size() && n < kMaxFloatRun) {
    const Instruction& in = fn.Code[at + n];
    const auto index = static_cast<uint8_t>(n);
    if (std::optional<PreparedOpcode> kind = arithmetic(in.Op)) {
      // Both operands are tested before the destination is written: a
      // plain refusal leaves it as it was.
      if (!isFloat(in.B) || !isFloat(in.C)) break;
      // Over a Float, the result's marker is in place already.
      const bool overFloat = written[in.A] == Written::Float || (written[in.A] == Written::No && known.floats.test(in.A));
      scalarThere(in.A);
      written[in.A] = Written::Float;
      floats = true;
      steps.push_back(step(overFloat ? static_cast<PreparedOpcode>(static_cast<uint8_t>(*kind) + 4) : *kind, index,
                           offset(in.A), offset(in.B), offset(in.C)));
    } else if (std::optional<PreparedOpcode> relation = comparison(in.Op)) {
      // Last, with the JUMP_FALSE on its answer: the run jumps.
      if (n == 0 || at + n + 1 >= fn.Code.size()) break;
      const Instruction& jump = fn.Code[at + n + 1];
      if (jump.Op != Opcode::JUMP_FALSE || jump.A != in.A || jump.Imm < 0) break;
      if (!isFloat(in.B) || !isFloat(in.C)) break;
      scalarThere(in.A);
      floats = true;
      steps.push_back(step(*relation, index, offset(in.A), offset(in.B), offset(in.C)));
      n += 2;
      jumps = true;
      break;
    } else if (in.Op == Opcode::TAIL_CALL_DIRECT && n != 0 && scalarTails && in.A == 0 &&
               static_cast<size_t>(in.Imm) == function) {
      // Last: the loop's next pass, its arguments in place and the
      // registers above them left as they are (kScalarSelfTails).
      steps.push_back(step(PreparedOpcode::FloatRunSelfTail, index, 0, 0, 0));
      ++n;
      break;
    } else if (in.Op == Opcode::TAIL_CALL_DIRECT && n != 0 && at + n < prepared.size() &&
               prepared[at + n].Op == preparedOp(PreparedOpcode::TailHandOff) && in.Imm >= 0 && in.Imm <= 0xFFFF) {
      // Last: the prepared hand-off, its registers to clear as it has them.
      // Where the callee's run at its entry tests only what this run knows
      // of the arguments (and that the registers above them hold no object,
      // which the hand-off leaves so), the run goes on past those tests.
      const Instruction& handOff = prepared[at + n];
      auto knownAs = [&](uint8_t reg, PreparedOpcode test) {
        if (reg >= in.B) return test == PreparedOpcode::FloatRunTestScalar;
        const Written kind = written[reg] != Written::No ? written[reg]
                             : known.floats.test(reg)     ? Written::Float
                             : known.ints.test(reg)       ? Written::Int
                                                          : Written::No;
        if (kind == Written::No) {
          for (const Instruction& t : tests)
            if (floatRunField(&t, 2) == offset(reg)) return t.Op == preparedOp(test) || test == PreparedOpcode::FloatRunTestScalar;
          return test == PreparedOpcode::FloatRunTestScalar && known.scalars.test(reg);
        }
        if (test == PreparedOpcode::FloatRunTestScalar) return true;
        return (test == PreparedOpcode::FloatRunTestFloat && kind == Written::Float) ||
               (test == PreparedOpcode::FloatRunTestInt && kind == Written::Int);
      };
      uint16_t skip = 0;
      if (std::optional<std::vector<Instruction>> calleeTests = entryRunTests(m, static_cast<size_t>(in.Imm))) {
        bool all = true;
        for (const Instruction& t : *calleeTests) {
          const uint8_t first = static_cast<uint8_t>(floatRunField(&t, 2) / sizeof(value::Value));
          if (t.Op == preparedOp(PreparedOpcode::FloatRunTestFloats))
            all &= knownAs(first, PreparedOpcode::FloatRunTestFloat) &&
                   knownAs(static_cast<uint8_t>(floatRunField(&t, 4) / sizeof(value::Value)), PreparedOpcode::FloatRunTestFloat);
          else if (t.Op == preparedOp(PreparedOpcode::FloatRunTestFloat) ||
                   t.Op == preparedOp(PreparedOpcode::FloatRunTestInt) ||
                   t.Op == preparedOp(PreparedOpcode::FloatRunTestScalar))
            all &= knownAs(first, static_cast<PreparedOpcode>(static_cast<uint8_t>(t.Op)));
          else
            all = false;
        }
        if (all) skip = static_cast<uint16_t>(calleeTests->size());
      }
      steps.push_back(step(PreparedOpcode::FloatRunHandOff, index,
                           static_cast<uint16_t>(handOff.C | (handOff.A << 8)), skip, static_cast<uint16_t>(in.Imm)));
      ++n;
      break;
    } else if (in.Op == Opcode::LOAD_CONST && n != 0) {
      if (in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size()) break;
      const ConstantKind kind = m.Constants[in.Imm].Kind;
      if (kind != ConstantKind::Float && kind != ConstantKind::Int) break;
      scalarThere(in.A);
      written[in.A] = kind == ConstantKind::Float ? Written::Float : Written::Int;
      steps.push_back(withWord(step(PreparedOpcode::FloatRunLoad, index, offset(in.A), 0, 0),
                               static_cast<uint32_t>(in.Imm) * sizeof(value::Value)));
    } else if (std::optional<PreparedOpcode> kind = intArithmetic(in.Op)) {
      // Checked Int arithmetic, both operands tested before the
      // destination is written.
      if (!isInt(in.B) || !isInt(in.C)) break;
      scalarThere(in.A);
      written[in.A] = Written::Int;
      steps.push_back(step(*kind, index, offset(in.A), offset(in.B), offset(in.C)));
    } else if (in.Op == Opcode::INT_TO_FLOAT && n != 0) {
      if (!isInt(in.B)) break;
      scalarThere(in.A);
      written[in.A] = Written::Float;
      floats = true;
      steps.push_back(step(PreparedOpcode::FloatRunIntToFloat, index, offset(in.A), offset(in.B), 0));
    } else if (in.Op == Opcode::INT_BINARY_CONST && n != 0 && in.C <= 3) {
      // Add, subtract or multiply by an Int constant, checked, or divide
      // by one other than 0.
      if (in.Imm < 0 || static_cast<size_t>(in.Imm) >= m.Constants.size() ||
          m.Constants[in.Imm].Kind != ConstantKind::Int || static_cast<size_t>(in.Imm) * sizeof(value::Value) > 0xFFFF)
        break;
      if (in.C == 3 && m.Constants[in.Imm].Int == 0) break;
      if (!isInt(in.B)) break;
      scalarThere(in.A);
      written[in.A] = Written::Int;
      static constexpr PreparedOpcode kinds[] = {PreparedOpcode::FloatRunIntAddConst,
                                                 PreparedOpcode::FloatRunIntSubtractConst,
                                                 PreparedOpcode::FloatRunIntMultiplyConst,
                                                 PreparedOpcode::FloatRunIntDivideConst};
      const int64_t k = m.Constants[in.Imm].Int;
      if (in.C == 3 && k >= 2 && std::has_single_bit(static_cast<uint64_t>(k)))
        steps.push_back(step(PreparedOpcode::FloatRunIntHalvings, index, offset(in.A), offset(in.B),
                             static_cast<uint16_t>(std::countr_zero(static_cast<uint64_t>(k)))));
      else
        steps.push_back(step(kinds[in.C], index, offset(in.A), offset(in.B),
                             static_cast<uint16_t>(in.Imm * sizeof(value::Value))));
    } else if (in.Op == Opcode::RECORD_FIELD_GET && n != 0 && RecordFieldReadChecks(in.C) &&
               RecordFieldReadTag(in.C) == static_cast<uint8_t>(value::DynamicTag::Float)) {
      // A Float field of a record the run leaves alone: its shape and the
      // slot's value are tested at the start, and the read is a copy.
      if (in.A == in.B || written[in.B] != Written::No || in.Imm < 0 ||
          static_cast<size_t>(in.Imm) >= m.Constants.size() || m.Constants[in.Imm].Kind != ConstantKind::String)
        break;
      const uint8_t slot = RecordFieldReadSlot(in.C);
      const uint32_t name = static_cast<uint32_t>(in.Imm) * sizeof(value::Value);
      bool testedField = false;
      for (const Instruction& t : tests)
        testedField |= t.Op == preparedOp(PreparedOpcode::FloatRunTestField) && floatRunField(&t, 2) == offset(in.B) &&
                       t.A == slot && floatRunWord(&t) == name;
      if (!testedField)
        tests.push_back(withWord(step(PreparedOpcode::FloatRunTestField, slot, offset(in.B), 0, 0), name));
      scalarThere(in.A);
      written[in.A] = Written::Float;
      steps.push_back(step(PreparedOpcode::FloatRunField, index, offset(in.A), offset(in.B), slot));
    } else if (in.Op == Opcode::MOVE && n != 0) {
      // A scalar's copy.
      scalarThere(in.B);
      scalarThere(in.A);
      const Written from = written[in.B] != Written::No ? written[in.B]
                           : known.floats.test(in.B)     ? Written::Float
                           : known.ints.test(in.B)       ? Written::Int
                                                         : Written::Scalar;
      written[in.A] = from;
      steps.push_back(step(PreparedOpcode::FloatRunMove, index, offset(in.A), offset(in.B), 0));
    } else {
      break;
    }
    ++n;
  }
  // The tests and the ends cost about what two dispatches do; a run of
  // Int steps alone is left to the Int forms.
  if (n < 3 || !floats) return run;
  pairSteps(steps);
  Instruction header = step(PreparedOpcode::FloatRunEnd, 0, static_cast<uint16_t>(n - 1), 0, 0);
  header.Op = fn.Code[at].Op;
  run.plan.push_back(header);
  // Float tests two at a time.
  std::vector<Instruction> paired;
  for (size_t i = 0; i < tests.size(); ++i) {
    const bool isFloatTest = tests[i].Op == preparedOp(PreparedOpcode::FloatRunTestFloat);
    size_t j = i + 1;
    while (isFloatTest && j < tests.size() && tests[j].Op != tests[i].Op) ++j;
    if (!isFloatTest || j == tests.size()) {
      paired.push_back(tests[i]);
      continue;
    }
    Instruction pair = step(PreparedOpcode::FloatRunTestFloats, 0, floatRunField(&tests[i], 2),
                            floatRunField(&tests[j], 2), 0);
    paired.push_back(pair);
    tests.erase(tests.begin() + static_cast<std::ptrdiff_t>(j));
  }
  // The header's second field: how many tests the plan starts with.
  const uint16_t testCount = static_cast<uint16_t>(paired.size());
  std::memcpy(reinterpret_cast<unsigned char*>(&run.plan[0]) + 4, &testCount, sizeof testCount);
  run.plan.insert(run.plan.end(), paired.begin(), paired.end());
  run.plan.insert(run.plan.end(), steps.begin(), steps.end());
  run.end = run.plan.size();
  run.plan.push_back(step(PreparedOpcode::FloatRunEnd, 0, static_cast<uint16_t>(n - 1), 0, 0));
  // After the End step, a run that jumps keeps its target.
  if (jumps) run.plan.push_back(withWord(step(PreparedOpcode::FloatRunEnd, 0, 0, 0, 0),
                                         static_cast<uint32_t>(fn.Code[at + n - 1].Imm)));
  return run;
}

}  // namespace

std::vector<FloatRun> findFloatRuns(const Module& m, const Function& fn,
                                    const std::vector<std::optional<FloatRunKnown>>& known,
                                    const std::vector<bool>& skip, size_t function, bool scalarTails,
                                    const std::vector<Instruction>& prepared) {
  std::vector<FloatRun> runs;
  for (size_t i = 0; i < fn.Code.size(); ++i) {
    if (skip[i] || !known[i] || !startsRun(fn.Code[i].Op)) continue;
    FloatRun run = runFrom(m, fn, i, *known[i], function, scalarTails, prepared);
    if (run.plan.empty()) continue;
    const size_t length = floatRunField(&run.plan[0], 2) + 1;
    runs.push_back(std::move(run));
    i += length - 1;
  }
  return runs;
}

}  // namespace tavrine::bytecode::vm
