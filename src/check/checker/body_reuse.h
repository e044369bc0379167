// What the check of the function bodies can take over from an earlier
// check of the same project: the outcome of every body of a module whose
// own text, the texts of everything it imports (to the last module) and the
// program-wide declarations are unchanged. Such a body walks the same
// declarations the same way, so its outcome is the earlier one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// One body's outcome: its diagnostics (at most one), the checking steps its
// walk spent, whether the walk read a body of another module, and whether
// it read any body but its own.
struct BodyOutcome {
  std::vector<Diagnostic> diagnostics;
  int64_t steps = 0;
  bool readOtherBody = false;
  bool readAnyBody = false;
};

// The bodies of one module, by the function's qualified name. Kept, it
// lists only the bodies with something to say (a diagnostic, steps, a read
// of another module's body): the module's text, part of every key, fixes
// which functions it has, and the others found nothing.
struct ModuleBodies {
  std::map<std::string, BodyOutcome> functions;
};

struct BodyReuse {
  // Module path to the outcomes an earlier check found for it; a module
  // that is not here is walked.
  std::map<std::string, std::shared_ptr<const ModuleBodies>, std::less<>> earlier;
  // For the modules not in `earlier`: function name to the outcome an
  // earlier check found for that one body, whose own text and everything
  // else it read are unchanged; a function that is not here is walked.
  std::map<std::string, BodyOutcome, std::less<>> earlierFunctions;
  // Filled by the check: the outcomes of every module not in `earlier`,
  // walked or taken over.
  std::map<std::string, ModuleBodies, std::less<>> now;
  // The steps of the whole check, those of taken-over bodies included.
  int64_t steps = 0;
  // The names of the functions whose bodies this check walked.
  std::vector<std::string> walked;
};

}  // namespace tavrine::check
