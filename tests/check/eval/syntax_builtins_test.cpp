// The sixteen "syntax." builtins through the evaluator's `builtin`: what
// each reads or builds, and each one's failure message at the call.
#include <gtest/gtest.h>

#include "check/eval/builtins.h"
#include "check/eval/syntax_values.h"
#include "check/eval/value_text.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/render.h"
#include "value/plain.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

namespace {

using value::Value;

// Syntax objects in the contexts a test chooses.
struct Objects {
  std::shared_ptr<Module> module;
  // Both scopes are drawn from this one counter; the identity tests depend on their ids being
  // different.
  SyntaxContext counter;
  Scope site, other;
  // Everything parsed below carries siteScopes. otherScopes is for giving the same syntax a second
  // context through in().
  ScopeSet siteScopes, otherScopes;
  Value line;      // the form "f a [b c] \"s\"" with a child line "g 1"
  Value head;      // its first term, an identifier
  Value vector;    // the term [b c]
  Value sequence;  // the two lines "f ..." and "h"
  // Has a default source, so syntax.span has an object without a place to report on: it answers
  // with zeros and an empty module name, not with a failure.
  Value empty = syntaxValue(makeSequence({}, ScopeSet{}, SyntaxSource{}));

  // The indexes follow the source text: element 0 is the "f" line with its child, element 1 is
  // "h", and the terms of element 0 are f, a, [b c] and "s" at 0 to 3. Changing the text means
  // checking these indexes and the expected spans and renderings in the tests.
  Objects() {
    ParseResult parsed = Parse("f a [b c] \"s\"\n  g 1\nh\n");
    module = std::make_shared<Module>(std::move(*parsed.module));
    site = counter.NewScope("use-site", "main.tvn", {});
    other = counter.NewScope("introduction", "lib.tvn", {});
    siteScopes = NewScopeSet(kSyntaxPhase, {&site});
    otherScopes = NewScopeSet(kSyntaxPhase, {&other});
    Syntax all = SyntaxFromForms("main.tvn", module->forms, siteScopes);
    line = syntaxValue(all.elements()[0]);
    head = syntaxValue(all.elements()[0].form->terms[0]);
    vector = syntaxValue(all.elements()[0].form->terms[2]);
    sequence = syntaxValue(all);
  }
  // Gives the same syntax under other scopes, as a new value. v must hold a Syntax, since the
  // result of asSyntax is dereferenced without a check.
  Value in(const Value& v, const ScopeSet& scopes) { return syntaxValue(WithScopes(*asSyntax(v), scopes)); }
};

// Scopes take no part, so a node and its copy in another context count as being in the same place.
bool samePlace(const SyntaxSource& a, const SyntaxSource& b) { return a.module == b.module && a.span == b.span; }

// Starts at offset 40, past the end of the 22 bytes that Objects parses, so a diagnostic carrying
// this span took it from the call and not from one of the syntax objects.
Span callSpan() {
  Span s;
  s.start = Position{40, 3, 5};
  s.end = Position{52, 3, 17};
  return s;
}

BuiltinOutcome call(Session& session, std::string_view name, std::vector<Value> args) {
  return builtin(session, name, args, callSpan(), nullptr);
}

// The result shown as the tests compare it: a syntax object as its kind and
// rendered text, a list element by element.
std::string shown(const Value& v) {
  // Syntax is tried first, then lists, and whatever is left goes to displayValue, which puts
  // quotes around Strings. The recursion for list items gives results such as [term b, term c].
  if (const Syntax* s = asSyntax(v)) {
    if (s->kind == SyntaxKind::Term) return "term " + renderTermMode(toTerm(*s));
    auto forms = Forms(*s);
    // Forms may give nothing; this text then turns up as a mismatch in the test instead of an
    // empty optional being read.
    if (!forms) return "syntax ?";
    std::string text = std::string(syntaxKindName(s->kind)) + ":";
    // Each form is preceded by one space, even where the form before it ended in an indented child
    // line. An empty sequence therefore shows as "sequence:" with nothing after the colon.
    for (const Form& f : *forms) text += " " + renderGeneratedForm(f, 0);
    return text;
  }
  if (const value::List* list = value::asList(v)) {
    std::string text = "[";
    // The length is 1 while only the opening bracket is there, so the first item gets no comma.
    for (const Value& item : list->items) text += (text.size() > 1 ? ", " : "") + shown(item);
    return text + "]";
  }
  return displayValue(v);
}

struct SyntaxBuiltinCase {
  std::string name;
  std::vector<Value> args;
  std::string expected;  // the result shown, or "!" and the S0010 message at the call
};

// A failed ASSERT returns from this helper only: the remaining rows are skipped, but the calling
// test goes on.
void expectCases(Session& session, const std::vector<SyntaxBuiltinCase>& cases) {
  for (const SyntaxBuiltinCase& c : cases) {
    // The row number, counted from 0, tells apart rows with the same builtin name. It is found by
    // pointer distance, so c has to stay a reference into cases; a copy would give a meaningless
    // number.
    const std::string what = c.name + " #" + std::to_string(&c - cases.data());
    BuiltinOutcome r = call(session, c.name, c.args);
    ASSERT_TRUE(r.handled) << what;
    if (c.expected.starts_with("!")) {
      ASSERT_TRUE(r.diagnostic) << what << " gave " << shown(r.value);
      EXPECT_EQ(r.diagnostic->message, c.expected.substr(1)) << what;
      EXPECT_EQ(r.diagnostic->code, "S0010") << what;
      // Failures in these tables are placed at the call. A well-formed syntax.error is placed at
      // its object instead, so it cannot be a row here and is checked in
      // ContextsAndBindingIdentity.
      EXPECT_EQ(r.diagnostic->primary, callSpan()) << what;
    } else {
      ASSERT_FALSE(r.diagnostic) << what << ": " << r.diagnostic->message;
      EXPECT_EQ(shown(r.value), c.expected) << what;
    }
  }
}

TEST(SyntaxBuiltins, Readers) {
  Session session;
  Objects o;
  const Value five = Value::integer(5);
  // Readers differ on Syntax of the wrong kind: terms, items and sequence give an empty list,
  // while head and text fail. syntax.identifier? answers false even for an Int and fails only on
  // the number of values. Spans end after the last character, so "f" runs from offset 0 to 1 and
  // from column 1 to 2.
  expectCases(session, {
      {"syntax.kind", {o.head}, "\"path\""},
      {"syntax.kind", {o.vector}, "\"vector\""},
      {"syntax.kind", {o.line}, "\"form\""},
      {"syntax.kind", {o.sequence}, "\"sequence\""},
      {"syntax.kind", {five}, "!syntax.kind expects one Syntax value"},
      {"syntax.kind", {}, "!syntax.kind expects one Syntax value"},
      {"syntax.head", {o.line}, "\"f\""},
      {"syntax.head", {o.head}, "!syntax.head expects one Syntax form"},
      {"syntax.text", {o.head}, "\"f\""},
      {"syntax.text", {o.line}, "!syntax.text expects one Syntax term"},
      {"syntax.terms", {o.line}, "[term f, term a, term [b c], term \"s\"]"},
      {"syntax.terms", {o.head}, "[]"},
      {"syntax.terms", {o.line, o.line}, "!syntax.terms expects one Syntax value"},
      {"syntax.children", {o.line}, "[form: g 1]"},
      {"syntax.children", {five}, "!syntax.children expects one Syntax value"},
      {"syntax.items", {o.vector}, "[term b, term c]"},
      {"syntax.items", {o.line}, "[]"},
      {"syntax.items", {}, "!syntax.items expects one Syntax value"},
      {"syntax.sequence", {o.sequence}, "[form: f a [b c] \"s\"\n  g 1, form: h]"},
      {"syntax.sequence", {o.line}, "[]"},
      {"syntax.sequence", {five}, "!syntax.sequence expects one Syntax value"},
      {"syntax.identifier?", {o.head}, "true"},
      {"syntax.identifier?", {o.vector}, "false"},
      {"syntax.identifier?", {five}, "false"},
      {"syntax.identifier?", {o.head, o.head}, "!syntax.identifier? expects one Syntax value"},
      {"syntax.span", {o.head},
       "{:end-column 2 :end-line 1 :end-offset 1 :module \"main.tvn\" :start-column 1 :start-line 1 :start-offset 0}"},
      {"syntax.span", {o.empty},
       "{:end-column 0 :end-line 0 :end-offset 0 :module \"\" :start-column 0 :start-line 0 :start-offset 0}"},
      {"syntax.span", {five}, "!syntax.span expects one Syntax value"},
  });
}

TEST(SyntaxBuiltins, Builders) {
  Session session;
  Objects o;
  const Value name = value::makeString("total");
  // Children for syntax.form-of must be a sequence or nil, so the single form o.line is refused
  // while o.sequence has both its lines indented under the new head. syntax.sequence-of keeps
  // duplicates: the same line given twice appears twice. A whole Float is rendered without a
  // decimal point, 2.0 as 2.
  expectCases(session, {
      {"syntax.identifier", {o.head, name}, "term total"},
      {"syntax.identifier", {o.head, value::makeString("a.b")}, "term a.b"},
      {"syntax.identifier", {o.head, value::makeString("two words")}, "!syntax.identifier requires one valid identifier"},
      {"syntax.identifier", {o.head, value::makeString("")}, "!syntax.identifier requires one valid identifier"},
      {"syntax.identifier", {o.head, value::makeString("12")}, "!syntax.identifier requires one valid identifier"},
      {"syntax.identifier", {o.head, value::makeString(":key")}, "!syntax.identifier requires one valid identifier"},
      {"syntax.identifier", {o.head, value::makeString("x\n")}, "!syntax.identifier requires one valid identifier"},
      {"syntax.identifier", {name, o.head}, "!syntax.identifier expects context Syntax and a name String"},
      {"syntax.literal", {o.head, Value::floating(2.0)}, "term 2"},
      {"syntax.literal", {o.head, Value::floating(1e6)}, "term 1e+06"},
      {"syntax.literal", {o.head, Value::integer(-7)}, "term -7"},
      {"syntax.literal", {o.head, Value::boolean(true)}, "term true"},
      {"syntax.literal", {o.head, Value::nil()}, "term nil"},
      {"syntax.literal", {o.head, value::makeString("q\"")}, "term \"q\\\"\""},
      {"syntax.literal", {o.head, value::makeList({})}, "!syntax.literal supports nil, String, Bool, Int, and Float"},
      {"syntax.literal", {o.head}, "!syntax.literal expects context Syntax and one literal value"},
      {"syntax.form-of", {o.head, value::makeList({o.vector}), Value::nil()}, "form: f [b c]"},
      {"syntax.form-of", {o.head, value::makeList({}), o.sequence}, "form: f\n  f a [b c] \"s\"\n    g 1\n  h"},
      {"syntax.form-of", {o.head, value::makeList({})},
       "!syntax.form-of expects a head identifier, Vector of term Syntax, and child Syntax sequence or nil"},
      {"syntax.form-of", {o.vector, value::makeList({}), Value::nil()},
       "!syntax.form-of expects a head identifier and Vector of term Syntax"},
      {"syntax.form-of", {o.head, value::makeList({o.line}), Value::nil()},
       "!syntax.form-of arguments must contain only Syntax terms"},
      {"syntax.form-of", {o.head, value::makeList({}), o.line}, "!syntax.form-of children must be a Syntax sequence or nil"},
      {"syntax.sequence-of", {value::makeList({o.line, o.line})}, "sequence: f a [b c] \"s\"\n  g 1 f a [b c] \"s\"\n  g 1"},
      {"syntax.sequence-of", {value::makeList({})}, "sequence:"},
      {"syntax.sequence-of", {value::makeList({o.head})}, "!syntax.sequence-of expects only Syntax forms"},
      {"syntax.sequence-of", {o.line}, "!syntax.sequence-of expects one Vector of Syntax forms"},
      {"syntax.introduce-at-call-site", {o.head, o.line}, "form: f a [b c] \"s\"\n  g 1"},
      {"syntax.introduce-at-call-site", {o.head}, "!syntax.introduce-at-call-site expects context and introduced Syntax values"},
      {"syntax.same-binding?", {o.head, o.head}, "true"},
      {"syntax.same-binding?", {o.head, o.vector}, "!syntax.same-binding? expects two Syntax identifiers"},
      {"syntax.error", {o.head}, "!syntax.error expects Syntax and String values"},
  });
  // Names outside the sixteen are not syntax builtins.
  EXPECT_FALSE(call(session, "syntax.nothing", {o.head}).handled);
}

TEST(SyntaxBuiltins, ContextsAndBindingIdentity) {
  Session session;
  Objects o;
  // Same name and same source as o.head, with only the scopes changed, so a "false" between the
  // two can come from nothing but the scopes.
  const Value there = o.in(o.head, o.otherScopes);
  auto same = [&](Value a, Value b) { return shown(call(session, "syntax.same-binding?", {a, b}).value); };
  EXPECT_EQ(same(o.head, there), "false");  // one name, two introductions
  // A made identifier is unbound and carries the context's place and scopes.
  const Value made = call(session, "syntax.identifier", {there, value::makeString("f")}).value;
  EXPECT_EQ(same(made, there), "true");
  // All three identifiers are spelled f; the made one matches only the context it was given.
  EXPECT_EQ(same(made, o.head), "false");
  EXPECT_TRUE(samePlace(asSyntax(made)->source, asSyntax(there)->source));
  // Equal binding ids decide whatever the scopes.
  Syntax bound = *asSyntax(o.head);
  // The term is copied before the binding is set, because o.head must stay unbound for the last
  // comparison of this group.
  auto term = std::make_shared<syntaxTerm>(*bound.term);
  term->binding = 77;
  bound.term = term;
  Syntax boundThere = WithScopes(bound, o.otherScopes);
  EXPECT_EQ(same(syntaxValue(bound), syntaxValue(boundThere)), "true");
  // The reverse case: name and scopes agree, but only one side has a binding id, and that is
  // enough to make them differ.
  EXPECT_EQ(same(syntaxValue(bound), o.head), "false");

  // Moving syntax into a context replaces every node's scopes; its source
  // stays its own.
  const Value moved = call(session, "syntax.introduce-at-call-site", {there, o.line}).value;
  const Syntax& m = *asSyntax(moved);
  EXPECT_TRUE(samePlace(m.source, asSyntax(o.line)->source));
  // The list must equal exactly one id, which shows that the use-site scope was replaced and not
  // merely joined by the new one.
  EXPECT_EQ(m.scopes.IDs(kSyntaxPhase), std::vector<ScopeID>{o.other.id});
  // Looks at b inside the vector [b c], and the next check at the 1 in the child line "g 1", so
  // the change has to reach nested items as well as children.
  EXPECT_EQ(m.form->terms[2].term->items[0].scopes.IDs(kSyntaxPhase), std::vector<ScopeID>{o.other.id});
  EXPECT_EQ(m.form->children[0].form->terms[1].scopes.IDs(kSyntaxPhase), std::vector<ScopeID>{o.other.id});

  // A literal and a form built in a context carry it too.
  const Value literal = call(session, "syntax.literal", {there, Value::integer(1)}).value;
  EXPECT_EQ(asSyntax(literal)->scopes.IDs(kSyntaxPhase), std::vector<ScopeID>{o.other.id});
  const Value form = call(session, "syntax.form-of", {there, value::makeList({literal}), Value::nil()}).value;
  EXPECT_EQ(asSyntax(form)->scopes.IDs(kSyntaxPhase), std::vector<ScopeID>{o.other.id});
  // The new form takes its place from its head identifier, just as a made identifier takes it from
  // its context.
  EXPECT_TRUE(samePlace(asSyntax(form)->source, asSyntax(there)->source));

  // syntax.error: the message as given, at the object's place and module.
  BuiltinOutcome stop = call(session, "syntax.error", {o.vector, value::makeString("bad vector")});
  ASSERT_TRUE(stop.diagnostic);
  EXPECT_EQ(stop.diagnostic->code, "S0010");
  EXPECT_EQ(stop.diagnostic->message, "bad vector");
  EXPECT_EQ(stop.diagnostic->path, "main.tvn");
  // The place of [b c], offsets 4 to 9, and not the callSpan() that the other failures report.
  EXPECT_EQ(stop.diagnostic->primary, asSyntax(o.vector)->source.span);
}

}  // namespace
}  // namespace tavrine::check
