// The name model: definitions and their keys and spans, lexical scopes,
// type parameters, term lookup and resolution order.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "language/name_model.h"

namespace tavrine::language {
namespace {

// Keeps each parse result in a function static, so the returned module, and the terms and forms
// tests take from it by reference, stay valid after the call and while later texts are parsed.
const Module& parsed(const std::string& text) {
  static std::vector<ParsePtr> kept;
  kept.push_back(parseLanguage(text));
  return *kept.back()->module;
}

// Constructors are keyed directly under the module path, with the variant as their owner, while
// fields are keyed under their record. A macro inside a syntax block has the kind macro, but a
// top-level one is a plain declaration. The last line, async load, defines nothing: load comes
// from async def alone. The list is in key order, not source order.
TEST(ModuleDefinitions, KeysKindsAndSpans) {
  const Module& m = parsed(
      "record Person\n  name: String\n  age: Int\n\nvariant Shape\n  Circle radius: Float\n  Empty\n\n"
      "macro top [x]\n  x\n\nsyntax\n  macro inner [x]\n    x\n\nasync def load []\n  1\n\nasync load\n");
  Definitions defs = moduleDefinitions("shapes.tvn", &m);
  std::vector<std::string> shown;
  for (const auto& [key, d] : defs) shown.push_back(key + " " + d.kind + " " + d.owner);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "shapes.tvn::Circle variant constructor shapes.tvn::Shape",
                       "shapes.tvn::Empty variant constructor shapes.tvn::Shape",
                       "shapes.tvn::Person record type ",
                       "shapes.tvn::Person.age record field shapes.tvn::Person",
                       "shapes.tvn::Person.name record field shapes.tvn::Person",
                       "shapes.tvn::Shape variant type ",
                       "shapes.tvn::inner macro ",
                       "shapes.tvn::load declaration ",
                       "shapes.tvn::top declaration ",
                   }));
  // The span covers the field's name without its colon: the first line takes 14 characters, two
  // spaces follow, and name runs from 16 to 20.
  const definition& name = defs.at("shapes.tvn::Person.name");
  EXPECT_EQ(name.span.start.offset, 16);
  EXPECT_EQ(name.span.end.offset, 20);
}

// The alias is the last part of the path without its extension, and a relative path is resolved
// from the importing file's folder: app/ plus ../lib/util.tvn gives lib/util.tvn. The std module
// gets an entry though the files lack it, and the use line without a quoted path adds none.
TEST(ImportsFor, AliasesAndResolvedPaths) {
  Files files = {{"lib/util.tvn", ""}};
  const Module& m = parsed("use syntax \"std/control\"\nuse \"../lib/util.tvn\"\nuse syntax a b\n");
  Imports imports = importsFor(files, "app/view.tvn", &m);
  EXPECT_EQ(imports, (Imports{{"control", "std/control.tvn"}, {"util", "lib/util.tvn"}}));
}

// Names gather from bare words, bracketed vectors and indented child lines, over more than one
// export form. Exporting the variant d brings in its constructors One and Two. Without an export
// form the top-level names count, but not the record's field x.
TEST(ExportedNames, FormsVectorsChildrenAndMembers) {
  const Module& m = parsed("export a [b c] d\n  e\nvariant d\n  One\n  Two\nexport\n  f\n");
  auto names = exportedNames("m.tvn", &m);
  EXPECT_EQ(names, (std::set<std::string>{"One", "Two", "a", "b", "c", "d", "e", "f"}));
  const Module& none = parsed("def g []\n  1\nrecord R\n  x: Int\n");
  EXPECT_EQ(exportedNames("m.tvn", &none), (std::set<std::string>{"R", "g"}));
}

TEST(ValidName, Table) {
  for (const char* bad : {"", "a.b", "a b", "let", "x:", "(x"}) EXPECT_FALSE(validName(bad)) << bad;
  for (const char* good : {"count", "empty?", "grand-total"}) EXPECT_TRUE(validName(good)) << good;
}

