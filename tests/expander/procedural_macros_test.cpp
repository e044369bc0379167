// Procedural macros reach a transformer session only through the builder a
// caller hands down. Without one they are refused; with a stand-in session
// the run's side of the contract shows: the transformer units, the
// arguments a transformer gets and what becomes of its result.
#include <gtest/gtest.h>

#include "expander/expansion_fixture.h"
#include "expander/syntax_quotation.h"
#include "phase0/syntax/render.h"
#include "phase0/syntax/syntax_clone.h"

namespace tavrine::expander::testing {

using namespace tavrine::phase0;

namespace {

const std::string kProcedural = "macro keep [body]\n  expand\n    body\n";

TEST(ProceduralMacros, RefusedWithoutATransformerSession) {
  EXPECT_EQ(expandText("def f [x]\n  x\n" + kProcedural + "keep 1").error(),
            "S0010 main.tvn:3:1: procedural macros need a transformer session, which this caller does not give");
  // Declaring one is enough, in either phase, and it is parsed first.
  EXPECT_EQ(expandFiles({{"main.tvn", "use syntax \"lib\"\n1"}, {"lib.tvn", "syntax\n  " + std::string("macro m [b]\n    expand\n      b")}})
                .error(),
            "S0010 lib.tvn:2:3: procedural macros need a transformer session, which this caller does not give");
  // No session is offered here either, yet the repeated parameter is what gets reported, so the
  // parameter list is checked ahead of the refusal.
  EXPECT_EQ(expandText("macro bad [b b]\n  expand\n    b").error(), "S0010 main.tvn:1:1: duplicate macro parameter b");
}

// What the stand-in session saw; it outlives the run, which drops the
// session when it ends.
struct Seen {
  std::vector<std::string> calls;
  std::vector<ScopeID> introductions;
  // Overwritten by each call, unlike the two lists above, so it holds the arguments of the last
  // one.
  std::vector<Syntax> arguments;
};

// A stand-in for the checking session: each transformer answers as the
// test says; rule templates are quoted as the run would quote them alone.
class FakeSession : public TransformerSession {
 public:
  using Answer = std::function<std::expected<std::optional<Syntax>, Diagnostic>(std::vector<Syntax>&)>;

  // seen is kept by reference, so its owner has to outlive the session.
  FakeSession(TransformerSessionRequest request, Seen& seen) : request_(std::move(request)), seen_(seen) {}

  // The call is recorded before the answer runs, because an answer gets the vector by mutable
  // reference and could change it. introduction is dereferenced unchecked, so the run has to pass
  // a scope.
  std::expected<std::optional<Syntax>, Diagnostic> callTransformer(const std::string& name,
                                                                   std::vector<Syntax> arguments, const SyntaxSource&,
                                                                   std::shared_ptr<const Scope> introduction) override {
    seen_.calls.push_back(name);
    seen_.introductions.push_back(introduction->id);
    seen_.arguments = arguments;
    return answer(arguments);
  }

  // The operands and the quotation share one state, so both work with the same context, module
  // scopes and introduction scope. Success gives a filled optional; an empty one would mean a
  // result that is not syntax.
  std::expected<std::optional<Syntax>, Diagnostic> evalTemplate(const Form& quotation, const SyntaxBindings& bindings,
                                                                const std::string& module, const SyntaxSource&,
                                                                std::shared_ptr<const Scope> introduction) override {
    QuotationState state{request_.context.get(), request_.moduleScopes, std::move(introduction)};
    PatternVariableOperands operands(bindings, module, state);
    auto quoted = evalSyntaxQuote(quotation, module, state, operands);
    if (!quoted) return std::unexpected(quoted.error());
    return std::optional<Syntax>(std::move(*quoted));
  }

  TransformerSessionRequest request_;
  Seen& seen_;
  // Acts as the identity for a macro of one parameter. front() needs an argument, so a macro with
  // no parameters must be given its own answer.
  Answer answer = [](std::vector<Syntax>& arguments) -> std::expected<std::optional<Syntax>, Diagnostic> {
    return arguments.front();
  };
};

// The builder lambda captures this, so a Harness must stay where it was constructed and outlive
// the run that uses its services.
struct Harness {
  bool built = false;
  Seen seen;
  std::vector<std::string> units;  // "path: forms"
  std::string entry;
  FakeSession::Answer answer;
  ExpansionServices services;

