// The module-path rule: relative, slash-separated, cleaned, ".tvn". The
// compiler refuses a backslash where editors' paths have it rewritten.
#include "compiler/compile.h"
#include "phase0/modules/module_path.h"

namespace tavrine::compiler {

std::optional<std::string> normalizeModulePath(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return std::nullopt;
  return phase0::checkedModulePath(path);
}

}  // namespace tavrine::compiler