TEST(Spans, NameAndMemberSpansCountCodePoints) {
  // Offsets here are bytes and columns start at 1. The second line begins at byte 19 and the
  // member count at byte 36, 17 bytes later; the two letters take two bytes each, so 15 code
  // points precede it and its column is 16.
  std::string text = "def f [count: Int]\n  g \"\u00e4\u00e4\" model.count\n";
  const Module& m = parsed(text);
  const Term& annotation = m.forms[0].terms[2].items[0];
  Span ns = nameSpan(annotation);
  EXPECT_EQ(ns.start.offset, 7);
  EXPECT_EQ(ns.end.offset, 12);
  EXPECT_EQ(ns.end.column, 13);
  const Term& path = m.forms[0].children[0].terms[2];
  Span ms = memberSpan(path);
  EXPECT_EQ(ms.end.offset - ms.start.offset, 5);
  // Columns count code points: the two-byte letters before it count once.
  EXPECT_EQ(ms.start, foldingPositionAt(text, ms.start.offset));
  EXPECT_EQ(ms.end, foldingPositionAt(text, ms.end.offset));
}

// The numbers beside the source lines are the offsets at which they start; adding the indent and
// the words before a name gives the offsets queried below. Changing one line shifts all that
// follow.
TEST(LexicalIndex, ShadowingAndScopes) {
  std::string text =
      "def f [x]\n"                     // 0
      "  let y 1\n"                     // 10
      "  let y (+ y 1)\n"               // 20
      "  for item in items :key item.id\n"  // 36
      "    item\n"                      // 69
      "  match y\n"                     // 78
      "    Ok value\n"                  // 88
      "      value\n"                   // 101
      "  value\n";                      // 113
  const Module& m = parsed(text);
  lexicalIndex index = buildLexicalIndex("a.tvn", &m);
  // Describes the binding that the term at an offset refers to, as its kind and the offset where
  // it was declared. That offset is the part of the key after the @, as in a.tvn::local@7. A term
  // without an entry in the index reads as free, and a place without a term as none.
  auto at = [&](int64_t offset) -> std::string {
    const Term* t = termAt(&m, offset);
    if (!t) return "none";
    auto it = index.occurrences.find(termKey(*t));
    return it == index.occurrences.end() ? "free" : it->second.kind + "@" + it->second.key.substr(it->second.key.find('@') + 1);
  };
  EXPECT_EQ(at(7), "parameter@7");
  // A let's value is read before its own name is bound, so in let y (+ y 1) the inner y still
  // refers to the y declared at 16, and only the one at 26 starts the new binding.
  EXPECT_EQ(at(31), "local binding@16");  // the y inside the second value is the first binding
  EXPECT_EQ(at(26), "local binding@26");
  EXPECT_EQ(at(73), "loop binding@42");
  EXPECT_EQ(at(50), "free");               // items: read outside the loop binding, unbound
  EXPECT_TRUE(index.qualifiers.contains(61));  // item.id
  EXPECT_EQ(at(107), "pattern binding@95");
  EXPECT_EQ(at(115), "free");              // the payload is visible in its case only
}

// A let with a body binds in that body only; `async fn` and an
// implementation's methods bind their parameters for their bodies, and an
// intrinsic's parameters are its own.
TEST(LexicalIndex, LetBodiesAsyncFunctionsAndMethods) {
  // The z at 23 is in the let's indented body and finds the binding at 15, while the z at 27, back
  // at the let's own level, is free. Without such a body a let binds for the lines after it, as
  // the test above shows.
  std::string text =
      "def f []\n"              // 0
      "  let z 1\n"             // 9
      "    z\n"                 // 19
      "  z\n"                   // 25
      "async fn [p]\n"          // 29
      "  p\n"                   // 42
      "implement Show Point\n"  // 46
      "  show [q]\n"            // 67
      "    q\n"                 // 78
      "intrinsic clamp [r]\n";  // 84
  const Module& m = parsed(text);
  lexicalIndex index = buildLexicalIndex("a.tvn", &m);
  auto at = [&](int64_t offset) -> std::string {
    const Term* t = termAt(&m, offset);
    if (!t) return "none";
    auto it = index.occurrences.find(termKey(*t));
    return it == index.occurrences.end() ? "free" : it->second.kind + "@" + it->second.key.substr(it->second.key.find('@') + 1);
  };
  EXPECT_EQ(at(23), "local binding@15");
  EXPECT_EQ(at(27), "free");
  EXPECT_EQ(at(44), "parameter@39");
  EXPECT_EQ(at(82), "parameter@75");
  EXPECT_EQ(at(101), "parameter@101");
}

