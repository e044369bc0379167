/*
 * Decides whether a list of macro patterns accounts for a list of syntax arguments, and collects
 * what the pattern variables stand for. The search walks patterns and arguments side by side and
 * backtracks over how many arguments a repeated pattern takes. A vector or group pattern starts a
 * new search over its own items, so lists and single patterns call each other down the nesting.
 * Bindings travel through one shared list that a failed attempt leaves as it found it.
 */
#include "expander/rule_matching.h"

#include <algorithm>
#include <optional>

#include "expander/macro_expander.h"
#include "support/stack_reserve.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

bool matchPattern(const macroPattern& p, const Syntax& argument, const matchContext& context, SyntaxBindings& b);

// The variable names of a pattern, in order: its own, or its children's.
void macroPatternNames(const macroPattern& p, std::vector<std::string>& out) {
  // A named pattern binds its whole argument, so its children are never matched and add no names.
  if (!p.name.empty()) {
    out.push_back(p.name);
    return;
  }
  for (const macroPattern& child : p.children) macroPatternNames(child, out);
}

bool matchesRuleLiteral(const Term& literal, const Syntax& argument, const matchContext& context) {
  if (argument.kind != SyntaxKind::Term || !argument.term) return false;
  const syntaxTerm& t = *argument.term;
  // A keyword literal is compared by binding, not spelling: its key in the defining module must
  // equal the key of the path written in the invoking module. Other literals compare kind and
  // text.
  if (literal.kind != TermKind::Keyword) return t.kind == literal.kind && t.text == literal.text;
  if (t.kind != TermKind::Path) return false;
  const std::string& name = literal.text;
  const std::string defined =
      context.expander.ruleBindingKey(context.definingModule, name, PathParts(&name, 1));
  const std::string used = context.expander.ruleBindingKey(context.invokingModule, t.text, t.pathParts());
  return defined == used;
}

bool matchRepetition(const macroPattern& p, const Syntax* run, size_t count, const matchContext& context,
                     SyntaxBindings& b) {
  const SyntaxSource source{context.invokingModule, context.invocation};
  // A repeated variable takes the run as it is; nothing can fail.
  if (!p.name.empty()) {
    b.emplace_back(p.name, makeSequence(SyntaxList(run, run + count), context.argumentScopes, source));
    return true;
  }
  // The names are gathered before matching so that an empty run still binds each variable, to an
  // empty sequence. With children k and v, the run [a 1] [b 2] gives k the sequence a b and v the
  // sequence 1 2.
  std::vector<std::string> names;
  macroPatternNames(p, names);
  std::vector<SyntaxList> lists(names.size());
  SyntaxBindings fresh;
  for (size_t r = 0; r < count; ++r) {
    fresh.clear();
    if (!matchPattern(p, run[r], context, fresh)) return false;
    for (size_t i = 0; i < names.size(); ++i)
      for (auto& [name, value] : fresh)
        if (name == names[i]) {
          lists[i].push_back(std::move(value));
          break;
        }
  }
  for (size_t i = 0; i < names.size(); ++i)
    b.emplace_back(names[i], makeSequence(std::move(lists[i]), context.argumentScopes, source));
  return true;
}

// One list against its arguments. Bindings are only ever appended along a
// path of the search, so a failed attempt is undone by cutting the list
// back to where it stood, which is what trying each on a copy would give.
class ListMatch {
 public:
  ListMatch(const std::vector<macroPattern>& patterns, const Syntax* arguments, size_t count,
            const matchContext& context)
      : p_(patterns), a_(arguments), m_(count), context_(context) {
    // One cell for each pair of pattern index and argument index, both ends included: 2 patterns
    // and 3 arguments need 3 * 4 = 12 cells, and step(1, 2) uses cell 1 * 4 + 2 = 6.
    const size_t cells = (patterns.size() + 1) * (count + 1);
    if (cells > sizeof(small_)) large_.assign(cells, 0);
    failed_ = cells > sizeof(small_) ? large_.data() : small_;
    std::fill(failed_, failed_ + std::min(cells, sizeof(small_)), 0);
  }

  bool step(size_t i, size_t j, SyntaxBindings& b) {
    return WithStackReserve([&]() -> bool {
      // A failed pair can be skipped for good because matching never reads earlier bindings, so
      // the outcome depends on i and j alone.
      char& seen = failed_[i * (m_ + 1) + j];
      if (seen) return false;
      const size_t n = p_.size();
      if (i == n) {
        if (j == m_) return true;
        seen = 1;
        return false;
      }
      const macroPattern& p = p_[i];
      const size_t mark = b.size();
      if (p.repeat) {
        // Longest run first. For a repeated x followed by y over three arguments, k = 3 leaves y
        // nothing and fails, then k = 2 gives y the third.
        for (size_t k = m_ - j + 1; k-- > 0;) {
          if (matchRepetition(p, a_ + j, k, context_, b) && step(i + 1, j + k, b)) return true;
          b.erase(b.begin() + static_cast<std::ptrdiff_t>(mark), b.end());
        }
      } else if (j < m_) {
        if (matchPattern(p, a_[j], context_, b) && step(i + 1, j + 1, b)) return true;
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(mark), b.end());
      }
      seen = 1;
      return false;
    });
  }

 private:
  const std::vector<macroPattern>& p_;
  const Syntax* a_;
  size_t m_;
  const matchContext& context_;
  // Holds up to 256 cells without allocating, such as 15 patterns by 15 arguments. failed_ may
  // point in here, so the object must not be copied or moved.
  char small_[256];
  std::vector<char> large_;
  char* failed_ = nullptr;
};

bool matchList(const std::vector<macroPattern>& patterns, const Syntax* arguments, size_t count,
               const matchContext& context, SyntaxBindings& bindings) {
  ListMatch match(patterns, arguments, count, context);
  const size_t mark = bindings.size();
  if (match.step(0, 0, bindings)) return true;
  bindings.erase(bindings.begin() + static_cast<std::ptrdiff_t>(mark), bindings.end());
  return false;
}

bool matchPattern(const macroPattern& p, const Syntax& argument, const matchContext& context, SyntaxBindings& b) {
  if (p.wildcard) return true;
  if (!p.name.empty()) {
    b.emplace_back(p.name, argument);
    return true;
  }
  if (p.literal) return matchesRuleLiteral(*p.literal, argument, context);
  if (argument.kind != SyntaxKind::Term || !argument.term) return false;
  const syntaxTerm& t = *argument.term;
  if (p.container == "vector") {
    if (t.kind != TermKind::Vector) return false;
    return matchList(p.children, t.items.data(), t.items.size(), context, b);
  }
  if (t.kind != TermKind::Group || !t.expr || !t.expr->form) return false;
  const SyntaxList& terms = t.expr->form->terms;
  return matchList(p.children, terms.data(), terms.size(), context, b);
}

}  // namespace

bool matchMacroPatternList(const std::vector<macroPattern>& patterns, const SyntaxList& arguments,
                           const matchContext& context, SyntaxBindings& bindings) {
  return matchList(patterns, arguments.data(), arguments.size(), context, bindings);
}

}  // namespace tavrine::expander
