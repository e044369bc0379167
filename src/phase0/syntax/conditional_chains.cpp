/*
 * Turns the flat siblings if, elif and else of a block into one if form with two children, where
 * each elif becomes an if nested as the second child of the line above it. expandConditionalChains
 * works through nested blocks first, then foldConditionalBlock scans the block from left to right.
 * A complete chain goes through buildChain. A broken one yields a diagnostic and its lines are
 * kept flat. The forms are moved into a new list that replaces the caller's at the end.
 */
#include "phase0/syntax/conditional_chains.h"
#include "support/diagnostic_codes.h"

#include <string>

namespace tavrine::phase0 {
namespace {

void report(std::vector<Diagnostic>& out, std::string message, Span span) {
  Diagnostic& d = out.emplace_back();
  d.code = diag::kMalformedSyntax;
  d.message = std::move(message);
  d.primary = span;
}

// A branch is one form; a `let` line in it is the common cause of two.
constexpr std::string_view kOneForm = ", one form (put lets before the if, or in a function)";

std::string branchMessage(std::string_view rule) { return std::string(rule) + std::string(kOneForm); }

// The head word counts as a term, so an elif has its keyword and one condition, and an else its
// keyword alone.
bool wellFormedElif(const Form& f) { return f.terms.size() == 2 && f.children.size() == 1; }
bool wellFormedElse(const Form& f) { return f.terms.size() == 1 && f.children.size() == 1; }

// forms[first] is the if, forms[first+1 .. elseIndex-1] the elifs.
template <typename List>
void buildChain(List& forms, size_t first, size_t elseIndex) {
  Form& elseForm = forms[elseIndex];
  // tail is the branch still waiting for a parent. With if, elif, else at 0, 1, 2, the loop runs
  // for k = 1 only: the elif takes its own branch and the else body, and the if then takes that
  // elif as its second child.
  Form tail = std::move(elseForm.children.front());
  for (size_t k = elseIndex - 1; k > first; --k) {
    Form& elif = forms[k];
    elif.terms.front().text = "if";
    elif.terms.front().clearPartList();
    Form branch = std::move(elif.children.front());
    elif.children.clear();
    elif.children.push_back(std::move(branch));
    elif.children.push_back(std::move(tail));
    // Working from the last elif upwards, tail already ends where the whole chain ends, so each
    // outer span takes over that end.
    elif.span.end = elif.children.back().span.end;
    elif.writtenAsElif = true;
    // The else position belongs to the form whose second child is the else body: the last elif, or
    // the if itself when there is no elif.
    if (k == elseIndex - 1) elif.setElseSpan(elseForm.terms.front().span);
    tail = std::move(elif);
  }
  Form& ifForm = forms[first];
  ifForm.children.push_back(std::move(tail));
  if (elseIndex == first + 1) ifForm.setElseSpan(elseForm.terms.front().span);
  ifForm.span.end = elseForm.span.end;
}

// The index after the elif lines from `from` and the else line after them.
template <typename List>
size_t chainEnd(const List& forms, size_t from) {
  size_t k = from;
  while (k < forms.size() && forms[k].Head() == "elif") ++k;
  // One else at most is taken, so a second else after it is still reported as misplaced.
  if (k < forms.size() && forms[k].Head() == "else") ++k;
  return k;
}

}  // namespace

template <typename List>
void expandConditionalChains(List& forms, std::vector<Diagnostic>& diagnostics) {
  // Children go first because folding can shrink a branch of several lines to one form, and
  // foldConditionalBlock counts forms.
  for (Form& f : forms)
    if (!f.children.empty()) expandConditionalChains(f.children, diagnostics);
  foldConditionalBlock(forms, diagnostics);
}

template <typename List>
void foldConditionalBlock(List& forms, std::vector<Diagnostic>& diagnostics) {
  // Only an elif or else line needs the rewrite; most blocks have none.
  bool anyChainLine = false;
  for (const Form& f : forms) {
    std::string_view head = f.Head();
    if (head == "elif" || head == "else") {
      anyChainLine = true;
      break;
    }
  }
  if (!anyChainLine) return;

  List out;
  out.reserve(forms.size());
  const size_t n = forms.size();
  // The chain lines already reported with their chain: a malformed chain is
  // reported once, at the line that breaks it, never again as misplaced.
  size_t reportedUpTo = 0;
  for (size_t i = 0; i < n;) {
    Form& f = forms[i];
    std::string_view head = f.Head();
    // An if with no elif or else right after it passes through unchecked, whatever its number of
    // children.
    const bool chainFollows = i + 1 < n && (forms[i + 1].Head() == "elif" || forms[i + 1].Head() == "else");
    if (head == "if" && f.children.size() > 1 && chainFollows) {
      // A branch left as two forms by a broken chain inside it was
      // reported there already.
      bool brokenInside = false;
      // Complete inner chains are already folded, so an elif or else still among the children
      // marks a broken one.
      for (const Form& child : f.children)
        brokenInside = brokenInside || child.Head() == "elif" || child.Head() == "else";
      if (!brokenInside)
        report(diagnostics, branchMessage("if expects exactly one branch before its elif or else"), f.span);
      reportedUpTo = chainEnd(forms, i + 1);
      out.push_back(std::move(f));
      ++i;
      continue;
    }
    if (head == "if" && f.children.size() == 1 && chainFollows) {
      size_t j = i + 1;
      bool broken = false;
      for (; j < n && forms[j].Head() == "elif"; ++j) {
        if (!wellFormedElif(forms[j])) {
          report(diagnostics, branchMessage("elif expects one condition and exactly one branch"), forms[j].span);
          broken = true;
          break;
        }
      }
      // Without a collected or malformed elif, the line after the if must be an else, as
      // chainFollows holds.
      bool collectedElif = j > i + 1;
      if (!broken && j < n && forms[j].Head() == "else") {
        if (wellFormedElse(forms[j])) {
          buildChain(forms, i, j);
          out.push_back(std::move(forms[i]));
          i = j + 1;
          continue;
        }
        report(diagnostics, branchMessage("else expects exactly one branch"), forms[j].span);
        broken = true;
      } else if (!broken && collectedElif) {
        report(diagnostics, "an elif chain must end with else", forms[j - 1].span);
        broken = true;
      }
      if (broken) reportedUpTo = chainEnd(forms, i + 1);
      out.push_back(std::move(f));
      ++i;
      continue;
    }
    if ((head == "elif" || head == "else") && i >= reportedUpTo)
      report(diagnostics,
             std::string(head) + " must immediately follow an if or elif at the same indentation",
             f.terms.front().span);
    out.push_back(std::move(f));
    ++i;
  }
  forms = std::move(out);
}

// The templates are defined in this source file, so another list type needs its own instantiations
// here to link.
template void expandConditionalChains(std::vector<Form>&, std::vector<Diagnostic>&);
template void expandConditionalChains(CompactList<Form>&, std::vector<Diagnostic>&);
template void foldConditionalBlock(std::vector<Form>&, std::vector<Diagnostic>&);
template void foldConditionalBlock(CompactList<Form>&, std::vector<Diagnostic>&);

}  // namespace tavrine::phase0
