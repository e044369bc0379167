/*
 * Checks that RequiresEmbeddedSources looks at the intrinsics a module's code calls, and not at
 * strings that merely sit in its constants.
 */
#include <gtest/gtest.h>

#include "bytecode/module_fixtures.h"
#include "bytecode/module.h"

namespace tavrine::bytecode {
namespace {

TEST(Module, RequiresEmbeddedSourcesOnlyWhenAnIntrinsicNamesThem) {
  Module m = bytecode::testing::withCode({}, 4);
  m.Constants = {Constant::string("source.read"), Constant::string("math.abs")};
  EXPECT_FALSE(RequiresEmbeddedSources(m));
  m.Functions[0].Code.insert(m.Functions[0].Code.begin(), Instruction{Opcode::INTRINSIC, 0, 0, 1, 1});
  EXPECT_FALSE(RequiresEmbeddedSources(m));
  // Now the immediate selects constant 0, source.read, where 1 selected math.abs.
  m.Functions[0].Code[0].Imm = 0;
  EXPECT_TRUE(RequiresEmbeddedSources(m));
}

}  // namespace
}  // namespace tavrine::bytecode
