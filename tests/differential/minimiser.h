// Shrinks a diverging program while it still diverges the same way: drops
// lines with their blocks (and a dropped result's use in main), replaces a
// call by one of its arguments, drops vector elements, and shrinks number
// and string literals. Each candidate is kept only when the engines still
// disagree with the same kind and the same first differing engine.
#pragma once

#include <string>

#include "differential/differential_runner.h"

namespace tavrine::differential {

struct Minimised {
  std::string program;
  Comparison comparison;
  int attempts = 0;  // programs run while shrinking
};

// `maxAttempts` and `maxSeconds` bound the work (an edit can make a loop
// that only the evaluator's own bound ends, seconds later); the best
// program so far is returned.
Minimised minimise(const std::string& program, const Comparison& divergence, int maxAttempts = 3000,
                   double maxSeconds = 20);

}  // namespace tavrine::differential
