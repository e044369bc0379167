// Scope sets, binding identity, and the conversions between forms and
// syntax objects.
#include <gtest/gtest.h>

#include "expander/expansion_fixture.h"
#include "expander/syntax_object.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/render.h"

namespace tavrine::expander {

using namespace tavrine::phase0;

namespace {

// Checks the data that hygiene rests on: sets of scope ids kept per phase, the test for whether
// two identifiers mean the same binding, and the trees of syntax objects that carry both. Small
// helpers build the inputs, setOf for scope sets and identifier for single names, while larger
// trees come from parsed text. The later tests convert forms to syntax and back, then walk whole
// trees to see that a change of scopes or origin reaches each node and leaves its input as it was.
ScopeSet setOf(std::vector<std::pair<Phase, std::vector<ScopeID>>> entries) {
  ScopeSet s;
  // With returns a new set and leaves s alone, so the result has to be assigned back. Ids may be
  // listed in any order, since With puts them in place.
  for (const auto& [phase, ids] : entries)
    for (ScopeID id : ids) s = s.With(phase, id);
  return s;
}

// Returns a copy, which lets a test keep a snapshot and compare it later.
std::vector<phaseScopeSet> entries(const ScopeSet& s) { return s.phases(); }

TEST(ScopeSets, WithKeepsPhasesAndIdsAscending) {
  struct Case {
    const char* what;
    ScopeSet input;
    Phase phase;
    ScopeID id;
    std::vector<phaseScopeSet> expected;
  };
  const Case cases[] = {
      {"empty set", ScopeSet{}, 1, 4, {{1, {4}}}},
      {"id already there", setOf({{1, {3, 5}}}), 1, 5, {{1, {3, 5}}}},
      {"id in the middle", setOf({{1, {3, 9}}}), 1, 5, {{1, {3, 5, 9}}}},
      {"phase between two others", setOf({{0, {1}}, {2, {2}}}), 1, 7, {{0, {1}}, {1, {7}}, {2, {2}}}},
      {"phase after the others", setOf({{0, {1}}}), 3, 2, {{0, {1}}, {3, {2}}}},
  };
  for (const Case& c : cases) {
    // Taken before With runs, so a change to storage shared between the input and the result would
    // show up in the second check.
    const auto before = entries(c.input);
    EXPECT_EQ(entries(c.input.With(c.phase, c.id)), c.expected) << c.what;
    EXPECT_EQ(entries(c.input), before) << c.what << ": the input changed";
  }
}

TEST(ScopeSets, EqualityAtOnePhase) {
  // The right side has ids at phase 2 alone, so at phase 1 both sides are empty and count as
  // equal.
  EXPECT_TRUE(scopesAtPhaseEqual(ScopeSet{}, setOf({{2, {1}}}), 1));
  // The extra phase 0 entry is ignored, and {5, 3} equals {3, 5} because both were built through
  // With.
  EXPECT_TRUE(scopesAtPhaseEqual(setOf({{1, {3, 5}}, {0, {9}}}), setOf({{1, {5, 3}}}), 1));
  EXPECT_FALSE(scopesAtPhaseEqual(setOf({{1, {3, 5}}}), setOf({{1, {3}}}), 1));
  EXPECT_TRUE(setOf({{1, {3}}}).IDs(2).empty());
}

TEST(ScopeSets, ScopesComeFromOneCounter) {
  auto context = NewSyntaxContext();
  // Ids start at 1, which leaves 0 free to mean no binding, as identifier below uses it.
  EXPECT_EQ(context->NewScope("module", "a.tvn", {}).id, 1u);
  EXPECT_EQ(context->NewScope("lexical", "", {}).id, 2u);
  EXPECT_EQ(context->next, 3u);
}

// A binding of 0 builds an unbound name: the term's details are then left untouched instead of
// storing a zero.
Syntax identifier(const std::string& text, ScopeID binding, std::vector<ScopeID> ids) {
  Term t;
  t.kind = TermKind::Path;
  t.text = text;
  if (binding) t.details().binding = binding;
  ScopeSet s;
  for (ScopeID id : ids) s = s.With(kSyntaxPhase, id);
  return syntaxFromTerm("main.tvn", s, t);
}

TEST(SyntaxObjects, SameBindingTable) {
  Term number;
  number.kind = TermKind::Integer;
  number.text = "1";
  const Syntax integer = syntaxFromTerm("main.tvn", ScopeSet{}, number);
  struct Case {
    const char* what;
    Syntax a, b;
    bool same;
  };
  // Two bound names are compared by binding id and their scopes do not matter: 7 with {1} equals 7
  // with {2, 3}. Two unbound names need the same text and the same scopes. One bound and one
  // unbound name never match, even when text and scopes agree.
  const Case cases[] = {
      {"not an identifier", integer, identifier("x", 0, {}), false},
      {"unbound, same scopes", identifier("x", 0, {1, 4}), identifier("x", 0, {1, 4}), true},
      {"unbound, other scopes", identifier("x", 0, {1, 4}), identifier("x", 0, {1, 5}), false},
      {"one bound", identifier("x", 7, {1}), identifier("x", 0, {1}), false},
      {"both bound alike, scopes differ", identifier("x", 7, {1}), identifier("x", 7, {2, 3}), true},
      {"both bound differently", identifier("x", 7, {1}), identifier("x", 8, {1}), false},
      {"other text", identifier("x", 0, {1}), identifier("y", 0, {1}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameBinding(kSyntaxPhase, c.a, c.b), c.same) << c.what;
}

TEST(SyntaxObjects, RoundTripKeepsTermsAndBindings) {
  auto parsed = Parse(
      "let total (sum [a b] \"x {a + 1} y\")\n"
      "  child :key 2.5\n"
      "def f [n: Vector[Int]] -> Int\n"
      "  n\n");
  ASSERT_TRUE(parsed.diagnostics.empty());
  std::vector<Form>& forms = parsed.module->forms;
  // The ids are set by hand, one on a top-level name and one on the a inside the vector inside the
  // group, so that the round trip has to carry bindings at depth.
  forms[0].terms[1].details().binding = 42;
  forms[0].terms[2].expr->terms[1].items[0].details().binding = 7;
  const Syntax s = SyntaxFromForms("main.tvn", forms, ScopeSet{}.With(kSyntaxPhase, 3));
  EXPECT_EQ(s.source.span, moduleFormsSpan(forms));
  auto back = Forms(s);
  ASSERT_TRUE(back);
  EXPECT_EQ(renderForms(*back), renderForms(forms));
  std::vector<const Form*> original, copied;
  for (const Form& f : forms) original.push_back(&f);
  for (const Form& f : *back) copied.push_back(&f);
  // renderForms compares the text alone; this rendering also shows the binding ids, so a lost one
  // would make the two differ.
  EXPECT_EQ(testing::renderBound(copied), testing::renderBound(original));
  EXPECT_EQ((*back)[0].terms[1].binding(), 42u);
  EXPECT_EQ((*back)[0].terms[2].expr->terms[1].items[0].binding(), 7u);
  const auto& part = (*back)[0].terms[2].expr->terms[2].stringParts();
  // The string splits into the text before the braces, the expression a + 1, and the text after
  // them; index 1 is the expression.
  ASSERT_EQ(part.size(), 3u);
  EXPECT_EQ(part[1].span, forms[0].terms[2].expr->terms[2].stringParts()[1].span);
  EXPECT_EQ((*back)[1].terms[2].items[0].typeName(), forms[1].terms[2].items[0].typeName());
  EXPECT_EQ((*back)[0].terms[1].span, forms[0].terms[1].span);
}

TEST(SyntaxObjects, OnlyFormsConvertBack) {
  auto parsed = Parse("a\nb\n");
  std::vector<Form>& forms = parsed.module->forms;
  // An empty sequence converts to an empty list, which is a success and differs from the failed
  // conversions below.
  EXPECT_TRUE(Forms(SyntaxFromForms("m", std::vector<Form>{}, ScopeSet{}))->empty());
  EXPECT_EQ(SyntaxFromForms("m", std::vector<Form>{}, ScopeSet{}).source.span, Span{});
  const Syntax term = syntaxFromTerm("m", ScopeSet{}, forms[0].terms[0]);
  EXPECT_FALSE(Forms(term));
  // One term among the elements makes the whole conversion fail; the form next to it is not
  // returned alone.
  const Syntax mixed = makeSequence({syntaxFromForm("m", &forms[0], ScopeSet{}), term}, ScopeSet{}, {});
  EXPECT_FALSE(Forms(mixed));
  EXPECT_FALSE(Forms(Syntax{}));
  EXPECT_EQ(Forms(syntaxFromForm("m", &forms[1], ScopeSet{}))->size(), 1u);
}

TEST(SyntaxObjects, AccessorsReadTheirPayloadOrNothing) {
  auto parsed = Parse("7 x [a b]\n  child\n");
  const Syntax form = syntaxFromForm("m", &parsed.module->forms[0], ScopeSet{});
  EXPECT_EQ(form.Head(), "7");  // whatever the first term's kind
  EXPECT_EQ(form.Terms().size(), 3u);
  EXPECT_EQ(form.Children().size(), 1u);
  // Asking for a payload that this kind of syntax does not have gives an empty result, so callers
  // need not check the kind first.
  EXPECT_TRUE(form.Items().empty());
  EXPECT_TRUE(form.Sequence().empty());
  EXPECT_FALSE(form.Identifier());
  const Syntax vector = form.Terms()[2];
  EXPECT_EQ(vector.TermKind(), "vector");
  EXPECT_EQ(vector.Items().size(), 2u);
  EXPECT_TRUE(vector.Terms().empty());
  EXPECT_TRUE(form.Terms()[1].Identifier());
}

// Every node of a tree, with its scope set and origin depth.
void collect(const Syntax& s, std::vector<std::pair<std::vector<ScopeID>, int>>& out) {
  // Counts the links of the origin chain, one for each WithOrigin the node has been through.
  int depth = 0;
  for (auto o = s.origin; o; o = o->parent) ++depth;
  out.push_back({s.scopes.IDs(kSyntaxPhase), depth});
  if (s.form) {
    for (const Syntax& t : s.form->terms) collect(t, out);
    for (const Syntax& c : s.form->children) collect(c, out);
  }
  // Vector items and the form inside a group are both followed, but the parts of an interpolated
  // string are not, so the input of the test below has no string.
  if (s.term) {
    for (const Syntax& i : s.term->items) collect(i, out);
    if (s.term->expr) collect(*s.term->expr, out);
  }
  for (const Syntax& e : s.elements()) collect(e, out);
}

TEST(SyntaxObjects, ContextMapsReachEveryNode) {
  auto parsed = Parse("f (g [a]) x\n  child y\n");
  const Syntax s = syntaxFromForm("m", &parsed.module->forms[0], ScopeSet{}.With(kSyntaxPhase, 1));
  const Scope scope{9, "introduction", "m", {}};
  std::vector<std::pair<std::vector<ScopeID>, int>> nodes;
  collect(WithScope(s, kSyntaxPhase, scope), nodes);
  // The outer form, its three terms, the form in the group, g, the vector, a, the child form and
  // its two terms make 11.
  ASSERT_EQ(nodes.size(), 11u);
  for (const auto& [ids, depth] : nodes) EXPECT_EQ(ids, (std::vector<ScopeID>{1, 9}));

  nodes.clear();
  // WithScopes replaces the set, so the 1 given at conversion is gone; WithScope above added to it
  // and kept the 1.
  collect(WithScopes(s, ScopeSet{}.With(kSyntaxPhase, 4)), nodes);
  for (const auto& [ids, depth] : nodes) EXPECT_EQ(ids, (std::vector<ScopeID>{4}));

  const Syntax once = WithOrigin(s, "m::a", {"m", {}}, {"m", {}});
  const Syntax twice = WithOrigin(once, "m::b", {"m", {}}, {"m", {}});
  nodes.clear();
  collect(twice, nodes);
  for (const auto& [ids, depth] : nodes) EXPECT_EQ(depth, 2);
  // The newest origin is at the front and leads to the older one through parent.
  EXPECT_EQ(twice.origin->macro, "m::b");
  EXPECT_EQ(twice.origin->parent->macro, "m::a");
  nodes.clear();
  collect(s, nodes);
  for (const auto& [ids, depth] : nodes) EXPECT_EQ(depth, 0) << "the input changed";
}

TEST(SyntaxObjects, DeepTreesAreBuiltAndDroppedWithoutRecursionLimits) {
  // Far deeper than any source can be: the conversion moves to fresh stack
  // and the release sets nested payloads aside.
  Form deep;
  Form* at = &deep;
  for (int i = 0; i < 5000; ++i) {
    Term group;
    group.kind = TermKind::Group;
    group.expr = makeForm();
    at->terms.push_back(std::move(group));
    // Each form gets a single term and is not touched again, so the pointer into the nested form
    // stays valid while the next level is added.
    at = at->terms.back().expr.get();
  }
  {
    // The inner block drops the syntax tree while the form it was built from is still alive, so
    // its release is exercised by itself.
    Syntax s = syntaxFromForm("m", &deep, ScopeSet{});
    EXPECT_EQ(s.kind, SyntaxKind::Form);
  }
}

}  // namespace
}  // namespace tavrine::expander
