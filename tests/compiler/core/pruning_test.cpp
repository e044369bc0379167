// Pruning: unreachable functions and unused constants go, equal constants
// merge, and every index an instruction carries follows.
#include <gtest/gtest.h>

#include "bytecode/validate.h"
#include "compiler/assembly/pruning.h"

namespace tavrine::compiler {
namespace {

using bytecode::Constant;
using bytecode::Function;
using bytecode::Instruction;
using bytecode::Module;
using bytecode::Opcode;

// Takes plain ints so that the tests can write literals without casts. The three operands are
// narrowed to 8 bits, so values above 255 would wrap. What imm refers to depends on the opcode: a
// constant, a function, or a packed pair.
Instruction ins(Opcode op, int a = 0, int b = 0, int c = 0, int32_t imm = 0) {
  return Instruction{op, static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c), imm};
}

// Parameters and registers come last because most functions here need no parameters and manage
// with four registers, which covers operands 0 to 3.
Function fn(std::string name, std::vector<Instruction> code, uint16_t parameters = 0, uint16_t registers = 4) {
  Function f;
  f.Name = std::move(name);
  f.Parameters = parameters;
  f.Registers = registers;
  f.Code = std::move(code);
  return f;
}

// Puts a space after each name, the last included, so the expected strings end in a space.
std::string names(const Module& m) {
  std::string out;
  for (const auto& f : m.Functions) out += f.Name + " ";
  return out;
}

// The functions dead and deadToo call each other, so having a caller is not enough to be kept; the
// path must start at the entry. With both gone, live moves from 3 to 1 and the entry's call must
// follow. Constant 0 was never loaded, so the value 2 moves from index 1 to 0, and the load in
// live changes with it.
TEST(Pruning, UnreachableFunctionsGoAndCallsFollow) {
  Module m;
  m.Constants = {Constant::integer(1), Constant::integer(2)};
  m.Functions = {
      fn("$entry", {ins(Opcode::CALL_DIRECT, 0, 0, 0, 3), ins(Opcode::RETURN)}),
      fn("dead", {ins(Opcode::CALL_DIRECT, 0, 0, 0, 2), ins(Opcode::RETURN)}),
      fn("deadToo", {ins(Opcode::CALL_DIRECT, 0, 0, 0, 1), ins(Opcode::RETURN)}),
      fn("live", {ins(Opcode::LOAD_CONST, 0, 0, 0, 1), ins(Opcode::RETURN)}),
  };
  // The input is validated before pruning and the result after it, so a failure at the end can be
  // put down to pruning.
  ASSERT_TRUE(bytecode::Validate(m));
  auto pruned = pruneUnreachableFunctions(m);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(names(*pruned), "$entry live ");
  EXPECT_EQ(pruned->Functions[0].Code[0].Imm, 1);
  ASSERT_EQ(pruned->Constants.size(), 1u);
  EXPECT_EQ(pruned->Constants[0].Int, 2);
  EXPECT_EQ(pruned->Functions[1].Code[0].Imm, 0);
  EXPECT_TRUE(bytecode::Validate(*pruned));
}

// No instruction refers to these functions, since each body only returns. They survive through the
// application record alone. Removing gone at index 1 lowers each later index by one, so Init goes
// from 2 to 1 and Main from 5 to 4.
TEST(Pruning, ApplicationRootsAreKeptAndRenumbered) {
  Module m;
  m.Functions = {fn("$entry", {ins(Opcode::RETURN)}), fn("gone", {ins(Opcode::RETURN)}),
                 fn("init", {ins(Opcode::RETURN)}), fn("update", {ins(Opcode::RETURN)}, 2),
                 fn("view", {ins(Opcode::RETURN)}, 1), fn("main", {ins(Opcode::RETURN)})};
  bytecode::Application app;
  app.Name = "a";
  app.Surface = "cli";
  app.Init = 2;
  app.Update = 3;
  app.View = 4;
  app.Main = 5;
  m.Application = app;
  auto pruned = pruneUnreachableFunctions(m);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(names(*pruned), "$entry init update view main ");
  EXPECT_EQ(pruned->Application->Init, 1u);
  EXPECT_EQ(pruned->Application->Update, 2u);
  EXPECT_EQ(pruned->Application->View, 3u);
  EXPECT_EQ(pruned->Application->Main, std::optional<uint32_t>(4));
  // Start was never set and must stay unset, not turn into a function index during renumbering.
  EXPECT_FALSE(pruned->Application->Start);
  EXPECT_EQ(pruned->Application->Name, "a");
}

TEST(Pruning, ProtocolDescriptorsKeepTheirImplementations) {
  // A descriptor is the method name followed by pairs of type name and function index, separated
  // by NUL bytes. The explicit length 9 is needed because the string would otherwise end at the
  // first NUL. The literal is split before each digit, since "\07" would be read as one octal
  // escape.
  std::string descriptor = std::string("m\0A\0" "7\0B\0" "9", 9);
  EXPECT_EQ(protocolDescriptorTargets(descriptor), (std::vector<uint32_t>{7, 9}));
  // The table is indexed by old function number and holds the new one, so it needs ten entries for
  // the index 9 to be inside it.
  std::vector<uint32_t> renumbered(10, 0);
  renumbered[7] = 3;
  renumbered[9] = 4;
  EXPECT_EQ(remapProtocolDescriptor(descriptor, renumbered), std::string("m\0A\0" "3\0B\0" "4", 9));
  // An index that is not a number is passed over, and the pairs after it are still read.
  EXPECT_EQ(protocolDescriptorTargets(std::string("m\0A\0x\0B\0" "2", 9)), (std::vector<uint32_t>{2}));

  // The implementations have no direct caller: the entry's PROTOCOL_CALL names constant 0, and the
  // descriptor there names functions 3 and 4. After dead and dead2 go, these become 1 and 2, and
  // the text inside the constant has to be rewritten to match.
  Module m;
  m.Constants = {Constant::string(std::string("show\0A\0" "3\0B\0" "4", 12)), Constant::string("unused")};
  m.Functions = {fn("$entry", {ins(Opcode::PROTOCOL_CALL, 0, 1, 1, 0), ins(Opcode::RETURN)}, 0, 4),
                 fn("dead", {ins(Opcode::RETURN)}), fn("dead2", {ins(Opcode::RETURN)}),
                 fn("implA", {ins(Opcode::RETURN)}, 1), fn("implB", {ins(Opcode::RETURN)}, 1)};
  ASSERT_TRUE(bytecode::Validate(m)) << bytecode::Validate(m).error().message;
  auto pruned = pruneUnreachableFunctions(m);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(names(*pruned), "$entry implA implB ");
  ASSERT_EQ(pruned->Constants.size(), 1u);
  EXPECT_EQ(pruned->Constants[0].String, std::string("show\0A\0" "1\0B\0" "2", 12));
}

TEST(Pruning, BadReferencesAreReported) {
  Module m;
  m.Functions = {fn("$entry", {ins(Opcode::LOAD_FUNCTION, 0, 0, 0, 5)})};
  EXPECT_EQ(pruneUnreachableFunctions(m).error().message, "compiled function reference 5 is out of range");
  // A negative index has a message of its own, distinct from one past the end.
  m.Functions[0].Code[0].Imm = -2;
  EXPECT_EQ(pruneUnreachableFunctions(m).error().message, "compiled function reference -2 is invalid");
  // The module has no constants, so any descriptor index is out of range.
  m.Functions[0].Code[0] = ins(Opcode::PROTOCOL_CALL, 0, 0, 1, 3);
  EXPECT_EQ(pruneUnreachableFunctions(m).error().message, "compiled protocol descriptor 3 is out of range");
  m.Entry = 4;
  // The faulty protocol call from above is still in place, yet the entry is what gets reported, so
  // the entry index is checked before the code is walked.
  EXPECT_EQ(pruneUnreachableFunctions(m).error().message, "compiled function reference 4 is out of range");
}

TEST(Pruning, ConstantsMergeByIdentityAndSuperinstructionsFollow) {
  Module m;
  // Values appear twice on purpose: "a" at 0 and 5, nil at 3 and 4, 7 at 6 and 7, true at 9 and
  // 10. The zeros compare equal as floating-point numbers, so merging by == would lose the sign of
  // -0.0.
  m.Constants = {Constant::string("a"),    Constant::floating(0.0), Constant::floating(-0.0), Constant::nil(),
                 Constant::nil(),          Constant::string("a"),   Constant::integer(7),     Constant::integer(7),
                 Constant::integer(3),     Constant::boolean(true), Constant::boolean(true)};
  // The order of the instructions fixes the new indices. The first load names constant 5, so "a"
  // becomes 0, and the later load of constant 0 finds it there. The value 7 is reached through
  // index 7 and then through 6, and both must end at 4.
  Function f = fn("$entry", {
                                ins(Opcode::LOAD_CONST, 0, 0, 0, 5),
                                ins(Opcode::LOAD_CONST, 0, 0, 0, 1),
                                ins(Opcode::LOAD_CONST, 0, 0, 0, 2),
                                ins(Opcode::LOAD_CONST, 0, 0, 0, 3),
                                ins(Opcode::LOAD_CONST, 0, 0, 0, 4),
                                ins(Opcode::LOAD_CONST, 0, 0, 0, 0),
                                ins(Opcode::INT_BINARY_CONST, 1, 1, 0, 7),
                                ins(Opcode::INT_MULTIPLY_REMAINDER_CONST, 1, 1, 1, 8),
                                ins(Opcode::INT_REMAINDER_PREDICATE_CONST, 1, 1, 0, 6),
                                ins(Opcode::INT_ADD_REMAINDER_CONST, 1, 1, 1, 8),
                                ins(Opcode::LOAD_CONST, 0, 0, 0, 10),
                                ins(Opcode::INT_RETURN, 1, 2, 0, -1),
                                ins(Opcode::INT_RETURN, 1, 2, 0, 7),
                            });
  // The immediate packs constant index 8 together with the operand 2. Only the constant part may
  // change, from 8 to 5, so the value has to be unpacked, remapped and packed again.
  Function self3 = fn("loop", {ins(Opcode::INT_ADD_REMAINDER_TAIL_SELF_3, 0, 1, 2,
                                   bytecode::PackIntAddRemainderTailSelf3(8, 2))},
                      3, 4);
  m.Functions = {f, self3};
  // Added to the copy inside the module, at position 13. Its immediate 1 is also a valid constant
  // index, so treating it as one would change it.
  m.Functions[0].Code.push_back(ins(Opcode::TAIL_CALL_DIRECT_3, 0, 1, 2, 1));
  auto pruned = pruneUnreachableConstants(m);
  // a, 0.0, -0.0, nil, 7, 3, true: each used value once, in first-use order.
  ASSERT_EQ(pruned.Constants.size(), 7u);
  EXPECT_EQ(pruned.Constants[0].String, "a");
  EXPECT_EQ(pruned.Constants[4].Int, 7);
  EXPECT_EQ(pruned.Constants[5].Int, 3);
  const auto& code = pruned.Functions[0].Code;
  EXPECT_EQ(code[0].Imm, 0);  // the second "a"
  EXPECT_EQ(code[1].Imm, 1);
  EXPECT_EQ(code[2].Imm, 2);  // -0.0 stays apart
  EXPECT_EQ(code[3].Imm, 3);
  EXPECT_EQ(code[4].Imm, 3);  // every nil is one
  EXPECT_EQ(code[6].Imm, 4);
  EXPECT_EQ(code[7].Imm, 5);
  EXPECT_EQ(code[8].Imm, 4);
  EXPECT_EQ(code[9].Imm, 5);
  EXPECT_EQ(code[10].Imm, 6);
  EXPECT_EQ(code[11].Imm, -1);  // a register marker names no constant
  EXPECT_EQ(code[12].Imm, 4);
  EXPECT_EQ(code[13].Imm, 1);   // a function index, not a constant
  int32_t packed = pruned.Functions[1].Code[0].Imm;
  EXPECT_EQ(bytecode::IntAddRemainderTailSelf3Constant(packed), 5u);
  EXPECT_EQ(bytecode::IntAddRemainderTailSelf3Second(packed), 2);
}

// Three ways of naming a function besides a direct call: making a closure, the three-argument tail
// call and loading a global. Function 5 is reached only through the closure's body, so the walk
// must go on into functions it finds. Indices 3, 4 and 5 become 1, 2 and 3.
TEST(Pruning, TailCallThreeAndClosuresNameFunctions) {
  Module m;
  m.Functions = {fn("$entry", {ins(Opcode::MAKE_CLOSURE, 0, 0, 0, 3), ins(Opcode::TAIL_CALL_DIRECT_3, 0, 1, 2, 4)}),
                 fn("gone", {ins(Opcode::RETURN)}), fn("gone2", {ins(Opcode::RETURN)}),
                 fn("closure", {ins(Opcode::LOAD_GLOBAL, 0, 0, 0, 5), ins(Opcode::RETURN)}),
                 fn("three", {ins(Opcode::RETURN)}, 3), fn("global", {ins(Opcode::RETURN)})};
  auto pruned = pruneUnreachableFunctions(m);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(names(*pruned), "$entry closure three global ");
  EXPECT_EQ(pruned->Functions[0].Code[0].Imm, 1);
  EXPECT_EQ(pruned->Functions[0].Code[1].Imm, 2);
  EXPECT_EQ(pruned->Functions[1].Code[0].Imm, 3);
}

// With no function to remove, the call keeps its index 1, but constants are still processed: the
// two "x" entries become one at index 0 and the unused 9 is dropped.
TEST(Pruning, EverythingReachableKeepsIndicesButStillMergesConstants) {
  Module m;
  m.Constants = {Constant::string("x"), Constant::string("x"), Constant::integer(9)};
  m.Functions = {fn("$entry", {ins(Opcode::LOAD_CONST, 0, 0, 0, 1), ins(Opcode::CALL_DIRECT, 0, 0, 0, 1)}),
                 fn("f", {ins(Opcode::LOAD_CONST, 0, 0, 0, 0), ins(Opcode::RETURN)})};
  auto pruned = pruneUnreachableFunctions(m);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(pruned->Functions[0].Code[1].Imm, 1);
  ASSERT_EQ(pruned->Constants.size(), 1u);
  EXPECT_EQ(pruned->Functions[0].Code[0].Imm, 0);
  EXPECT_EQ(pruned->Functions[1].Code[0].Imm, 0);
  // A module without functions prunes successfully, where a missing entry might have been reported
  // as out of range.
  Module empty;
  EXPECT_TRUE(pruneUnreachableFunctions(empty));
}

}  // namespace
}  // namespace tavrine::compiler
