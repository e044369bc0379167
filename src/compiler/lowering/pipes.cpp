// `pipe`: each step is an ordinary form called with the previous value as
// its first argument, passed through a hidden binding.
#include "compiler/function_builder.h"
#include "compiler/program_compiler.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::compiler {

namespace {

using phase0::Form;
using phase0::Term;

std::string hiddenStepName(int nextRegister, size_t step) {
  std::string name(1, '\0');
  name += "pipe-" + std::to_string(nextRegister) + "-" + std::to_string(step);
  return name;
}

// The step with a term for the previous value right after its head.
Form rewrittenStep(const Form& step, const std::string& hidden) {
  Form out;
  out.span = step.span;
  out.terms.reserve(step.terms.size() + 1);
  out.terms.push_back(phase0::cloneTerm(step.terms[0]));
  Term previous;
  previous.kind = phase0::TermKind::Path;
  previous.text = hidden;
  previous.clearPartList();
  previous.span = step.span;
  out.terms.push_back(std::move(previous));
  for (size_t i = 1; i < step.terms.size(); ++i) out.terms.push_back(phase0::cloneTerm(step.terms[i]));
  out.children.reserve(step.children.size());
  for (const auto& child : step.children) out.children.push_back(phase0::cloneForm(child));
  return out;
}

}  // namespace

// Each step reads only the value before it: when registers are reused, a
// step's value moves down to where the pipe started and everything above
// goes back, so a pipe of any length needs the registers of its largest
// step.
Expected<Reg> functionBuilder::compilePipe(const Form& form, bool tail) {
  const int mark = nextRegister;
  std::span<const Form> steps;
  Expected<Reg> previous = [&]() -> Expected<Reg> {
    if (form.terms.size() == 2) {
      steps = std::span<const Form>(form.children);
      return compileTermTail(form.terms[1], false);
    }
    if (form.terms.size() == 1 && form.children.size() >= 2) {
      steps = std::span<const Form>(form.children).subspan(1);
      return compileFormTail(form.children[0], false);
    }
    return fail(form.span, "pipe requires one initial value and at least one step");
  }();
  if (!previous) return previous;
  if (steps.empty()) return fail(form.span, "pipe requires at least one step");

  for (size_t i = 0; i < steps.size(); ++i) {
    const Form& step = steps[i];
    if (step.terms.empty() || step.terms[0].kind != phase0::TermKind::Path)
      return fail(step.span, "pipe steps must be function calls");
    const std::string hidden = hiddenStepName(nextRegister, i);
    std::optional<Reg> shadowed;
    if (auto it = bindings.find(hidden); it != bindings.end()) shadowed = it->second;
    rememberBinding(hidden, *previous);
    Form rewritten = rewrittenStep(step, hidden);
    previous = compileFormTail(rewritten, tail && i + 1 == steps.size());
    if (shadowed) bindings[hidden] = *shadowed;
    else bindings.erase(hidden);
    if (!previous) return previous;
    if (i + 1 < steps.size()) previous = settleTemporary(mark, *previous, step.span);
  }
  return previous;
}

}  // namespace tavrine::compiler