// Occurrences are added in walk order, which is not always key order, and
// a key can be added twice: the map answers as assigning into a std::map
// in that order would.
TEST(LexicalIndex, OccurrencesAnswerAsAMapAssignedInWalkOrder) {
  std::deque<definition> defs;
  for (int i = 0; i < 6; ++i)
    defs.push_back(definition{"n" + std::to_string(i), "a.tvn", {}, "local binding", "k" + std::to_string(i), ""});
  // In the first order the key {1, 2} is added with 1, 3 and 5, and the last one must win; {5, 6}
  // and {5, 7} share a start, so the end must count in the order of keys.
  std::vector<std::vector<std::pair<SpanKey, int>>> orders = {
      {{{9, 10}, 0}, {{1, 2}, 1}, {{5, 6}, 2}, {{1, 2}, 3}, {{5, 7}, 4}, {{1, 2}, 5}, {{0, 0}, 2}}, {}, {}};
  // Far out of order (more moves than a nearly sorted walk makes), and
  // nearly in order, each with keys added more than once.
  for (int i = 0; i < 300; ++i) orders[1].push_back({SpanKey{(300 - i) / 2, 400}, i % 6});
  // Every third start steps back by two, giving -2, 1, 2, 1, 4, 5, 4 and so on. The start 1 is
  // added at i = 1 and again at i = 3, so definition 3 must answer for it.
  for (int i = 0; i < 300; ++i) orders[2].push_back({SpanKey{i + (i % 3 == 0 ? -2 : 0), 400}, i % 6});
  for (const auto& adds : orders) {
    OccurrenceMap map;
    std::map<SpanKey, const definition*> expected;
    for (const auto& [key, i] : adds) {
      map.add(key, &defs[i]);
      expected[key] = &defs[i];
    }
    // Lookups and iteration come after finish, once all entries are added; the std::map beside it
    // needs no such step.
    map.finish();
    // This must stop the test on a mismatch, since the loop below steps through expected by the
    // count of entries in map and would run past its end if map held more.
    ASSERT_EQ(map.size(), expected.size());
    size_t n = 0;
    for (const auto& [key, d] : map) {
      // Taking the n-th entry of the std::map checks the iteration order as well as the contents.
      // Definitions are compared by address, so a copy with equal fields would fail.
      auto it = std::next(expected.begin(), static_cast<long>(n++));
      EXPECT_EQ(key, it->first);
      EXPECT_EQ(&d, it->second);
      EXPECT_EQ(map.at(key), it->second);
      EXPECT_EQ(&map.find(key)->second, it->second);
    }
    EXPECT_FALSE(map.contains(SpanKey{5, 5}));
    EXPECT_EQ(map.find(SpanKey{999, 1000}), map.end());
  }
}

// The references of a local are its occurrences in walk order, with the
// heads of paths it starts; other locals' are apart.
TEST(LexicalIndex, ReferencesOfOneLocal) {
  std::string text =
      "def f [p q]\n"  // 0
      "  p.x\n"        // 12
      "  q\n"          // 18
      "  p\n";         // 22
  const Module& m = parsed(text);
  lexicalIndex index = buildLexicalIndex("a.tvn", &m);
  // The key names the parameter p by its declaration offset, 7. Its references are the
  // declaration, the head of p.x at 14 and the plain p at 24. The head's reference covers the one
  // letter, 14 to 15, whereas heads holds the span of the whole path, 14 to 17. No local is
  // declared at 8, so that key gives an empty list.
  auto refs = index.referencesTo("a.tvn::local@7");
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_TRUE(refs[0].declaration);
  EXPECT_EQ(refs[0].location.path, "a.tvn");
  EXPECT_EQ(refs[1].location.span.start.offset, 14);
  EXPECT_EQ(refs[1].location.span.end.offset, 15);
  EXPECT_EQ(refs[2].location.span.start.offset, 24);
  EXPECT_EQ(index.referencesTo("a.tvn::local@9").size(), 2u);
  EXPECT_TRUE(index.referencesTo("a.tvn::local@8").empty());
  EXPECT_TRUE(index.heads.contains(SpanKey{14, 17}));
  ASSERT_EQ(index.definitions.size(), 2u);
  EXPECT_EQ(index.definitions[0]->key, "a.tvn::local@7");
  EXPECT_EQ(index.definitions[1]->key, "a.tvn::local@9");
  EXPECT_EQ(index.definitions[1]->kind, "parameter");
}

