// Copies of runtime values. Values are immutable once made and shared by
// reference count, so a copy that nothing will write into is the value
// itself: storing a value into a record, a Dict, a task or a constant shares
// it, at no cost and with no walk however deep the value nests.
#include "check/eval/evaluator.h"

namespace tavrine::check {

value::Value cloneValue(const value::Value& v) { return v; }

}  // namespace tavrine::check
