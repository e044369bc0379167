// Register compaction: the straight-line and general strategies, the
// groups that windows form, and what function entry defines.
#include <gtest/gtest.h>

#include "compiler/optimiser/optimiser_fixtures.h"
#include "compiler/optimiser/pass_differential.h"

namespace tavrine::compiler::testing {
namespace {

bytecode::Function compacted(bytecode::Function f) {
  registerCompactionScratch scratch;
  compactFunctionRegisters(scratch, f);
  return f;
}

TEST(RegisterCompaction, EntryDefinesWhatIsReadBeforeAnyWrite) {
  // r1 is never written, so it holds nil; r0, the parameter, is never read
  // before the jump. Sharing r0's register would make IS_NIL see the
  // argument.
  bytecode::Function f = function({I(IS_NIL, 2, 1), I(JUMP_FALSE, 2, 0, 0, 3), I(LOAD_CONST, 3, 0, 0, 0),
                                   I(RETURN, 2)},
                                  4, 1);
  bytecode::Function out = compacted(f);
  uint8_t nilRegister = out.Code[0].B;
  EXPECT_NE(nilRegister, 0) << "the never-written register took the parameter's";
}

}  // namespace
}  // namespace tavrine::compiler::testing
