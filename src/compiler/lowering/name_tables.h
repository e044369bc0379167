// The lowering's fixed vocabulary beyond the special forms: builtins that
// can be used as function values, the portable host tasks a call can start,
// and the tags that lower as view elements. Built once, then only read.
#pragma once

#include <optional>
#include <string_view>

namespace tavrine::compiler {

std::optional<int> builtinArity(std::string_view name);
std::optional<int> hostTaskArity(std::string_view name);
bool isCompilerViewTag(std::string_view name);

}  // namespace tavrine::compiler
