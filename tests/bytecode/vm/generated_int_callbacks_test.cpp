// Random straight-line integer callbacks over random inputs, small or near
// the ends of the Int range: whenever a frameless kernel takes the operation, it
// must agree with the callbacks run in frames to the message and count.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "bytecode/vm/kernel_harness.h"
#include "value/plain.h"

namespace tavrine::bytecode::testing {
namespace {

using enum Opcode;

constexpr int64_t kCallbackMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Constant 0 is the initial value of REDUCE; the String is there for
// LOAD_CONST to load a value of the wrong kind.
std::vector<Constant> pool() {
  return {K(0), K(1), K(-1), K(2), K(7), K(-3), K(kCallbackMax), K(kMin), K(3037000499), K(0), KS("s")};
}
constexpr int32_t kPoolSize = 11;
constexpr int32_t kLastInt = 9;

const Opcode kOpcodes[] = {LOAD_CONST,     MOVE,          ADD_INT,          SUBTRACT_INT,
                           MULTIPLY_INT,   DIVIDE_INT,    REMAINDER_INT,    EQUAL_INT,
                           LESS_INT,       LESS_EQUAL_INT, INT_BINARY_CONST, INT_MULTIPLY_REMAINDER_CONST,
                           INT_REMAINDER_PREDICATE_CONST,  INT_ADD_REMAINDER_CONST};

// Instructions whose overflow a raw map can rule out over small inputs.
const Opcode kProvable[] = {LOAD_CONST, MOVE, ADD_INT, SUBTRACT_INT, MULTIPLY_INT, INT_BINARY_CONST};
constexpr int32_t kLastSmall = 5;  // constants 1 to 5 are small

Fn randomCallback(std::mt19937_64& rng, uint16_t parameters, bool provable = false) {
  const uint16_t registers = 4;
  auto reg = [&] { return static_cast<uint8_t>(rng() % registers); };
  // Mostly registers already written, so that the scratch rule holds and a
  // kernel takes the callback; now and then any register.
  std::vector<uint8_t> written;
  for (uint8_t p = 0; p < parameters; ++p) written.push_back(p);
  auto source = [&] { return rng() % 8 == 0 ? reg() : written[rng() % written.size()]; };
  std::vector<Instruction> code;
  for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) {
    Opcode op = provable ? kProvable[rng() % std::size(kProvable)] : kOpcodes[rng() % std::size(kOpcodes)];
    Instruction in{op, reg(), source(), source(), static_cast<int32_t>(1 + rng() % (provable ? kLastSmall : kLastInt))};
    if (op == INT_BINARY_CONST) in.C = static_cast<uint8_t>(rng() % (provable ? 3 : 9));
    if (op == INT_REMAINDER_PREDICATE_CONST) in.C = static_cast<uint8_t>(rng() % 2);
    if (op == LOAD_CONST && !provable) in.Imm = static_cast<int32_t>(1 + rng() % (kPoolSize - 1));
    code.push_back(in);
    written.push_back(in.A);
  }
  uint8_t operation = static_cast<uint8_t>(rng() % (provable ? 5 : 11));
  int32_t imm = operation >= 9 || rng() % 2 ? static_cast<int32_t>(1 + rng() % kLastInt) : -1;
  code.push_back(I(INT_RETURN, source(), source(), operation, imm));
  return Fn{std::move(code), registers, parameters};
}

// Near the ends of the range half the time, where the checked paths run;
// small otherwise, where the overflow proofs hold and the unchecked run.
int64_t edgeValue(std::mt19937_64& rng) {
  if (rng() % 2) return static_cast<int64_t>(rng() % 201) - 100;
  static const int64_t edges[] = {0, 1, -1, 2, 3, -7, 3037000499, -3037000500, kCallbackMax, kMin, kCallbackMax / 3};
  int64_t e = edges[rng() % std::size(edges)];
  int64_t out;
  return __builtin_add_overflow(e, static_cast<int64_t>(rng() % 3) - 1, &out) ? e : out;
}

TEST(GeneratedIntCallbacks, KernelsAgreeWithFrames) {
  std::mt19937_64 rng(6021);
  const Opcode operations[] = {MAP, FILTER, REDUCE};
  int compared = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    Opcode op = operations[rng() % 3];
    KernelProgram p;
    p.constants = pool();
    p.functions = {singleCollectionEntry(op, 0), randomCallback(rng, op == REDUCE ? 2 : 1)};
    bool withString = rng() % 10 == 0;
    for (int i = 0, n = 1 + static_cast<int>(rng() % 5); i < n; ++i) p.elements.push_back(value::Value::integer(edgeValue(rng)));
    if (withString) p.elements.insert(p.elements.begin() + rng() % p.elements.size(), value::makeString("x"));
    p.form = withString || rng() % 3 == 0 ? InputForm::Generic : InputForm::Int;
    p.maxInstructions = rng() % 2 ? 1'000'000 : 3 + rng() % 20;
    KernelRun run = runBothWays(p, true);
    if (!run.valid || run.kernel.text == "declined") continue;
    ++compared;
    std::string label = "trial " + std::to_string(trial);
    EXPECT_EQ(run.kernel.text, run.plain.text) << label;
    EXPECT_EQ(run.kernel.count, run.plain.count) << label;
  }
  // Enough of the generated callbacks must reach a kernel to mean anything.
  EXPECT_GT(compared, 1000);
}

// Raw maps over small inputs, where the interval proof mostly holds and the
// instructions run without overflow tests.
TEST(GeneratedIntCallbacks, ProvenRawMapsAgreeWithFrames) {
  std::mt19937_64 rng(1512);
  int compared = 0;
  for (int trial = 0; trial < 1500; ++trial) {
    KernelProgram p;
    p.constants = pool();
    p.functions = {singleCollectionEntry(MAP), randomCallback(rng, 1, true)};
    for (int i = 0, n = 1 + static_cast<int>(rng() % 6); i < n; ++i)
      p.elements.push_back(value::Value::integer(static_cast<int64_t>(rng() % 2001) - 1000));
    p.maxInstructions = rng() % 2 ? 1'000'000 : 3 + rng() % 20;
    KernelRun run = runBothWays(p, true);
    if (!run.valid || run.kernel.text == "declined") continue;
    ++compared;
    EXPECT_EQ(run.kernel.text, run.plain.text) << "trial " << trial;
    EXPECT_EQ(run.kernel.count, run.plain.count) << "trial " << trial;
  }
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace tavrine::bytecode::testing
