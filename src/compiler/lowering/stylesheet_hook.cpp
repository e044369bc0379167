#include "compiler/lowering/stylesheet_hook.h"

namespace tavrine::compiler {

// The stylesheet sugar is not in this build yet: a `styles` block is refused
// where it stands.
std::optional<std::expected<phase0::Form, StyleBlockProblem>> expandStylesheetForm(const phase0::Form& form) {
  if (form.Head() != "styles") return std::nullopt;
  return std::unexpected(StyleBlockProblem{"styles blocks are not supported in this build", form.span});
}

}  // namespace tavrine::compiler
