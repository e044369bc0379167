// Names of enclosing functions become captures: a register of this function
// that the closure's prologue loads, recorded so that the closure's creation
// copies the value in.
#include <string>
#include <vector>

#include "compiler/function_builder.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

namespace {

constexpr size_t kMaxCaptures = 255;

// Every name the form reads, in the order that lowering reaches them:
// each term before the children, a term's items before its expression and
// the expressions of its string parts. Iterative, since it walks whole
// view trees.
Expected<void> preloadForm(functionBuilder& b, const phase0::Form& form) {
  struct node {
    const phase0::Form* form;
    const phase0::Term* term;
  };
  std::vector<node> pending{{&form, nullptr}};
  std::vector<node> next;  // one node's own parts, pushed in reverse
  while (!pending.empty()) {
    const node n = pending.back();
    pending.pop_back();
    next.clear();
    if (n.form) {
      for (const auto& term : n.form->terms) next.push_back({nullptr, &term});
      for (const auto& child : n.form->children) next.push_back({&child, nullptr});
    } else {
      const phase0::Term& term = *n.term;
      if (term.kind == phase0::TermKind::Path) {
        // A dotted path reads its root binding too: a root first captured
        // while a chunk of a long literal is lowered would otherwise land in
        // a range of registers that the next chunk reuses.
        std::string root = term.BindingRootName();
        if (!b.bindings.contains(root)) {
          auto found = b.resolveLexical(root, term.span);
          if (!found) return std::unexpected(found.error());
        }
      }
      for (const auto& item : term.items) next.push_back({nullptr, &item});
      if (term.expr) next.push_back({term.expr.get(), nullptr});
      for (const auto& part : term.stringParts())
        if (part.expr) next.push_back({part.expr.get(), nullptr});
    }
    pending.insert(pending.end(), next.rbegin(), next.rend());
  }
  return {};
}

}  // namespace

// Walks out to the nearest builder that binds the name, then captures it
// into each builder on the way back in. Iterative: nested functions may be
// as deep as the view bound allows without costing C++ stack.
Expected<std::optional<Reg>> functionBuilder::resolveLexical(const std::string& name, const phase0::Span& span) {
  std::vector<functionBuilder*> capturing;
  functionBuilder* binder = this;
  auto it = binder->bindings.find(name);
  while (it == binder->bindings.end()) {
    if (!binder->outer || binder->unboundOutside.contains(name)) {
      for (functionBuilder* inner : capturing) inner->unboundOutside.insert(name);
      return std::optional<Reg>();
    }
    capturing.push_back(binder);
    binder = binder->outer;
    it = binder->bindings.find(name);
  }
  Reg source = it->second;
  for (auto b = capturing.rbegin(); b != capturing.rend(); ++b) {
    auto captured = (*b)->captureFromOuter(name, source, span);
    if (!captured) return std::unexpected(captured.error());
    source = *captured;
  }
  return std::optional<Reg>(source);
}

bool functionBuilder::seesLexical(const std::string& name) const {
  for (const functionBuilder* binder = this; binder; binder = binder->outer) {
    if (binder->bindings.contains(name)) return true;
    if (binder->unboundOutside.contains(name)) return false;
  }
  return false;
}

Expected<Reg> functionBuilder::captureFromOuter(const std::string& name, Reg source, const phase0::Span& span) {
  if (captureRegisters.size() >= kMaxCaptures) return fail(span, "function captures more than 255 values");
  auto d = allocateRegister(span);
  if (!d) return std::unexpected(d.error());
  rememberBinding(name, *d);
  setKind(*d, outer->kindOf(source));
  rememberRegisterType(*d, outer->typeOf(source));
  if (const std::string& templ = outer->templateOf(source); !templ.empty())
    rememberRegisterTemplate(*d, shiftTypeTemplateOutward(templ));
  rememberRegisterRecord(*d, outer->recordOf(source));
  rememberRegisterVariant(*d, outer->variantOf(source));
  if (const auto* sig = outer->registerCallables.find(source)) setRegisterCallable(*d, *sig);
  if (const auto* task = outer->registerTasks.find(source)) setRegisterTask(*d, *task);
  captureSources.push_back(source);
  captureRegisters.push_back(*d);
  captureSpans.push_back(span);
  return *d;
}

Expected<void> functionBuilder::preloadBranchCaptures(std::span<const phase0::Form> forms) {
  if (!outer) return {};
  for (const auto& form : forms)
    if (auto done = preloadForm(*this, form); !done) return done;
  return {};
}

}  // namespace tavrine::compiler
