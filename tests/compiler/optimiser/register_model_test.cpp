// What each instruction reads and writes, its windows, the rewrite through
// a register map, and the register groups.
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "compiler/optimiser/optimiser_fixtures.h"
#include "compiler/optimiser/register_model.h"

namespace tavrine::compiler::testing {
namespace {

// Checks the register model against hand-written expectations, against the rewrite, and against a
// second way of computing the same answer. Register sets become ascending vectors of int first, so
// that they compare element by element and a failure prints numbers rather than characters. The
// table test fixes the answers for chosen instructions. The two sweeps run through the whole
// opcode range with fixed seeds, so a failure repeats on the next run. The last tests pin down
// operands that must not move, the joining of register groups, and the order and removal of set
// members.
std::vector<int> members(const registerSet& s) {
  std::vector<int> out;
  s.each([&out](uint8_t r) { out.push_back(r); });
  return out;
}

// A default window stands for "none expected"; its base and length are then not compared.
struct useCase {
  const char* name;
  Instruction in;
  std::vector<int> reads;
  std::vector<int> writes;
  registerWindow window;
};

TEST(RegisterModel, ReadsWritesAndWindows) {
  // Some operands hide registers inside Imm. The self tail call's 7 + 9 * 1048576 names register 9
  // above bit 20 and keeps 7 below it, and the terminal drawing packs registers 10 and 11 above
  // its low byte. Counts can be in pairs: one dict entry reads two registers, 4 and 5. A call with
  // one argument reads register 7 but reports no window, while three arguments give a window of
  // length 3 at 7.
  const useCase cases[] = {
      {"self move", I(MOVE, 5, 5), {5}, {5}, {}},
      {"call without arguments", I(CALL, 1, 2, 7, 0), {2}, {1}, {}},
      {"call with one argument", I(CALL, 1, 2, 7, 1), {2, 7}, {1}, {}},
      {"call with three", I(CALL, 1, 2, 7, 3), {2, 7, 8, 9}, {1}, {7, 3, true}},
      {"dict of one entry", I(MAKE_DICT, 0, 4, 0, 1), {4, 5}, {0}, {4, 2, true}},
      {"empty dict", I(MAKE_DICT, 0, 4, 0, 0), {}, {0}, {}},
      {"record of one field", I(MAKE_RECORD, 0, 2, 1, 9), {2, 3}, {0}, {2, 2, true}},
      {"variant without payload", I(MAKE_VARIANT, 0, 3, 0, 1), {}, {0}, {}},
      {"variant with payload", I(MAKE_VARIANT, 0, 3, 1, 1), {3}, {0}, {}},
      {"integer return of a register", I(INT_RETURN, 2, 3, 0, -1), {2, 3}, {}, {}},
      {"integer return of a constant", I(INT_RETURN, 2, 3, 0, 0), {2}, {}, {}},
      {"self tail call", I(INT_ADD_REMAINDER_TAIL_SELF_3, 1, 2, 3, 7 + 9 * 1048576), {1, 2, 3, 9}, {}, {}},
      {"terminal drawing", I(MAKE_TERMINAL_DRAW, 0, 1, 2, 10 * 65536 + 11 * 256 + 1), {1, 2, 10, 11}, {0}, {}},
      {"dict assoc", I(DICT_ASSOC, 0, 1, 2, 3), {1, 2, 3}, {0}, {}},
      {"tail call", I(TAIL_CALL, 4, 5, 0, 2), {4, 5, 6}, {}, {5, 2, true}},
      {"direct tail call", I(TAIL_CALL_DIRECT, 6, 3, 0, 1), {6, 7, 8}, {}, {6, 3, true}},
      {"three-argument tail call", I(TAIL_CALL_DIRECT_3, 9, 1, 9, 1), {1, 9}, {}, {}},
      {"compare and jump", I(INT_COMPARE_JUMP_FALSE, 1, 2, 6, 5), {1, 2}, {}, {}},
      {"closure", I(MAKE_CLOSURE, 0, 3, 2, 1), {3, 4}, {0}, {3, 2, true}},
      {"jump", I(JUMP, 0, 0, 0, 3), {}, {}, {}},
      {"constant", I(LOAD_CONST, 4, 9, 9, 2), {}, {4}, {}},
      {"window up to the last register", I(MAKE_VECTOR, 0, 254, 0, 2), {254, 255}, {0}, {254, 2, true}},
      {"negative count", I(CONCAT_STRING, 0, 1, 0, -3), {}, {0}, {}},
      {"record extended in place", I(RECORD_EXTEND, 7, 2, 1, 7), {2, 3, 7}, {7}, {2, 2, true}},
      {"field read by name", I(RECORD_FIELD_GET, 1, 2, 0x1F, 3), {2}, {1}, {}},
      {"field update by name", I(RECORD_FIELD_WITH, 1, 2, 3, 4), {2, 3}, {1}, {}},
      {"not an opcode", Instruction{static_cast<Opcode>(116), 1, 2, 3, 4}, {}, {}, {}},
  };
  for (const useCase& c : cases) {
    registerUse use = instructionRegisters(c.in);
    EXPECT_EQ(members(use.reads), c.reads) << c.name;
    EXPECT_EQ(members(use.writes), c.writes) << c.name;
    registerWindow w = instructionWindow(c.in);
    EXPECT_EQ(w.present, c.window.present) << c.name;
    if (c.window.present) {
      EXPECT_EQ(w.base, c.window.base) << c.name;
      EXPECT_EQ(w.length, c.window.length) << c.name;
    }
  }
}

// Moving every register up by one offset must move exactly the registers
// the model names, for every opcode: the rewrite and the model agree.
TEST(RegisterModel, RewriteMovesWhatTheModelNames) {
  std::mt19937 rng(5);
  std::array<uint8_t, 256> shift{};
  // Registers below 200 move by one common offset, so neighbours stay neighbours and a window
  // survives: 7, 8, 9 become 47, 48, 49. The upper registers stay put because adding 40 from 216
  // on would wrap round in a byte.
  for (int r = 0; r < 256; ++r) shift[size_t(r)] = static_cast<uint8_t>(r < 200 ? r + 40 : r);
  for (int op = 0; op < bytecode::kOpcodeCount; ++op) {
    for (int trial = 0; trial < 20; ++trial) {
      Instruction in{static_cast<Opcode>(op), uint8_t(rng() % 60), uint8_t(rng() % 60), uint8_t(rng() % 4),
                     int32_t(rng() % 4)};
      // A plain Imm below 4 would name register 0 for both packed operands, so two real ones are
      // put in bits 16 and 8.
      if (op == int(MAKE_TERMINAL_DRAW)) in.Imm = int32_t((rng() % 60) << 16 | (rng() % 60) << 8 | 1);
      if (op == int(INT_ADD_REMAINDER_TAIL_SELF_3)) in.Imm = int32_t(3 + (rng() % 60) * 1048576);
      // Only Imm -1 makes B a register here, so odd trials test the register form and even ones
      // the constant form.
      if (op == int(INT_RETURN) && trial % 2) in.Imm = -1;
      if (op == int(MAKE_VARIANT)) in.C = uint8_t(trial % 2);
      registerUse before = instructionRegisters(in);
      // The model is asked again about the rewritten instruction. A register operand the rewrite
      // missed would still show its old number, and a count moved by mistake would change the set.
      registerUse after = instructionRegisters(rewriteInstructionRegisters(in, shift));
      registerSet movedReads, movedWrites;
      before.reads.each([&](uint8_t r) { movedReads.add(shift[r]); });
      before.writes.each([&](uint8_t r) { movedWrites.add(shift[r]); });
      EXPECT_EQ(members(after.reads), members(movedReads)) << bytecode::String(in.Op);
      EXPECT_EQ(members(after.writes), members(movedWrites)) << bytecode::String(in.Op);
    }
  }
}

// The masks that answer most rows must say what the rows' roles say, for
// every opcode and operands of every kind.
TEST(RegisterModel, MasksAgreeWithTheRoles) {
  std::mt19937 rng(11);
  int plainRows = 0;
  for (int op = 0; op < bytecode::kOpcodeCount; ++op) {
    plainRows += operands::kShapes[size_t(op)].plain ? 1 : 0;
    for (int trial = 0; trial < 40; ++trial) {
      // A and B range over the whole byte, so windows may start close to register 255. Imm runs
      // from -2 to 5, which takes in negative counts and the -1 that marks a register return.
      Instruction in{static_cast<Opcode>(op), uint8_t(rng()), uint8_t(rng()), uint8_t(rng() % 4),
                     int32_t(rng() % 8) - 2};
      // Operands naming one register more than once, and out of order.
      if (trial % 4 == 1) in.B = in.C = in.A;
      if (trial % 4 == 2) std::tie(in.A, in.B, in.C) = std::tuple(uint8_t(9), uint8_t(3), uint8_t(9));
      registerUse fast = instructionRegisters(in);
      registerUse roles = instructionRegistersFromRoles(in);
      EXPECT_EQ(members(fast.reads), members(roles.reads)) << bytecode::String(in.Op);
      EXPECT_EQ(members(fast.writes), members(roles.writes)) << bytecode::String(in.Op);
      // The visitors give each register once, ascending, as the sets do.
      std::vector<int> reads, writes;
      // Collected into plain vectors, not sets, so that a register visited twice or out of order
      // makes the comparison fail.
      eachRegisterRead(in, [&reads](uint8_t r) { reads.push_back(r); });
      eachRegisterWritten(in, [&writes](uint8_t r) { writes.push_back(r); });
      EXPECT_EQ(reads, members(roles.reads)) << bytecode::String(in.Op);
      EXPECT_EQ(writes, members(roles.writes)) << bytecode::String(in.Op);
    }
  }
  // The road this exists for is the common one.
  EXPECT_GT(plainRows, bytecode::kOpcodeCount / 2);
}

TEST(RegisterModel, RewriteKeepsWhatIsNoRegister) {
  std::array<uint8_t, 256> map{};
  // No register maps to itself under 255 - r, so a field rewritten by mistake cannot come out
  // unchanged: a count of 4 would turn into 251.
  for (int r = 0; r < 256; ++r) map[size_t(r)] = static_cast<uint8_t>(255 - r);
  // The constant index, the operation, the count and the drawing kind stay.
  EXPECT_EQ(rewriteInstructionRegisters(I(INT_BINARY_CONST, 1, 2, 4, 7), map), I(INT_BINARY_CONST, 254, 253, 4, 7));
  EXPECT_EQ(rewriteInstructionRegisters(I(CALL_DIRECT, 1, 2, 3, 9), map), I(CALL_DIRECT, 254, 253, 3, 9));
  // C is 0, so there is no payload and B stays 2. The return below keeps its B as well, since its
  // Imm is not -1.
  EXPECT_EQ(rewriteInstructionRegisters(I(MAKE_VARIANT, 1, 2, 0, 5), map), I(MAKE_VARIANT, 254, 2, 0, 5));
  EXPECT_EQ(rewriteInstructionRegisters(I(INT_RETURN, 1, 2, 4, 6), map), I(INT_RETURN, 254, 2, 4, 6));
  // Only the packed registers move, 10 to 245 and 11 to 244; the low byte 2 stays.
  EXPECT_EQ(rewriteInstructionRegisters(I(MAKE_TERMINAL_DRAW, 1, 2, 3, 10 << 16 | 11 << 8 | 2), map),
            I(MAKE_TERMINAL_DRAW, 254, 253, 252, 245 << 16 | 244 << 8 | 2));
  EXPECT_EQ(rewriteInstructionRegisters(I(INT_ADD_REMAINDER_TAIL_SELF_3, 1, 2, 3, 7 + 9 * 1048576), map),
            I(INT_ADD_REMAINDER_TAIL_SELF_3, 254, 253, 252, 7 + 246 * 1048576));
  EXPECT_EQ(rewriteInstructionRegisters(I(JUMP_FALSE, 1, 0, 0, 12), map), I(JUMP_FALSE, 254, 0, 0, 12));
}

TEST(RegisterModel, GroupsKeepTheFirstRootAndCompressPaths) {
  registerGroups g = newRegisterGroups();
  // The first argument's root wins: 4 goes under 3, then 3 under 2.
  g.join(3, 4);
  g.join(2, 3);
  EXPECT_EQ(g.find(4), 2);
  // Read after find, this shows that 4 now points straight at 2 and no longer through 3.
  EXPECT_EQ(g.parent[4], 2);
  EXPECT_EQ(g.find(5), 5);
}

TEST(RegisterModel, SetsIterateInAscendingOrder) {
  registerSet s;
  // Added out of order, with both ends of the range and the neighbours 63 and 64 on either side of
  // a multiple of 64.
  for (int r : {200, 3, 64, 63, 255, 0}) s.add(static_cast<uint8_t>(r));
  EXPECT_EQ(members(s), (std::vector<int>{0, 3, 63, 64, 200, 255}));
  registerSet t;
  t.add(64);
  EXPECT_TRUE(s.intersects(t));
  s.removeAll(t);
  EXPECT_FALSE(s.intersects(t));
  EXPECT_EQ(s.size(), 5);
}

}  // namespace
}  // namespace tavrine::compiler::testing
