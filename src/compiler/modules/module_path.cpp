// The module-path rule, shared with the checking session; the compiler
// takes no backslash in a path at all.
#include "compiler/compile.h"
#include "phase0/modules/module_path.h"

namespace tavrine::compiler {

std::optional<std::string> normalizeModulePath(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return std::nullopt;
  return phase0::cleanModulePath(path);
}

}  // namespace tavrine::compiler