// Form places come in walk order; the first place of a key is kept, as
// emplacing into a map would.
TEST(FormPlaces, FirstPlaceOfAKeyInWalkOrder) {
  const Module& m = parsed("def f [x]\n  g x\n  h (k x)\n");
  // Five adds make three keys. The repeated {9, 12} and {2, 5} carry other pointers the second
  // time, so a later add that replaced the first would show. This is the opposite of
  // OccurrenceMap, where the last add wins.
  std::vector<std::pair<SpanKey, formPlace>> adds = {
      {{9, 12}, {&m.forms[0], nullptr}}, {{2, 5}, {&m.forms[0], nullptr}}, {{9, 12}, {nullptr, &m.forms[0]}},
      {{2, 5}, {nullptr, nullptr}},      {{0, 1}, {nullptr, &m.forms[0]}}};
  FormPlaces places;
  std::map<SpanKey, formPlace> expected;
  for (const auto& [key, place] : adds) {
    places.add(key, place);
    expected.try_emplace(key, place);
  }
  places.finish();
  ASSERT_EQ(places.size(), expected.size());
  for (const auto& [key, place] : expected) {
    // Looking up an unknown key gives a null pointer, so this has to stop the test before the
    // pointer is followed.
    ASSERT_NE(places.at(key), nullptr);
    EXPECT_EQ(places.at(key)->form, place.form);
    EXPECT_EQ(places.at(key)->parent, place.parent);
  }
  EXPECT_EQ(places.at(SpanKey{3, 5}), nullptr);
  // Every own term of a form and of its child forms is placed.
  FormPlaces all = formPlacesOf(&m);
  for (const Form* form : {&m.forms[0], &m.forms[0].children[0], &m.forms[0].children[1]})
    for (const Term& t : form->terms) ASSERT_NE(all.at(termKey(t)), nullptr);
  // A top-level form has no parent, so the places of its own terms hold null there.
  EXPECT_EQ(all.at(termKey(m.forms[0].terms[0]))->form, &m.forms[0]);
  EXPECT_EQ(all.at(termKey(m.forms[0].terms[0]))->parent, nullptr);
}

TEST(TermAt, InnermostAndLeftWins) {
  const Module& m = parsed("f (g x)\n\nh\n");
  // Offset 5 lies in both the list and x, and the inner term is chosen. Offset 6 is where x ends
  // and the closing bracket stands, and x is still found, so a cursor just behind a name counts as
  // on it.
  EXPECT_EQ(termAt(&m, 5)->text, "x");
  EXPECT_EQ(termAt(&m, 6)->text, "x");  // its end offset still finds it
  EXPECT_EQ(termAt(&m, 8), nullptr);    // the blank line
}

TEST(Positions, CarriageReturnsAndLines) {
  std::string text = "ab\r\ncd";
  EXPECT_EQ(foldingPositionAt(text, 3), (Position{3, 2, 1}));
  EXPECT_EQ(foldingPositionAt(text, 4), (Position{4, 2, 1}));
  EXPECT_EQ(sourceLineAt(text, 1), "ab");
  EXPECT_EQ(sourceLineAt(text, 99), "cd");
}

// The three occurrences of T are the declaration at 11, the one inside Vector[T] and the result
// type. The T in other is left out, since that function declares no type parameter. A lookup
// includes the end offset of an occurrence, but not the one after it.
TEST(TypeParameters, IndexOfAGenericFunction) {
  std::string text = "def first [T] [xs: Vector[T]] -> T\n  xs\n\ndef other [y: T]\n  y\n";
  const Module& m = parsed(text);
  typeParameterIndex index = buildTypeParameterIndex("a.tvn", text, &m);
  ASSERT_EQ(index.occurrences.size(), 3u);
  EXPECT_EQ(index.occurrences[0].span.start.offset, 11);
  const auto& refs = index.references.begin()->second;
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_TRUE(refs[0].declaration);
  EXPECT_NE(index.at(index.occurrences[2].span.end.offset), nullptr);
  EXPECT_EQ(index.at(index.occurrences[2].span.end.offset + 1), nullptr);
}

