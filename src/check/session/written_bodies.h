// Where the function bodies of a module stand in its text when expansion
// rewrote nothing but what lies inside them. A standard macro used in a body
// (`cond`, `when`, ...) makes forms whose spans lie in the macro's module,
// so the expanded body no longer says which bytes of the module it came
// from; the written form still does. Such a module is read by the check
// memory as if it were written without macros: what other modules see of it
// is its text outside the bodies, and each body's outcome follows from its
// written text (the standard macros being the same in every check).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// By the offset where a `def` form starts, the byte range of its written
// body.
using WrittenBodies = std::map<int32_t, std::pair<int32_t, int32_t>>;

// The written bodies of a module whose `expanded` forms differ from the
// `written` ones only inside the bodies of `def` forms (the same forms in
// the same order, each with the same span, terms and, but for a `def`'s
// body, children); nothing when anything else differs.
std::optional<WrittenBodies> bodiesOnlyExpanded(const std::vector<const Form*>& written,
                                                const std::vector<const Form*>& expanded);

}  // namespace tavrine::check
