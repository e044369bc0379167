// The language service's records in JSON: each record's keys in their fixed
// order, the members marked so left out when empty, and the text read back
// into the same record.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "language/records_json.h"
#include "language/service.h"

namespace tavrine::language {
namespace {

Span spanOf(int32_t start, int32_t end) { return Span{{start, 1, start + 1}, {end, 2, end + 1}}; }

// A failed write comes back as a text starting with "error: ", so it shows in the failed
// comparison with its message and no empty result is dereferenced.
template <class Record>
std::string written(const Record& r) {
  // The expected texts contain no spaces or line breaks between tokens, so indenting must be off
  // for them to match.
  json::Writer w(json::WriterOptions{.indent = false});
  writeJSON(w, r);
  auto text = w.finish();
  return text ? *text : "error: " + text.error().message;
}

// The record is built and written when write is called, not when the list is made. In json the
// spans stand as $A and $B until withSpans() replaces them.
struct Case {
  std::string name;
  std::function<std::string()> write;
  std::string json;
};

std::vector<Case> cases() {
  // These two must stay equal to the spans spelt out in withSpans(): a is $A (0 to 3) and b is $B
  // (4 to 9). A change on one side alone breaks nearly all the cases.
  const Span a = spanOf(0, 3), b = spanOf(4, 9);
  const Location location{"m.tvn", a};
  // Sets just three members, so the analysis case also shows that a diagnostic's path, secondary
  // spans, fixes and macro stack leave no key behind when empty.
  Diagnostic d;
  d.code = "S0003";
  d.message = "wrong";
  d.primary = a;
  // One entry in each list makes every list key appear, which pins their order in the text. The
  // "empty analysis" case is the counterpart: with all lists empty the result is {}.
  DocumentAnalysis full;
  full.Diagnostics = {d};
  full.CallIssues = {CallIssue{a, "surplus", {b}}};
  full.ModuleIssues = {ModuleIssue{"M0001", "cycle", a}};
  full.ImportSuggestions = {ImportSuggestion{a, "Import x", "x", {Edit{"m.tvn", b, "import x\n"}}}};
  full.SemanticTokens = {SemanticToken{a, "function", {"declaration"}}};
  full.FoldingRanges = {FoldingRange{b, "region"}};
  full.ModuleLinks = {ModuleLink{a, "file:///x.tvn"}};
  // The lambdas capture by copy because they run after this function has returned, when a, b,
  // location and full no longer exist. Capturing by reference would leave them dangling.
  return {
      {"location", [=] { return written(location); }, R"({"path":"m.tvn","span":$A})"},
      {"edit", [=] { return written(Edit{"m.tvn", a, "y"}); }, R"({"path":"m.tvn","span":$A,"newText":"y"})"},
      {"module issue", [=] { return written(ModuleIssue{"M0002", "missing", a}); },
       R"({"code":"M0002","message":"missing","span":$A})"},
      {"call issue without extra", [=] { return written(CallIssue{a, "short", {}}); },
       R"({"span":$A,"message":"short"})"},
      {"folding range without kind", [=] { return written(FoldingRange{a, ""}); }, R"({"span":$A})"},
      {"highlight", [=] { return written(Highlight{a, "write"}); }, R"({"span":$A,"kind":"write"})"},
      {"hover", [=] { return written(Hover{a, "def f", "function", "Adds."}); },
       R"({"range":$A,"header":"def f","kind":"function","documentation":"Adds."})"},
      {"hover without documentation", [=] { return written(Hover{a, "def f", "function", ""}); },
       R"({"range":$A,"header":"def f","kind":"function"})"},
      {"completion", [=] { return written(Completion{"map", "function", "builtin"}); },
       R"({"label":"map","kind":"function","detail":"builtin"})"},
      {"completion without detail", [=] { return written(Completion{"map", "function", ""}); },
       R"({"label":"map","kind":"function"})"},
      {"token without modifiers", [=] { return written(SemanticToken{a, "keyword", {}}); },
       R"({"span":$A,"type":"keyword"})"},
      {"selection range", [=] { return written(SelectionRange{a}); }, R"({"span":$A})"},
      {"symbol", [=] { return written(Symbol{"f", "function", "m", location}); },
       R"({"name":"f","kind":"function","container":"m","location":{"path":"m.tvn","span":$A}})"},
      {"symbol without container", [=] { return written(Symbol{"f", "function", "", location}); },
       R"({"name":"f","kind":"function","location":{"path":"m.tvn","span":$A}})"},
      {"call hierarchy item", [=] { return written(CallHierarchyItem{"f", "function", location, b}); },
       R"({"name":"f","kind":"function","location":{"path":"m.tvn","span":$A},"selection":$B})"},
      {"incoming call", [=] { return written(IncomingCall{{"f", "function", location, b}, {a, b}}); },
       R"({"from":{"name":"f","kind":"function","location":{"path":"m.tvn","span":$A},"selection":$B},)"
       R"("fromRanges":[$A,$B]})"},
      {"outgoing call", [=] { return written(OutgoingCall{{"g", "function", location, b}, {}}); },
       R"({"to":{"name":"g","kind":"function","location":{"path":"m.tvn","span":$A},"selection":$B},)"
       R"("fromRanges":[]})"},
      {"type hierarchy item", [=] { return written(TypeHierarchyItem{"T", "record", location, b}); },
       R"({"name":"T","kind":"record","location":{"path":"m.tvn","span":$A},"selection":$B})"},
      {"analysis", [=] { return written(full); },
       R"({"diagnostics":[{"code":"S0003","message":"wrong","primary":$A}],"callIssues":[{"span":$A,)"
       R"("message":"surplus","extra":[$B]}],"moduleIssues":[{"code":"M0001","message":"cycle","span":$A}],)"
       R"("importSuggestions":[{"span":$A,"title":"Import x","module":"x","edits":[{"path":"m.tvn","span":$B,)"
       R"("newText":"import x\n"}]}],"semanticTokens":[{"span":$A,"type":"function",)"
       R"("modifiers":["declaration"]}],"foldingRanges":[{"span":$B,"kind":"region"}],)"
       R"("moduleLinks":[{"range":$A,"target":"file:///x.tvn"}]})"},
      {"empty analysis", [] { return written(DocumentAnalysis{}); }, R"({})"},
  };
}

// The expected texts write the two spans as $A and $B.
std::string withSpans(std::string text) {
  const std::pair<std::string_view, std::string_view> spans[] = {
      {"$A", R"({"start":{"offset":0,"line":1,"column":1},"end":{"offset":3,"line":2,"column":4}})"},
      {"$B", R"({"start":{"offset":4,"line":1,"column":5},"end":{"offset":9,"line":2,"column":10}})"},
  };
  // Searching from the start again after each replacement ends, since neither span text contains a
  // mark. "[$A,$B]" takes one round for each mark, and a text without marks passes through
  // unchanged.
  for (auto [mark, span] : spans)
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), span);
  return text;
}

TEST(LanguageRecordsJson, WrittenForms) {
  for (const Case& c : cases()) EXPECT_EQ(c.write(), withSpans(c.json)) << c.name;
}

// Every text reads back into the record that writes it again, the
// diagnostics' fixes, related spans and macro frames included.
TEST(LanguageRecordsJson, ReadBackAsWritten) {
  // Fills the members that the written forms above leave empty. Each span has its own offsets, so
  // two members swapped while reading would change the text.
  Diagnostic d;
  d.code = "M0003";
  d.path = "m.tvn";
  d.message = "from a macro";
  d.primary = spanOf(1, 2);
  d.secondary = {spanOf(3, 4)};
  d.fixes = {{"Remove", spanOf(5, 6), ""}};
  d.macroStack = {{"twice", {"lib.tvn", spanOf(7, 8)}, {"m.tvn", spanOf(9, 10)}}};
  DocumentAnalysis analysis;
  // The second diagnostic leaves most members at their defaults, so their absent keys must read
  // back as the same defaults next to a full entry in the same list.
  analysis.Diagnostics = {d, Diagnostic{.code = "S0001", .message = "plain"}};
  analysis.CallIssues = {CallIssue{spanOf(0, 1), "surplus", {spanOf(2, 3)}}};
  analysis.SemanticTokens = {SemanticToken{spanOf(0, 1), "macro", {"declaration", "readonly"}}};
  const std::string text = written(analysis);
  DocumentAnalysis back;
  // An assertion, not an expectation: the lines below index into back, which would be out of
  // bounds after a failed read.
  ASSERT_TRUE(jsonvalue::DecodeStrict(text, back));
  EXPECT_EQ(written(back), text);
  // Comparing texts cannot show a member that is lost by writer and reader alike, so one deeply
  // nested value is checked directly. It is the second location of the macro frame.
  EXPECT_EQ(back.Diagnostics[0].macroStack[0].invocation.span, spanOf(9, 10));

  // A call nests an item, a location and a list of spans, so this reads records inside records
  // outside of an analysis.
  IncomingCall call{{"f", "function", Location{"m.tvn", spanOf(0, 1)}, spanOf(1, 2)}, {spanOf(3, 4)}};
  IncomingCall callBack;
  ASSERT_TRUE(jsonvalue::DecodeStrict(written(call), callBack));
  EXPECT_EQ(written(callBack), written(call));
  // An offset of 9999999999 does not fit in 32 bits; it is held at 2147483647 and neither wraps
  // nor fails the read. The end offset 0 lies before the start, and reading accepts that too.
  Span wide;
  ASSERT_TRUE(jsonvalue::DecodeStrict(
      R"({"start":{"offset":9999999999,"line":1,"column":1},"end":{"offset":0,"line":1,"column":1}})", wide));
  EXPECT_EQ(wide.start.offset, std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace tavrine::language