// A reference for a term gives only its head type, split at the dots, so geometry.Shape has two
// parts and Result[Response, String] yields Result. typeNameSpans also goes into the brackets and
// lists each name. The third parameter, x:Int, checks that no space is needed after the colon.
TEST(TypeReferences, HeadTypeAndWords) {
  std::string text = "def f [count: Int shape: geometry.Shape x:Int] -> Result[Response, String]\n  1\n";
  const Module& m = parsed(text);
  const auto& items = m.forms[0].terms[2].items;
  auto one = typeReferenceForTerm(text, items[0]);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->parts, (std::vector<std::string>{"Int"}));
  EXPECT_EQ(one->span.start.offset, 14);
  auto two = typeReferenceForTerm(text, items[1]);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->parts, (std::vector<std::string>{"geometry", "Shape"}));
  EXPECT_TRUE(typeReferenceForTerm(text, items[2]));
  const Term& result = m.forms[0].terms[3];
  auto head = typeReferenceForTerm(text, result);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->parts, (std::vector<std::string>{"Result"}));
  std::vector<std::string> words;
  for (const auto& w : typeNameSpans(text, result)) words.push_back(w.name);
  EXPECT_EQ(words, (std::vector<std::string>{"Result", "Response", "String"}));
}

}  // namespace
}  // namespace tavrine::language

namespace tavrine::language {
namespace {

TEST(Resolve, TypeParameterFirstThenFieldThenTypeThenLocalThenModule) {
  Files files = {{"main.tvn",
                  "record T\n  v: Int\n\nrecord State\n  index: Int\n\n"
                  "def first [T] [values: Vector[T]] -> Result[T, String]\n  values\n\n"
                  "def step [state: State first: Int]\n  + state.index first\n"}};
  Project project(files);
  const std::string& text = files.at("main.tvn");
  // Finds an occurrence of word, skipping n earlier ones, and resolves the offset that lies into
  // characters after its start. Longer search strings such as "first: Int" pick out one use among
  // several of the same name.
  auto kindAt = [&](const std::string& word, int n, int into) {
    size_t pos = text.find(word);
    for (int i = 0; i < n; ++i) pos = text.find(word, pos + 1);
    definition d = resolve(project, "main.tvn", static_cast<int64_t>(pos) + into);
    return d.found() ? d.kind + " " + d.name : std::string("none");
  };
  EXPECT_EQ(kindAt("T, String", 0, 0), "type parameter T");  // shadows the record T
  EXPECT_EQ(kindAt("state: State", 0, 1), "parameter state");
  EXPECT_EQ(kindAt("State first", 0, 1), "record type State");
  EXPECT_EQ(kindAt("first: Int", 0, 0), "parameter first");
  // In state.index, 7 characters in is inside index and 1 is inside state. The member is looked up
  // through the parameter's annotated type State, the head as a local.
  EXPECT_EQ(kindAt("state.index", 0, 7), "record field index");
  EXPECT_EQ(kindAt("state.index", 0, 1), "parameter state");  // the head of a path is the local
  EXPECT_EQ(kindAt("first\n", 0, 1), "parameter first");  // the local shadows the function
  EXPECT_EQ(kindAt("def first", 0, 5), "declaration first");
  // Int has no definition in the project's files, so nothing is found.
  EXPECT_EQ(kindAt("Int\n", 0, 0), "none");
}

}  // namespace
}  // namespace tavrine::language

