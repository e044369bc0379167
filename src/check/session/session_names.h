// How the session names declarations: module path, "::" and local name.
#pragma once

#include <string>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;

inline std::string qualifiedName(std::string_view module, std::string_view local) {
  std::string out;
  out.reserve(module.size() + 2 + local.size());
  out.append(module);
  out.append("::");
  out.append(local);
  return out;
}

// A path term of exactly one part: how every declaration writes its name.
inline bool isSimpleNameTerm(const Term& term) { return term.kind == TermKind::Path && term.parts().size() == 1; }

}  // namespace tavrine::check
