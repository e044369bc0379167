/*
 * Rewrites terms with operators between them into prefix forms, so that `a + b * c` becomes `+ a
 * (* b c)`. Two walks share one precedence parser: the implicit one converts where an operator
 * stands in a fixed position, the explicit one wherever a form contains an operator. Both convert
 * nested forms before the form around them, so operands are finished when the parser takes them.
 * Terms are moved, not copied, and a form whose conversion failed may be partly emptied and must
 * not be used further.
 */
#include "phase0/expander/infix.h"

#include "phase0/expander/macro_definition.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/stack_reserve.h"

namespace tavrine::phase0 {

namespace {

using Converted = std::expected<void, Diagnostic>;
using Parsed = std::expected<Form, Diagnostic>;

constexpr std::string_view kSeparated = "infix operands must be separated by an operator; wrap prefix calls in parentheses";
constexpr std::string_view kMissing = "infix expression is missing an operand";
constexpr std::string_view kWithBlock = "an infix expression cannot also have an indented argument block";
constexpr std::string_view kOneExpression = "infix.expression requires exactly one expression";

std::unexpected<Diagnostic> fail(std::string message, const Span& at) {
  return std::unexpected(expanderDiagnostic(std::move(message), at));
}

Span spanForTerms(std::span<const Term> terms) {
  if (terms.empty()) return Span{};
  return Span{terms.front().span.start, terms.back().span.end};
}

// The term that stands for `form` as an operand: its one term, or a group.
Term infixExpressionTerm(Form&& form) {
  // A lone term stays bare, so operands do not gain needless groups.
  if (form.terms.size() == 1 && form.children.empty()) return std::move(form.terms[0]);
  Term group;
  group.kind = TermKind::Group;
  // Read before the next line moves the form away.
  group.span = form.span;
  group.expr = makeForm(std::move(form));
  return group;
}

class infixTermParser {
 public:
  explicit infixTermParser(CompactList<Term>& terms) : terms_(terms) {}

  // Precedence climbing: takes an operand, then absorbs operators that bind at least as tightly as
  // `minimum`. For `a + b * c`, parse(1) takes `a` and `+` (5), parse(6) takes `b` and `*` (6),
  // and parse(7) takes `c`. The minimum rises with each nested call and no operator exceeds 6, so
  // the recursion is at most seven deep.
  Parsed parse(int minimum) {
    // Reached for an empty list or after a trailing operator, as in `a +`; there is no term left
    // to point at, hence the empty span.
    if (next_ >= terms_.size()) return fail(std::string(kMissing), Span{});
    // Catches an operator where an operand belongs: `a + * b` is reported before `*`.
    if (infixOperator(terms_[next_]))
      return fail(std::string(kMissing) + " before " + terms_[next_].text, terms_[next_].span);
    Form left;
    left.span = terms_[next_].span;
    left.terms.push_back(std::move(terms_[next_++]));
    while (next_ < terms_.size() && infixOperator(terms_[next_])) {
      const int p = infixOperatorPrecedence(terms_[next_].text);
      // The operator is not consumed, so a caller with a lower minimum can take it.
      if (p < minimum) break;
      Term op = std::move(terms_[next_++]);
      // One more than `p` makes equal operators group to the left: `a - b - c` becomes `- (- a b)
      // c`.
      auto right = parse(p + 1);
      if (!right) return right;
      Form combined;
      combined.span = Span{left.span.start, right->span.end};
      combined.terms.push_back(std::move(op));
      combined.terms.push_back(infixExpressionTerm(std::move(left)));
      combined.terms.push_back(infixExpressionTerm(std::move(*right)));
      left = std::move(combined);
    }
    return left;
  }

  bool done() const { return next_ >= terms_.size(); }
  const Term& leftover() const { return terms_[next_]; }

