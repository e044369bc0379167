// The final pruning of code no path reaches and of self-moves.
#include <gtest/gtest.h>

#include "compiler/optimiser/optimiser_fixtures.h"

namespace tavrine::compiler::testing {
namespace {

bytecode::Function pruned(bytecode::Function f) {
  functionPruneScratch scratch;
  pruneFunctionCodeWithScratch(scratch, f);
  return f;
}

TEST(CodePruning, UnreachableCodeAndSelfMovesGo) {
  bytecode::Function f = function({I(JUMP_FALSE, 0, 0, 0, 3), I(RETURN, 0), I(LOAD_CONST, 1), I(MOVE, 2, 2),
                                   I(JUMP_FALSE, 0, 0, 0, 3), I(RETURN, 2)});
  bytecode::Function out = pruned(f);
  // The jumps to the removed self-move land where it would have gone on.
  EXPECT_EQ(out.Code, (std::vector<Instruction>{I(JUMP_FALSE, 0, 0, 0, 2), I(RETURN, 0), I(JUMP_FALSE, 0, 0, 0, 2),
                                                I(RETURN, 2)}));
  EXPECT_EQ(out.Locations.size(), 4u);
  EXPECT_EQ(out.Locations[2].Line, 5u);
}

TEST(CodePruning, FunctionsLeftAsTheyAre) {
  const std::vector<bytecode::Function> kept = {
      // The code after the RETURN is a jump's target.
      function({I(JUMP_FALSE, 0, 0, 0, 2), I(RETURN, 0), I(RETURN, 1)}),
      // Nothing would be left.
      function({I(MOVE, 0, 0)}),
      // A jump to a self-move in the last place would have nowhere to land.
      function({I(JUMP_FALSE, 0, 0, 0, 2), I(RETURN, 0), I(MOVE, 1, 1)}),
      // Both ways out of a conditional jump are live.
      function({I(JUMP_FALSE, 0, 0, 0, 3), I(LOAD_CONST, 1), I(RETURN, 1), I(RETURN, 0)}),
      function({}),
  };
  for (const bytecode::Function& f : kept) EXPECT_EQ(pruned(f), f);
}

TEST(CodePruning, LocationsStayAbsent) {
  bytecode::Function f = function({I(RETURN, 0), I(LOAD_CONST, 1)}, 8, 0, false);
  bytecode::Function out = pruned(f);
  EXPECT_EQ(out.Code, std::vector<Instruction>{I(RETURN, 0)});
  EXPECT_TRUE(out.Locations.empty());
}

}  // namespace
}  // namespace tavrine::compiler::testing