  Harness() {
    services.buildTransformerSession = [this](TransformerSessionRequest request)
        -> std::expected<std::unique_ptr<TransformerSession>, std::vector<Diagnostic>> {
      // request is moved into the FakeSession further down, so the entry and units have to be read
      // first.
      entry = request.entry;
      for (const moduleUnit& unit : request.units) {
        std::vector<Form> forms;
        for (const Form* f : unit.forms) forms.push_back(cloneForm(*f));
        units.push_back(unit.name + ":\n" + renderForms(forms));
      }
      auto made = std::make_unique<FakeSession>(std::move(request), seen);
      // An unset answer is an empty function, which throws when called, so the session's default
      // stays in place instead.
      if (answer) made->answer = answer;
      built = true;
      return made;
    };
  }
};

TEST(ProceduralMacros, TransformerUnits) {
  Harness h;
  const fileList files = {
      {"main.tvn", "use \"a\"\nuse \"c\"\n1"},
      {"a.tvn",
       "syntax\n  export [b]\n  def helper [x]\n    x\n  macro b [x]\n    expand\n      x\nmacro a [x: Syntax] -> Syntax\n  expand\n    helper x\n"},
      {"c.tvn", "macro c [x]\n  expand\n    x\n"},
  };
  const expansion e = expandFiles(files, &h.services);
  ASSERT_TRUE(e.ok()) << e.error();
  ASSERT_EQ(h.units.size(), 2u);
  // The export line is gone, helper has become a top-level def, and each macro is a function whose
  // body is what stood under expand. The function for b follows the one for a although b is
  // declared first.
  EXPECT_EQ(h.units[0],
            "a.tvn:\ndef helper [x]\n  x\n\ndef __syntax_transformer_a [x: Syntax] -> Syntax\n  helper x\n\n"
            "def __syntax_transformer_b [x]\n  x\n");
  EXPECT_EQ(h.units[1], "c.tvn:\ndef __syntax_transformer_c [x]\n  x\n");
  EXPECT_EQ(h.entry, "a.tvn");
}

TEST(ProceduralMacros, NoProceduralMacroBuildsNoSession) {
  Harness h;
  const expansion e = expandText("macro t [x]\n  syntax\n    x\nt 1", &h.services);
  ASSERT_TRUE(e.ok());
  EXPECT_FALSE(h.built);
}

TEST(ProceduralMacros, ArgumentsAndTheirScopes) {
  Harness h;
  // Returns the block. The default would return head, a term, which the run does not accept as a
  // result.
  h.answer = [](std::vector<Syntax>& a) -> std::expected<std::optional<Syntax>, Diagnostic> { return a.back(); };
  const expansion e = expandText("macro two [head body]\n  expand\n    body\ntwo x\n  only-line", &h.services);
  ASSERT_TRUE(e.ok()) << e.error();
  ASSERT_TRUE(h.built);
  EXPECT_EQ(h.seen.calls, std::vector<std::string>{"main.tvn::__syntax_transformer_two"});
  ASSERT_EQ(h.seen.arguments.size(), 2u);
  EXPECT_EQ(h.seen.arguments[0].kind, SyntaxKind::Term);
  // A block of one line is a sequence of one form.
  EXPECT_EQ(h.seen.arguments[1].kind, SyntaxKind::Sequence);
  EXPECT_EQ(h.seen.arguments[1].elements().size(), 1u);
  // The call site's module and use-site scopes; the use-site scope is drawn
  // just before the introduction scope.
  const std::vector<ScopeID> ids = h.seen.arguments[0].scopes.IDs(kSyntaxPhase);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1] + 1, h.seen.introductions[0]);
  EXPECT_EQ(h.seen.arguments[1].elements()[0].source.module, "main.tvn");
  EXPECT_EQ(e.source("main.tvn"), "only-line\n");
}

TEST(ProceduralMacros, ResultsOfTheTransformer) {
  struct Case {
    const char* what;
    FakeSession::Answer answer;
    std::string expected;
  };
  auto failing = [](std::vector<Syntax>&) -> std::expected<std::optional<Syntax>, Diagnostic> {
    Diagnostic d;
    d.code = "S0010";
    d.message = "told to fail";
    d.primary = Span{{0, 9, 9}, {0, 9, 10}};
    return std::unexpected(d);
  };
  const Case cases[] = {
      {"not syntax", [](std::vector<Syntax>&) -> std::expected<std::optional<Syntax>, Diagnostic> { return std::nullopt; },
       "S0010 main.tvn:4:1: macro transformer must return Syntax"},
      {"a term", [](std::vector<Syntax>& a) -> std::expected<std::optional<Syntax>, Diagnostic> {
         return a[0].elements()[0].form->terms[0];
       },
       "S0010 main.tvn:4:1: macro transformer must return a form or form sequence"},
      {"an empty sequence", [](std::vector<Syntax>&) -> std::expected<std::optional<Syntax>, Diagnostic> {
         return makeSequence({}, ScopeSet{}, {});
       },
       "after\n"},
      {"its own diagnostic", failing, "S0010 main.tvn:9:9: told to fail"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.answer = c.answer;
    const expansion e = expandText(kProcedural + "keep\n  let y 1\n  show y\nafter", &h.services);
    EXPECT_EQ(e.ok() ? e.source("main.tvn") : e.error(), c.expected) << c.what;
    if (std::string(c.what) == "its own diagnostic") {
      ASSERT_EQ(e.diagnostics.size(), 1u);
      ASSERT_FALSE(e.diagnostics[0].secondary.empty());
      EXPECT_EQ(e.diagnostics[0].secondary.back().start.line, 1);  // the declaration
      EXPECT_EQ(e.diagnostics[0].macroStack.size(), 1u);
    }
    // A call that expands to nothing still leaves its entry in the trace.
    if (std::string(c.what) == "an empty sequence") {
      ASSERT_EQ(e.trace.size(), 1u);
      EXPECT_TRUE(e.trace[0].Result.empty());
    }
  }
}

// The default answer returns the block untouched, so `let y 1` is the caller's own text, and still
// it must not capture the `show y` after the call.
TEST(ProceduralMacros, SplicedLinesAreHygienicAndKeepTheCallersNames) {
  Harness h;
  const expansion e = expandText(kProcedural + "let y 0\nkeep\n  let y 1\n  show y\nshow y", &h.services);
  ASSERT_TRUE(e.ok()) << e.error();
  // The spliced binder gets a fresh id its own reference shares; the
  // caller's y after it is the first y.
  EXPECT_EQ(e.bound("main.tvn"), "let y#1 0\nlet y#2 1\nshow y#2\nshow y#1\n");
}

TEST(ProceduralMacros, ArityIsCheckedFirst) {
  Harness h;
  EXPECT_EQ(expandText(kProcedural + "keep 1 2", &h.services).error(), "S0010 main.tvn:4:1: macro keep expects 1 argument");
}

}  // namespace
}  // namespace tavrine::expander::testing