 private:
  CompactList<Term>& terms_;
  size_t next_ = 0;
};

// One prefix form with `span` from the whole term list.
Parsed parsePreparedInfixTerms(CompactList<Term>& terms, const Span& span) {
  infixTermParser parser(terms);
  auto parsed = parser.parse(1);
  if (!parsed) return parsed;
  // At minimum 1 every operator is accepted, so what remains starts with an operand directly after
  // another, such as `c` in `a + b c`.
  if (!parser.done()) return fail(std::string(kSeparated), parser.leftover().span);
  parsed->span = span;
  return parsed;
}

bool anyOperator(const CompactList<Term>& terms) {
  for (const Term& t : terms)
    if (infixOperator(t)) return true;
  return false;
}

// The nested positions of a term, converted by `convertForm`.
template <typename ConvertForm>
Converted convertTerm(Term& t, ConvertForm& convertForm) {
  return WithStackReserve([&]() -> Converted {
    // Covers the three places where forms hide in a term: a group's expression, a vector's items
    // and the expressions in a string. The first failure ends the walk.
    if (t.expr)
      if (auto r = convertForm(*t.expr); !r) return r;
    for (Term& item : t.items)
      if (auto r = convertTerm(item, convertForm); !r) return r;
    if (t.hasDetails())
      for (StringPart& part : t.details().stringParts)
        if (part.expr)
          if (auto r = convertForm(*part.expr); !r) return r;
    return {};
  });
}

Converted implicitForm(Form& f);
Converted explicitForm(Form& f);

struct implicitStep {
  Converted operator()(Form& f) const { return implicitForm(f); }
};
struct explicitStep {
  Converted operator()(Form& f) const { return explicitForm(f); }
};

Converted implicitForm(Form& f) {
  return WithStackReserve([&]() -> Converted {
    const std::string_view head = f.Head();
    // Such a form is left alone together with everything nested in it.
    if (head == "infix" || head == "infix.infix" || head == "infix.expression") return {};
    implicitStep step;
    for (Term& t : f.terms)
      if (auto r = convertTerm(t, step); !r) return r;
    for (Form& child : f.children)
      if (auto r = implicitForm(child); !r) return r;
    // An operator as second term makes the whole form an expression. The prefix form `+ a b` has
    // an operand there and passes unchanged.
    if (f.terms.size() >= 2 && infixOperator(f.terms[1])) {
      if (!f.children.empty()) return fail(std::string(kWithBlock), f.span);
      auto parsed = parsePreparedInfixTerms(f.terms, f.span);
      if (!parsed) return std::unexpected(parsed.error());
      f = std::move(*parsed);
      return {};
    }
    // `k` is the index where the expression starts, after the keyword and, for `let` and `const`,
    // the name. `if a < b` has k = 1 and becomes `if (< a b)`; `let x a + b` has k = 2 and becomes
    // `let x (+ a b)`. A block is allowed here because it belongs to the keyword.
    size_t k = 0;
    if (head == "if" || head == "elif" || head == "when") k = 1;
    else if (head == "let" || head == "const") k = 2;
    if (k == 0 || f.terms.size() < k + 2 || !infixOperator(f.terms[k + 1])) return {};
    CompactList<Term> expression;
    for (size_t i = k; i < f.terms.size(); ++i) expression.push_back(std::move(f.terms[i]));
    const Span span = spanForTerms(std::span<const Term>(expression.data(), expression.size()));
    auto parsed = parsePreparedInfixTerms(expression, span);
    if (!parsed) return std::unexpected(parsed.error());
    while (f.terms.size() > k) f.terms.pop_back();
    // The emptied terms from `k` on have been popped, so the result takes their place as a single
    // term.
    f.terms.push_back(infixExpressionTerm(std::move(*parsed)));
    return {};
  });
}

Converted explicitForm(Form& f) {
  return WithStackReserve([&]() -> Converted {
    explicitStep step;
    for (Term& t : f.terms)
      if (auto r = convertTerm(t, step); !r) return r;
    for (Form& child : f.children)
      if (auto r = explicitForm(child); !r) return r;
    // An operator in any position counts here. `f a + b` fails because `f` and `a` have no
    // operator between them, whereas the implicit walk leaves it alone; `+ a b` fails for want of
    // an operand before `+`.
    if (!anyOperator(f.terms)) return {};
    if (!f.children.empty()) return fail(std::string(kWithBlock), f.span);
    auto parsed = parsePreparedInfixTerms(f.terms, f.span);
    if (!parsed) return std::unexpected(parsed.error());
    f = std::move(*parsed);
    return {};
  });
}

}  // namespace

// A higher number binds tighter, and 0 means no operator. Equality ranks below ordering, so `a < b
// = c` becomes `= (< a b) c`.
int infixOperatorPrecedence(std::string_view text) {
  if (text == "or") return 1;
  if (text == "and") return 2;
  if (text == "=" || text == "!=") return 3;
  if (text == "<" || text == "<=" || text == ">" || text == ">=") return 4;
  if (text == "+" || text == "-") return 5;
  if (text == "*" || text == "/" || text == "%") return 6;
  return 0;
}

bool infixOperator(const Term& term) {
  return term.kind == TermKind::Path && term.parts().size() == 1 && infixOperatorPrecedence(term.text) > 0;
}

std::expected<void, Diagnostic> expandImplicitInfixForm(Form& form) { return implicitForm(form); }

// Works on a clone, so the argument itself stays intact. A group is unwrapped to its inner form, a
// bare term becomes a form of one term, and a block must hold exactly one form; an empty block is
// refused like one with several. Outside a block, `body.term` must not be null.
std::expected<Form, Diagnostic> expandInfixArgument(const macroArgument& body, const Span& invocation) {
  Form form;
  if (!body.block()) {
    const Term& t = *body.term;
    if (t.kind == TermKind::Group && t.expr) {
      form = cloneForm(*t.expr);
    } else {
      form.terms.push_back(cloneTerm(t));
      form.span = t.span;
    }
  } else if (body.forms.size() == 1) {
    form = cloneForm(body.forms.front());
  } else {
    return fail(std::string(kOneExpression), invocation);
  }
  if (auto r = explicitForm(form); !r) return std::unexpected(r.error());
  return form;
}

}  // namespace tavrine::phase0
