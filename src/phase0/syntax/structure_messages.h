// The messages of a body's structure that more than one road gives, so
// that the reader, the checker, the evaluator and the compiler say the same.
#pragma once

#include <string>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

// Of an `if` without a condition and two branches: a newcomer's usual cause
// is a `let` line inside a branch.
inline constexpr std::string_view kIfShapeMessage =
    "if expects a condition and two branches, each one form (put lets before the if, or in a function)";

inline constexpr std::string_view kMissingResultMessage =
    "function body must end with a result expression after its bindings";

// Of a body whose last form is `let`. A `let` with its value on its line
// and lines below it was most often meant to be followed by the result at
// its own indentation: the message names the indentation.
inline std::string missingResultMessage(const Form& let) {
  std::string message(kMissingResultMessage);
  if (let.terms.size() >= 3 && !let.children.empty())
    message += " (the line below this let is indented deeper than the let, so it belongs to the let: "
               "write the result at the let's indentation)";
  return message;
}

}  // namespace tavrine::phase0
