// The tree's helpers, its deep copy and its serialised form.
#include <gtest/gtest.h>

#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_clone.h"
#include "phase0/syntax/syntax_json.h"
#include "syntax_dump.h"

namespace tavrine::phase0 {
namespace {

// Checks how terms name themselves, that a cloned parse shares nothing with its source, and the
// exact JSON of terms and diagnostics. pathTerm builds the terms that need a chosen binding: {"x",
// "y"} gives the text x.y, and the parts are joined before the list is moved into the details. The
// clone test starts from parsed text and uses the one-line dumps as snapshots, so that an edit
// leaking from the copy into the source changes a string.
Term pathTerm(std::vector<std::string> parts, ScopeID binding = 0) {
  Term t;
  t.kind = TermKind::Path;
  t.details().binding = binding;
  for (size_t i = 0; i < parts.size(); ++i) t.text += (i ? "." : "") + parts[i];
  t.details().partList = std::move(parts);
  return t;
}

TEST(SyntaxTree, DiagnosticErrorText) {
  Diagnostic d;
  d.code = "P0004";
  d.path = "main.tvn";
  d.message = "unclosed string";
  d.primary = Span{{40, 3, 7}, {41, 3, 8}};
  d.fixes.push_back(DiagnosticFix{"Insert closing quote", d.primary, "\""});
  EXPECT_EQ(d.Error(), "P0004 at 3:7: unclosed string");
  EXPECT_EQ(d.toError().text(), d.Error());
}

TEST(SyntaxTree, BindingNames) {
  // The NUL byte is built as a one-character string because a literal that began with it would
  // read as empty when taken as a C string.
  const std::string hidden = std::string(1, '\0') + "binding:12";
  Term bound = pathTerm({"x", "y"}, 12);
  // With a binding the whole path x.y answers to the hidden name alone; bindingParts still keeps y
  // after it. Without one, below, the written names are used.
  EXPECT_EQ(bound.BindingName(), hidden);
  EXPECT_EQ(bound.BindingRootName(), hidden);
  EXPECT_EQ(bindingParts(bound), (std::vector<std::string>{hidden, "y"}));
  EXPECT_EQ(bound.parts(), (std::vector<std::string>{"x", "y"}));

  Term unbound = pathTerm({"x", "y"});
  EXPECT_EQ(unbound.BindingRootName(), "x");
  EXPECT_EQ(unbound.BindingName(), "x.y");
  EXPECT_EQ(bindingParts(unbound), unbound.parts());

  Term keyword;
  keyword.kind = TermKind::Keyword;
  keyword.text = "k";
  EXPECT_EQ(keyword.BindingRootName(), "k");
  keyword.details().binding = 3;
  EXPECT_TRUE(bindingParts(keyword).empty());
}

TEST(SyntaxTree, APathWithoutAPartListHasItsTextAsItsOnePart) {
  Term t;
  EXPECT_TRUE(t.parts().empty());  // no text, no parts
  t.text = "x";
  EXPECT_EQ(t.parts(), std::vector<std::string>{"x"});
  t.details().partList = {"a", "b"};
  EXPECT_EQ(t.parts(), (std::vector<std::string>{"a", "b"}));
  t.clearPartList();
  // The text is still "x" here, so the empty result comes from the kind, not from missing text.
  t.kind = TermKind::Keyword;
  EXPECT_TRUE(t.parts().empty());
}

TEST(SyntaxTree, DetailsAreMadeOnlyWhenWritten) {
  Term t;
  EXPECT_EQ(t.binding(), 0u);
  // These reads run before hasDetails(), so a getter that created details just to answer would
  // fail the next check.
  EXPECT_TRUE(t.typeName().empty() && t.typeParameters().empty() && t.stringParts().empty());
  EXPECT_FALSE(t.hasDetails());
  t.details().typeName.push_back("Int");
  Term moved = std::move(t);
  EXPECT_EQ(moved.typeName(), std::vector<std::string>{"Int"});
  EXPECT_EQ(moved.binding(), 0u);
}

TEST(SyntaxTree, HeadIsTheFirstPathTerm) {
  EXPECT_EQ(Parse("if c").module->forms[0].Head(), "if");
  EXPECT_EQ(Parse("\"if\" c").module->forms[0].Head(), "");
  EXPECT_EQ(Form().Head(), "");
}

TEST(SyntaxClone, CopyIsIndependentOfItsSource) {
  // The stray ")" at the end gives the diagnostic whose fixes are cleared in the copy below.
  ParseResult source = Parse("if a\n  f x \"s{y}\" [p (q)]\nelif b\n  g\nelse\n  h\n)");
  ParseResult copy = CloneParseResult(source);
  const std::string before = testing::dumpForms(source.module->forms);
  EXPECT_EQ(testing::dumpForms(copy.module->forms), before);
  EXPECT_EQ(testing::dumpDiagnostics(copy.diagnostics), testing::dumpDiagnostics(source.diagnostics));
  EXPECT_EQ(copy.module->span, source.module->span);

  // The elif is folded into the if as its last child, after the f line. writtenAsElif and the else
  // span do not show in the dump, so they are checked on their own.
  Form& tail = copy.module->forms[0].children[1];
  EXPECT_TRUE(tail.writtenAsElif);
  EXPECT_EQ(tail.elseSpan(), source.module->forms[0].children[1].elseSpan());

  // The edits reach into nested data of several kinds: terms[3].items[1] is the group (q), and
  // stringParts()[1] of terms[2] is the interpolated {y}. A pointer shared with the source would
  // carry such an edit over.
  Form& branch = copy.module->forms[0].children[0];
  branch.terms[0].text = "changed";
  branch.terms[0].details().partList = {"changed", "part"};
  branch.terms[3].items[1].expr->terms.clear();
  branch.terms[2].stringParts()[1].expr->terms[0].text = "z";
  tail.children.pop_back();
  copy.diagnostics[0].fixes.clear();
  EXPECT_EQ(testing::dumpForms(source.module->forms), before);
  EXPECT_FALSE(source.diagnostics[0].fixes.empty());
}

TEST(SyntaxClone, MissingModuleAndEmptyModule) {
  ParseResult noModule;
  noModule.diagnostics.push_back(Diagnostic{"P0001", "", "m", {}, {}, {}, {}});
  ParseResult copy = CloneParseResult(noModule);
  EXPECT_FALSE(copy.module);
  ASSERT_EQ(copy.diagnostics.size(), 1u);
  ParseResult empty = CloneParseResult(Parse("# only"));
  ASSERT_TRUE(empty.module);
  EXPECT_TRUE(empty.module->forms.empty());
  EXPECT_EQ(empty.module->span.end.offset, 6);
}

// A failed result is recorded but does not stop the test; the empty string returned then fails the
// comparison as well.
std::string compact(const Result<std::string>& r) {
  EXPECT_TRUE(r.has_value());
  return r.value_or("");
}

TEST(SyntaxJson, KeysLeftOutWhenEmpty) {
  json::WriterOptions options{.indent = false};
  json::Writer w(options);
  Term x = pathTerm({"x"});
  x.span = Span{{0, 1, 1}, {1, 1, 2}};
  writeTerm(w, x);
  EXPECT_EQ(compact(w.finish()),
            R"({"kind":"path","text":"x","parts":["x"],"span":{"start":{"offset":0,"line":1,"column":1},)"
            R"("end":{"offset":1,"line":1,"column":2}}})");

  Diagnostic d{"P0001", "", "expected an expression", Span{{0, 1, 1}, {1, 1, 2}}, {}, {}, {}};
  EXPECT_EQ(compact(DiagnosticJSON(d, options)),
            R"({"code":"P0001","message":"expected an expression","primary":{"start":{"offset":0,"line":1,"column":1},)"
            R"("end":{"offset":1,"line":1,"column":2}}})");
}

TEST(SyntaxJson, FullDiagnosticAndParseResult) {
  json::WriterOptions options{.indent = false};
  Span s{{0, 1, 1}, {0, 1, 1}};
  Diagnostic d{"S0001", "a.tvn", "m", s, {s}, {DiagnosticFix{"T", s, ""}},
               {MacroDiagnosticFrame{"mac", SyntaxSource{"b.tvn", s}, SyntaxSource{"a.tvn", s}}}};
  std::string text = compact(DiagnosticJSON(d, options));
  const std::string sp = R"({"start":{"offset":0,"line":1,"column":1},"end":{"offset":0,"line":1,"column":1}})";
  // An empty newText keeps its key, unlike an empty diagnostic path.
  EXPECT_EQ(text, R"({"code":"S0001","path":"a.tvn","message":"m","primary":)" + sp + R"(,"secondary":[)" + sp +
                      R"(],"fixes":[{"title":"T","span":)" + sp + R"(,"newText":""}],"macroStack":[{"macro":"mac",)" +
                      R"("definition":{"module":"b.tvn","span":)" + sp + R"(},"invocation":{"module":"a.tvn","span":)" +
                      sp + "}}]}");

  std::string parsed = compact(ParseResultJSON(Parse("if a\n  \"x{y}\"\nelse\n  [1]\n )"), options));
  for (const char* key : {"\"module\"", "\"forms\"", "\"children\"", "\"stringParts\"", "\"expr\"", "\"items\"",
                          "\"diagnostics\"", "\"malformed\":true"})
    EXPECT_NE(parsed.find(key), std::string::npos) << key;
  EXPECT_EQ(compact(ParseResultJSON(ParseResult{}, options)), "{}");
  // An empty text still has a module, so forms appears as an empty array; only the empty
  // diagnostics list is left out.
  EXPECT_EQ(compact(ParseResultJSON(Parse(""), options)),
            R"({"module":{"forms":[],"span":)" + sp + "}}");
}

}  // namespace
}  // namespace tavrine::phase0
