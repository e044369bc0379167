// The value readers of the self-hosted compiler's answers.
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "compiler/bootstrap_result.h"
#include "value/kind_names.h"
#include "value/plain.h"

namespace tavrine::compiler {

namespace {

// The largest integer that every Float below it represents exactly.
constexpr double kExactFloatLimit = 9007199254740991.0;

}  // namespace

Result<int64_t> bootstrapInt(const value::Value& v, std::string_view context) {
  if (v.isInt()) return v.asInt();
  if (v.isFloat()) {
    double x = v.asFloat();
    // 2.0 gives 2 and 2.5 fails the truncation test. 1e300 is whole but beyond the limit, which
    // also keeps the cast within the range of int64_t.
    if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) <= kExactFloatLimit) return static_cast<int64_t>(x);
    return fail(fmt::format("{} is not an exact integer", context));
  }
  return fail(fmt::format("{} has type {}, want Int", context, value::kindName(v)));
}

Result<uint64_t> bootstrapUint(const value::Value& v, int width, std::string_view context) {
  auto n = bootstrapInt(v, context);
  // `n` is tested before it is read. Shifting a 64-bit one by 64 is undefined, so that width skips
  // the comparison. For width 16, 65535 passes and 65536 fails.
  bool fits = n && *n >= 0 && (width >= 64 || static_cast<uint64_t>(*n) < (uint64_t{1} << width));
  if (!fits) return fail(fmt::format("{} is not an unsigned {}-bit integer", context, width));
  return static_cast<uint64_t>(*n);
}

Result<std::span<const value::Value>> bootstrapVector(const value::Value& v, std::string_view context) {
  // The span refers to the list's own storage; no element is copied.
  if (const value::List* list = value::asList(v)) return std::span<const value::Value>(list->items);
  return fail(fmt::format("{} has type {}, want Vector", context, value::kindName(v)));
}

}  // namespace tavrine::compiler