namespace tavrine::language {
namespace {

// Every answer of one file at every offset, as text.
std::string everyAnswer(const Files& files, const std::string& path) {
  auto spanText = [](const Span& s) { return std::to_string(s.start.offset) + "-" + std::to_string(s.end.offset); };
  std::string out;
  const int64_t size = static_cast<int64_t>(files.at(path).size());
  // Runs up to and including the size, the cursor position after the last character. An answer
  // that is absent adds no text, so one that appears on one side only changes the string.
  for (int64_t offset = 0; offset <= size; ++offset) {
    out += "@" + std::to_string(offset);
    if (auto d = Definition(files, path, offset)) out += " def " + d->path + ":" + spanText(d->span);
    if (auto h = HoverAt(files, path, offset)) out += " hover " + spanText(h->range) + h->kind + h->header + h->documentation;
    for (const Highlight& h : Highlights(files, path, offset)) out += " hl " + spanText(h.span) + h.kind;
    for (const Location& l : References(files, path, offset, true)) out += " ref " + l.path + ":" + spanText(l.span);
    for (const Completion& c : Completions(files, path, offset)) out += " c " + c.label + c.kind + c.detail;
    if (auto s = SignatureHelp(files, path, offset)) out += " sig " + s->label;
    out += "\n";
  }
  for (const SemanticToken& t : SemanticTokens(files, path)) out += spanText(t.span) + t.type + " ";
  return out;
}

// The name model reads the caller's files as they stand and adds the
// standard modules they import only when one is asked for: every answer is
// the same as over the files completed beforehand.
TEST(Project, StandardModulesFoundLazilyAnswerAsWhenGivenUpFront) {
  // The cases vary how a standard module comes in: not at all, directly, through another standard
  // module, as syntax, by selected names, or from a file under std/ itself. In one the caller
  // supplies std/vectors.tvn, and in the last the imports lead nowhere.
  const std::vector<std::pair<const char*, Files>> cases = {
      {"no standard import", {{"a.tvn", "use \"b\"\n\ndef f [x]\n  b.g x\n"}, {"b.tvn", "def g [y]\n  + y 1\n"}}},
      {"a standard import",
       {{"main.tvn", "use \"std/vectors\"\n\ndef f [xs]\n  vectors.count (fn [x] true) xs\n"}}},
      {"standard modules importing one another",
       {{"main.tvn", "use \"std/dicts\"\nuse \"lib\"\n\ndef f [d]\n  dicts.keys d\n"},
        {"lib.tvn", "def g []\n  1\n"}}},
      {"a standard syntax import",
       {{"main.tvn", "use syntax \"std/control\"\n\ndef f [x]\n  control.when x\n    1\n"}}},
      {"the macros a selection names",
       {{"main.tvn", "use \"std/control\"\n  when\n\ndef f [x]\n  when x\n    1\n"}}},
      {"a file below std/ importing beside it",
       {{"std/local.tvn", "use \"vectors\"\n\ndef f [xs]\n  vectors.count (fn [x] true) xs\n"}}},
      {"a file standing for a standard module",
       {{"std/vectors.tvn", "def count [x]\n  x\n"}, {"main.tvn", "use \"std/vectors\"\n\ndef f []\n  vectors.count 1\n"}}},
      {"a record's fields used in two files",
       {{"a.tvn", "use \"b\"\n\ndef f [p: b.Point]\n  + p.x (b.g p)\n"},
        {"b.tvn", "record Point\n  x: Int\n\ndef g [q: Point]\n  q.x\n\ndef h []\n  Point\n    :x 1\n"}}},
      {"an import of nothing", {{"main.tvn", "use \"nowhere\"\nuse \"std/nowhere\"\n\ndef f []\n  nowhere.g 1\n"}}},
  };
  for (const auto& [name, files] : cases) {
    const Files complete = withStandardModules(files);
    {
      // This Project has a block of its own, so asking for all files here cannot load modules into
      // the one whose vocabulary is compared below.
      Project lazy(files);
      EXPECT_EQ(lazy.files(), complete) << name;
    }
    for (const auto& [path, text] : files) {
      EXPECT_EQ(everyAnswer(files, path), everyAnswer(complete, path)) << name << " " << path;
      Project lazy(files);
      Project eager(complete);
      const phase0::SyntaxMetadata& got = lazy.vocabulary(path);
      const phase0::SyntaxMetadata& want = eager.vocabulary(path);
      EXPECT_EQ(got.Builtins, want.Builtins) << name << " " << path;
      EXPECT_EQ(got.MultilineArities, want.MultilineArities) << name << " " << path;
      EXPECT_EQ(lazy.source("std/vectors.tvn") != nullptr, eager.source("std/vectors.tvn") != nullptr) << name;
      // The references within one file are those of the whole search
      // that lie there.
      for (int64_t offset = 0; offset <= static_cast<int64_t>(text.size()); ++offset) {
        // A new Project for each offset means that no answer can rest on modules loaded for an
        // earlier one.
        Project project(files);
        const definition d = resolve(project, path, offset);
        if (!d.found()) continue;
        // Lists references as path and start offset, with a d for a declaration. With only set it
        // keeps those in that one file.
        auto shown = [](const std::vector<reference>& refs, const std::string* only) {
          std::string out;
          for (const reference& r : refs)
            if (!only || r.location.path == *only)
              out += r.location.path + ":" + std::to_string(r.location.span.start.offset) +
                     (r.declaration ? "d " : " ");
          return out;
        };
        // One side gives the path to the search, the other searches everything and filters
        // afterwards. The strings must match in order too, so limiting the search may not reorder
        // what it finds.
        EXPECT_EQ(shown(referencesTo(project, d, nullptr, &path), nullptr), shown(referencesTo(project, d), &path))
            << name << " " << path << " @" << offset;
      }
    }
  }
}

}  // namespace
}  // namespace tavrine::language
