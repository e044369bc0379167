#include "phase0/syntax/binding_patterns.h"

#include <vector>

namespace tavrine::phase0 {

bool isBindingPattern(const Term& term) {
  // The usual pattern, one name, is answered without the stack below.
  if (term.kind == TermKind::Path || term.kind == TermKind::Annotation) return term.parts().size() < 2;
  // Vectors nest as deep as the reader allows: an explicit stack keeps a
  // built tree of any depth off the native stack.
  std::vector<const Term*> pending{&term};
  while (!pending.empty()) {
    const Term* t = pending.back();
    pending.pop_back();
    switch (t->kind) {
      case TermKind::Path:
      case TermKind::Annotation:
        if (t->parts().size() >= 2) return false;
        break;
      case TermKind::Vector:
        for (const Term& item : t->items) pending.push_back(&item);
        break;
      default:
        return false;
    }
  }
  return true;
}

bool isFlatLet(const Form* form) {
  if (!form || form->terms.size() < 2) return false;
  const Term& head = form->terms[0];
  if (head.kind != TermKind::Path || head.text != "let") return false;
  if (!isBindingPattern(form->terms[1])) return false;
  return (form->terms.size() == 3 && form->children.empty()) ||
         (form->terms.size() == 2 && form->children.size() == 1);
}

}  // namespace tavrine::phase0
