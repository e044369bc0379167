// The forms that are read as calls. Many forms hold lines that begin with a
// name and are no call of it: the arms of a `match` (a case and its
// pattern), the methods of an `implement`, the fields and cases of a
// declaration, the clauses of an `app`, the `case` and `otherwise` lines of
// a `cond`, the rules of a macro and the templates of a `syntax` quotation.
// Reading any of them as a call finds "surplus arguments" in valid code, and
// a fix that removes them deletes the program's own lines.
#include "language/name_model.h"

namespace tavrine::language {

namespace {

// Deeper forms are left unwalked rather than risk the stack.
constexpr int kMaxCallWalkDepth = 512;

using CallVisit = std::function<void(const Form&)>;

void walkCallForm(const Form& form, const CallVisit& visit, int depth, bool topLevel);

void walkCallTerm(const Term& term, const CallVisit& visit, int depth) {
  if (depth > kMaxCallWalkDepth) return;
  for (const Term& item : term.items) walkCallTerm(item, visit, depth + 1);
  if (term.expr) walkCallForm(*term.expr, visit, depth + 1, false);
  for (const auto& part : term.stringParts())
    if (part.expr) walkCallForm(*part.expr, visit, depth + 1, false);
}

void walkTermsFrom(const Form& form, size_t first, const CallVisit& visit, int depth) {
  for (size_t i = first; i < form.terms.size(); ++i) walkCallTerm(form.terms[i], visit, depth + 1);
}

void walkChildren(const Form& form, const CallVisit& visit, int depth) {
  for (const Form& child : form.children) walkCallForm(child, visit, depth + 1, false);
}

// A line of a declaration or configuration block: its own head names
// something without calling it; forms inside its terms are still code, and
// its children are lines of the same kind.
void walkClause(const Form& clause, const CallVisit& visit, int depth) {
  if (depth > kMaxCallWalkDepth) return;
  walkTermsFrom(clause, 1, visit, depth);
  for (const Form& child : clause.children) walkClause(child, visit, depth + 1);
}

// A line whose terms bind or name (a pattern, a method's parameters) and
// whose children are the code they are seen by.
void walkBindingClause(const Form& clause, const CallVisit& visit, int depth) {
  if (depth > kMaxCallWalkDepth) return;
  walkChildren(clause, visit, depth);
}

void walkCallForm(const Form& form, const CallVisit& visit, int depth, bool topLevel) {
  if (depth > kMaxCallWalkDepth) return;
  const std::string_view head = form.Head();
  const bool namedHead = !form.terms.empty() && form.terms[0].kind == TermKind::Path;
  if (namedHead) {
    if (head == "macro") return;  // rules and templates: syntax, not code
    if (head == "syntax" && !topLevel) return;  // a quotation's templates
    if (head == "match") {
      walkTermsFrom(form, 1, visit, depth);
      for (const Form& arm : form.children) walkBindingClause(arm, visit, depth + 1);
      return;
    }
    if (head == "implement" || head == "protocol") {
      for (const Form& method : form.children) walkBindingClause(method, visit, depth + 1);
      return;
    }
    if (head == "record" || head == "variant" || head == "app") {
      for (const Form& line : form.children) walkClause(line, visit, depth + 1);
      return;
    }
    if (head == "cond") {
      visit(form);
      for (const Form& clause : form.children) {
        const std::string_view word = clause.Head();
        if (word == "case" || word == "otherwise") {
          walkTermsFrom(clause, 1, visit, depth + 1);
          walkChildren(clause, visit, depth + 1);
        } else {
          walkCallForm(clause, visit, depth + 1, false);
        }
      }
      return;
    }
  }
  visit(form);
  walkTermsFrom(form, 0, visit, depth);
  walkChildren(form, visit, depth);
}

}  // namespace

void walkCallForms(const Module* module, const std::function<void(const Form&)>& visit) {
  if (!module) return;
  for (const Form& form : module->forms) walkCallForm(form, visit, 0, true);
}

void walkCallFormsIn(const Form& form, const std::function<void(const Form&)>& visit) {
  walkCallForm(form, visit, 0, false);
}

}  // namespace tavrine::language
