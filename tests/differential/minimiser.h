// Shrinks a diverging program while it still diverges the same way (the
// engines, or in the fault mode the roads): drops
// lines with their blocks (and a dropped result's use in main), replaces a
// call by one of its arguments, drops vector elements, and shrinks number
// and string literals. Each candidate is kept only when the engines still
// disagree with the same kind and the same first differing engine.
#pragma once

#include <functional>
#include <string>

#include "differential/differential_runner.h"
#include "differential/road_runner.h"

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

// The roads' disagreement kept while shrinking: the same kind, the same
// roads apart and the same verdict and first message of each road (its
// place aside, which moves as lines go).
struct MinimisedRoads {
  std::string program;
  RoadComparison comparison;
  int attempts = 0;
};
MinimisedRoads minimiseRoads(const std::string& program, const RoadComparison& divergence, bool faulty,
                             int maxAttempts = 1500, double maxSeconds = 20);
// What minimiseRoads keeps equal: also the long mode's "first of its kind".
std::string roadSignature(const RoadComparison& c);

// The shrinking itself: the smallest program reached while `keeps` holds.
struct Shrunk {
  std::string program;
  int attempts = 0;
};
Shrunk shrink(const std::string& program, const std::function<bool(const std::string&)>& keeps, int maxAttempts,
              double maxSeconds);

}  // namespace tavrine::differential
