#include "expander/infix.h"

#include "expander/macro_definition.h"
#include "phase0/syntax/syntax_clone.h"
#include "support/stack_reserve.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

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

// Precedence climbing over a term list. An operand is kept as the term that
// stands for it (an operation as a group term around its form), so a list of
// operands costs one form per operation and nothing per operand.
class infixTermParser {
 public:
  // Reads `terms` from position `start` on, moving them out as it goes.
  infixTermParser(CompactList<Term>& terms, size_t start) : terms_(terms), next_(start) {}

  std::expected<Term, Diagnostic> parse(int minimum) {
    if (next_ >= terms_.size()) return fail(std::string(kMissing), Span{});
    if (infixOperator(terms_[next_]))
      return fail(std::string(kMissing) + " before " + terms_[next_].text, terms_[next_].span);
    Term left = std::move(terms_[next_++]);
    while (next_ < terms_.size() && infixOperator(terms_[next_])) {
      const int p = infixOperatorPrecedence(terms_[next_].text);
      if (p < minimum) break;
      Term op = std::move(terms_[next_++]);
      auto right = parse(p + 1);
      if (!right) return right;
      Form combined;
      combined.span = Span{left.span.start, right->span.end};
      combined.terms.reserve(3);
      combined.terms.push_back(std::move(op));
      combined.terms.push_back(std::move(left));
      combined.terms.push_back(std::move(*right));
      Term group;
      group.kind = TermKind::Group;
      group.span = combined.span;
      group.expr = makeForm(std::move(combined));
      left = std::move(group);
    }
    return left;
  }

  bool done() const { return next_ >= terms_.size(); }
  const Term& leftover() const { return terms_[next_]; }

 private:
  CompactList<Term>& terms_;
  size_t next_;
};

// The terms from `start` on read as one expression: the term that stands
// for it (a group around the operation when there is one).
std::expected<Term, Diagnostic> parseInfixTerms(CompactList<Term>& terms, size_t start) {
  infixTermParser parser(terms, start);
  auto parsed = parser.parse(1);
  if (!parsed) return parsed;
  if (!parser.done()) return fail(std::string(kSeparated), parser.leftover().span);
  return parsed;
}

// The whole term list as one prefix form with `span`.
Parsed parsePreparedInfixTerms(CompactList<Term>& terms, const Span& span) {
  const size_t count = terms.size();
  auto parsed = parseInfixTerms(terms, 0);
  if (!parsed) return std::unexpected(parsed.error());
  Form form;
  // An operation made here is its group's form; a lone operand (a list of
  // one term) is a form of that term.
  if (count > 1) {
    form = std::move(*parsed->expr);
  } else {
    form.terms.push_back(std::move(*parsed));
  }
  form.span = span;
  return form;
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
    if (head == "infix" || head == "infix.infix" || head == "infix.expression") return {};
    implicitStep step;
    for (Term& t : f.terms)
      if (auto r = convertTerm(t, step); !r) return r;
    for (Form& child : f.children)
      if (auto r = implicitForm(child); !r) return r;
    if (f.terms.size() >= 2 && infixOperator(f.terms[1])) {
      if (!f.children.empty()) return fail(std::string(kWithBlock), f.span);
      auto parsed = parseInfixTerms(f.terms, 0);
      if (!parsed) return std::unexpected(parsed.error());
      // The outermost operation's three terms go back into the line's own
      // list; its form is dropped.
      CompactList<Term>& outer = parsed->expr->terms;
      for (size_t i = 0; i < 3; ++i) f.terms[i] = std::move(outer[i]);
      while (f.terms.size() > 3) f.terms.pop_back();
      return {};
    }
    size_t k = 0;
    if (head == "if" || head == "elif" || head == "when") k = 1;
    else if (head == "let" || head == "const") k = 2;
    if (k == 0 || f.terms.size() < k + 2 || !infixOperator(f.terms[k + 1])) return {};
    // Read in place: the expression's terms are moved out and its one term
    // takes their place.
    const Span span = spanForTerms(std::span<const Term>(f.terms.data() + k, f.terms.size() - k));
    auto parsed = parseInfixTerms(f.terms, k);
    if (!parsed) return std::unexpected(parsed.error());
    while (f.terms.size() > k) f.terms.pop_back();
    parsed->span = span;
    if (parsed->expr) parsed->expr->span = span;
    f.terms.push_back(std::move(*parsed));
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
    if (!anyOperator(f.terms)) return {};
    if (!f.children.empty()) return fail(std::string(kWithBlock), f.span);
    auto parsed = parsePreparedInfixTerms(f.terms, f.span);
    if (!parsed) return std::unexpected(parsed.error());
    f = std::move(*parsed);
    return {};
  });
}

}  // namespace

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

}  // namespace tavrine::expander
