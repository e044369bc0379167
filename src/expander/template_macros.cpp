/*
 * Matches a macro invocation to its definition's parameters and rewrites the template with the
 * matched arguments. bindMacroArguments yields pointers into the invocation, not copies;
 * substituteForms then walks the template through the mutually recursive members of Substitution,
 * cloning an argument at each occurrence so that one argument can be used many times. Inserted
 * clones are not walked again, so an argument that happens to contain a parameter's name stays as
 * written. The first diagnostic ends the walk and leaves the template forms partly moved from.
 */
#include "expander/template_macros.h"

#include <fmt/format.h>

#include "phase0/syntax/syntax_clone.h"
#include "support/stack_reserve.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

constexpr std::string_view kBlockAsValue = "a block macro argument cannot be used as a value";
constexpr std::string_view kBlockInGroup = "a block macro argument cannot expand inside parentheses";
constexpr std::string_view kBlockInString = "a block macro argument cannot expand inside interpolation";

using Outcome = std::expected<void, Diagnostic>;

// Holds references only, so the bindings and the invocation span must outlive the walk.
class Substitution {
 public:
  Substitution(const ArgumentBindings& bindings, const Span& invocation)
      : bindings_(bindings), invocation_(invocation) {}

  // The forms of `in`, substituted, in order; a parameter line may splice
  // several forms or none.
  template <typename In, typename Out>
  Outcome list(In& in, Out& out) {
    for (Form& form : in) {
      // This test must come before form(), which would reach the same name as a plain term and
      // refuse a block argument there.
      if (const macroArgument* arg = wholeParameter(form)) {
        if (arg->block()) {
          for (const Form& f : arg->forms) out.push_back(cloneForm(f));
        } else {
          Form line;
          line.terms.push_back(cloneTerm(*arg->term));
          line.span = invocation_;
          out.push_back(std::move(line));
        }
        continue;
      }
      if (auto r = this->form(form); !r) return r;
      out.push_back(std::move(form));
    }
    return {};
  }

  Outcome form(Form& f) {
    return WithStackReserve([&]() -> Outcome {
      f.span = invocation_;
      for (Term& t : f.terms)
        if (auto r = term(t); !r) return r;
      if (f.children.empty()) return {};
      // Without a parameter line among the children their number cannot change, so they are
      // rewritten in place; otherwise the list is rebuilt, since one line may become several.
      bool splices = false;
      for (const Form& child : f.children) splices = splices || wholeParameter(child);
      if (!splices) {
        for (Form& child : f.children)
          if (auto r = form(child); !r) return r;
        return {};
      }
      CompactList<Form> children;
      if (auto r = list(f.children, children); !r) return r;
      f.children = std::move(children);
      return {};
    });
  }

 private:
  const macroArgument* parameter(const Term& t) const {
    if (t.kind != TermKind::Path || t.parts().size() != 1) return nullptr;
    return boundArgument(bindings_, t.text);
  }

  const macroArgument* wholeParameter(const Form& f) const {
    // A parameter with children below it is no whole line: it goes through term(), where a block
    // argument is refused.
    if (f.terms.size() != 1 || !f.children.empty()) return nullptr;
    return parameter(f.terms[0]);
  }

  // One form in, exactly one form out, else `message` at `at`.
  Outcome nested(FormBox& box, std::string_view message, const Span& at) {
    // Going through list() lets a parameter that stands alone bring in a block: a block of one
    // form fits, while one of three makes out.size() 3 and gives `message`. On failure the box
    // stays moved from.
    std::vector<Form> one;
    one.push_back(std::move(*box));
    std::vector<Form> out;
    if (auto r = list(one, out); !r) return r;
    if (out.size() != 1) return std::unexpected(expanderDiagnostic(std::string(message), at));
    *box = std::move(out.front());
    return {};
  }

  Outcome term(Term& t) {
    if (const macroArgument* arg = parameter(t)) {
      if (arg->block()) return std::unexpected(expanderDiagnostic(std::string(kBlockAsValue), t.span));
      t = cloneTerm(*arg->term);
      return {};
    }
    if (t.kind == TermKind::Group && t.expr)
      if (auto r = nested(t.expr, kBlockInGroup, t.span); !r) return r;
    for (Term& item : t.items)
      if (auto r = term(item); !r) return r;
    if (t.hasDetails())
      for (StringPart& part : t.details().stringParts)
        if (part.expr)
          if (auto r = nested(part.expr, kBlockInString, part.span); !r) return r;
    return {};
  }

  const ArgumentBindings& bindings_;
  const Span& invocation_;
};

}  // namespace

// Linear search in which the first match wins; the pointer is good only while the bindings stay
// unchanged.
const macroArgument* boundArgument(const ArgumentBindings& bindings, std::string_view name) {
  for (const auto& [param, arg] : bindings)
    if (param == name) return &arg;
  return nullptr;
}

Diagnostic macroArityDiagnostic(const Form& invocation, const macroDefinition& definition) {
  // Named as the invocation writes it (`pair`, `infix.expression`), never
  // by the declaring module's qualified name that an expansion gives the
  // invocations it writes.
  std::string_view name = invocation.terms.empty() ? std::string_view("") : invocation.Head();
  // The last `::` decides: in `a::b::pair` it is found at 4, so 6 characters go and `pair` is
  // left.
  if (const size_t qualified = name.rfind("::"); qualified != std::string_view::npos) name.remove_prefix(qualified + 2);
  const size_t p = definition.params.size();
  Diagnostic d = expanderDiagnostic(fmt::format("macro {} expects {} argument{}", name, p, p == 1 ? "" : "s"),
                                    invocation.span);
  d.secondary.push_back(definition.span);
  return d;
}

std::expected<ArgumentBindings, Diagnostic> bindMacroArguments(const Form& invocation,
                                                               const macroDefinition& definition) {
  const size_t p = definition.params.size();
  const size_t n = invocation.terms.empty() ? 0 : invocation.terms.size() - 1;
  const size_t c = invocation.children.size();
  // Must precede the subtraction below: the sizes are unsigned, and p - n would wrap.
  if (n > p) return std::unexpected(macroArityDiagnostic(invocation, definition));
  ArgumentBindings bindings;
  bindings.reserve(p);
  for (size_t i = 0; i < n; ++i) bindings.emplace_back(definition.params[i], macroArgument{&invocation.terms[i + 1], {}});
  const size_t r = p - n;
  const Form* block = invocation.children.data();
  if (r == 0 && c == 0) return bindings;
  // With 3 parameters and 1 inline term r is 2, so the block needs exactly 2 forms; with 2 inline
  // terms r is 1 and the last parameter takes the block whatever its length. Requiring c >= 1
  // means a bound block is never empty.
  if (r == 1 && c >= 1) {
    bindings.emplace_back(definition.params[n], macroArgument{nullptr, std::span<const Form>(block, c)});
    return bindings;
  }
  if (r >= 2 && c == r) {
    for (size_t j = 0; j < r; ++j)
      bindings.emplace_back(definition.params[n + j], macroArgument{nullptr, std::span<const Form>(block + j, 1)});
    return bindings;
  }
  return std::unexpected(macroArityDiagnostic(invocation, definition));
}

std::expected<void, Diagnostic> substituteForms(std::vector<Form>& forms, const ArgumentBindings& bindings,
                                                const Span& invocation) {
  Substitution substitution(bindings, invocation);
  std::vector<Form> out;
  out.reserve(forms.size());
  if (auto r = substitution.list(forms, out); !r) return r;
  forms = std::move(out);
  return {};
}

}  // namespace tavrine::expander
