// Random programs through every combination of passes that matters: each
// pass alone, each left out, all and none must agree in value, error and
// host tasks.
#include <gtest/gtest.h>

#include "compiler/optimiser/pass_differential.h"
#include "compiler/optimiser/random_functions.h"

namespace tavrine::compiler::testing {
namespace {

typedModule typedProgram(generatedProgram p) { return {std::move(p.module), std::move(p.kinds)}; }

struct shapeCase {
  const char* name;
  generatorOptions options;
  int programs;
};

TEST(PassDifferential, RandomProgramsAgreeWithEveryPassSet) {
  const shapeCase shapes[] = {
      {"straight-line", {2, 24, false, 170}, 60},
      {"single-assignment straight-line", {2, 24, false, 170, false, false}, 60},
      {"branching", {3, 20, true, 170}, 120},
      {"crowded registers", {2, 40, true, 60}, 30},
  };
  int errors = 0, values = 0, optimisedCheaper = 0;
  for (const shapeCase& shape : shapes) {
    for (int seed = 0; seed < shape.programs; ++seed) {
      programGenerator generator(uint64_t(seed) * 7919 + 17, shape.options);
      typedModule program = typedProgram(generator.generate());
      std::string label = std::string(shape.name) + " seed " + std::to_string(seed);
      differentialResult r = expectPassesAgree(program, label);
      if (::testing::Test::HasFailure()) return;
      (r.reference.text.starts_with("!") ? errors : values) += 1;
      optimisedCheaper += r.optimised.count < r.reference.count ? 1 : 0;
    }
  }
  // The mix must hold both finished runs and failed ones, and the passes
  // must have had something to do.
  EXPECT_GT(values, 50);
  EXPECT_GT(errors, 10);
  EXPECT_GT(optimisedCheaper, 100);
}

}  // namespace
}  // namespace tavrine::compiler::testing
