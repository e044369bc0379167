// The editor features over small projects: each case names files, a path
// and an offset (found by marking a word) and the answer expected.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "language/service.h"

namespace tavrine::language {
namespace {

// The offset of the n-th occurrence (from 0) of `word` in the file, plus `into`.
int64_t at(const Files& files, const std::string& path, const std::string& word, int n = 0, int into = 0) {
  const std::string& text = files.at(path);
  // Offsets here are byte positions in the file's text, and the search is a plain substring match
  // that knows nothing of word boundaries. A short word such as "x" must therefore be given with
  // its neighbours, as in "x: Float", to land on the intended place.
  size_t pos = text.find(word);
  // The search resumes one byte after the last hit, so overlapping matches count as well. With n =
  // 1 the body runs once and leaves pos at the second hit; once nothing is found the loop stops,
  // so npos + 1 cannot wrap round and start again from the beginning.
  for (int i = 0; i < n && pos != std::string::npos; ++i) pos = text.find(word, pos + 1);
  // EXPECT records the failure but does not leave the function: for a word that is not found the
  // cast turns npos into -1, and the caller goes on with -1 + into.
  EXPECT_NE(pos, std::string::npos) << word;
  return static_cast<int64_t>(pos) + into;
}

std::string where(const Location& l);


// "path:start-end" of `length` bytes at the n-th occurrence of `word`.
std::string span(const std::string& path, const std::string& word, int length, int n = 0);

// Turns a location into text so that a failed comparison prints something readable. The end is one
// past the last byte: four bytes from offset 5 show as "path:5-9".
std::string where(const Location& l) {
  return l.path + ":" + std::to_string(l.span.start.offset) + "-" + std::to_string(l.span.end.offset);
}

// Expected places in the cases below are found by searching these texts, mostly for the first
// occurrence of a word. Adding a line that holds "area", "Vec3" or "x:" ahead of the present ones
// moves those expectations without any error in the helper. The second `let n` reads the first,
// and both modules use `x` and `y`, so shadowing and field lookup are exercised.
const Files kProjectFiles = {
    {"main.tvn",
     "use \"lib/shapes\"\nuse \"std/vectors\"\n\n"
     "def total [xs]\n  let n (shapes.area 2)\n  let n (+ n 1)\n  vectors.contains? xs n\n\n"
     "def make []\n  shapes.Vec3\n    :x 1.0\n\n"
     "def length2 [v: shapes.Vec3] -> Float\n  + v.x v.y\n"},
    {"lib/shapes.tvn",
     "record Vec3\n  x: Float\n  y: Float\n\ndef area [r]\n  * r r\n\ndef twice [r]\n  + (area r) (area r)\n\n"
     "protocol Describe\n  describe [value]\n\nimplement Describe Vec3\n  describe [value]\n    \"v\"\n"},
};
const Files& kProject = kProjectFiles;

// Looks in kProject alone, so it cannot serve the tests that build their own files. The word may
// be longer than the span: "n (shapes" with length 1 picks out the `n` of the first let, where "n"
// alone would match far earlier.
std::string span(const std::string& path, const std::string& word, int length, int n) {
  int64_t start = at(kProject, path, word, n);
  return path + ":" + std::to_string(start) + "-" + std::to_string(start + length);
}

// Compares places as text, with "none" for no answer. An empty expectation stands for a
// declaration in the standard library, whose text is not part of the project, so just its path is
// compared.
TEST(Definition, ResolvesAcrossModulesLocalsFieldsAndStd) {
  struct Case {
    const char* name;
    std::string path;
    int64_t offset;
    std::string expected;
  };
  // The last argument of `at` moves the cursor inside the searched text. For "shapes.area", 8
  // skips the seven bytes of "shapes." and one more, so the cursor is on the `r` of `area`, not on
  // the alias. In the shadowing case the cursor is on the `n` of `(+ n 1)`, and the answer is the
  // earlier let: a let's own value does not see the name it binds.
  std::vector<Case> cases = {
      {"imported function", "main.tvn", at(kProject, "main.tvn", "shapes.area", 0, 8), span("lib/shapes.tvn", "area", 4)},
      {"local binding shadows", "main.tvn", at(kProject, "main.tvn", "+ n", 0, 2), span("main.tvn", "n (shapes", 1)},
      {"parameter", "main.tvn", at(kProject, "main.tvn", "xs n"), span("main.tvn", "xs", 2)},
      {"std declaration through its alias", "main.tvn", at(kProject, "main.tvn", "contains?"), ""},
      {"construction label", "main.tvn", at(kProject, "main.tvn", ":x", 0, 1), span("lib/shapes.tvn", "x:", 1)},
      {"field access on an annotated parameter", "main.tvn", at(kProject, "main.tvn", "v.y", 0, 2),
       span("lib/shapes.tvn", "y:", 1)},
      {"the variable of a field access is the parameter", "main.tvn", at(kProject, "main.tvn", "v.y"),
       span("main.tvn", "v: shapes", 1)},
      {"qualified type in an annotation", "main.tvn", at(kProject, "main.tvn", "shapes.Vec3]", 0, 8),
       span("lib/shapes.tvn", "Vec3", 4)},
      {"builtin type finds nothing", "main.tvn", at(kProject, "main.tvn", "Float"), "none"},
      {"white space", "main.tvn", at(kProject, "main.tvn", "\n\ndef make", 0, 1), "none"},
  };
  for (const auto& c : cases) {
    auto found = Definition(kProject, c.path, c.offset);
    std::string shown = found ? where(*found) : "none";
    // The pointer-like result must be asserted before it is read, since ASSERT leaves the test
    // where EXPECT would go on to dereference an empty value.
    if (c.expected.empty()) {
      ASSERT_TRUE(found) << c.name;
      EXPECT_EQ(found->path, "std/vectors.tvn") << c.name;
    } else {
      EXPECT_EQ(shown, c.expected) << c.name;
    }
  }
  // A path that the project does not hold gives no answer instead of failing.
  EXPECT_FALSE(Definition(kProject, "absent.tvn", 0));
}

// Asked at the declaration of `area`, the answer holds the declaration, the two calls in `twice`
// and the call through the alias in main.tvn. "lib/shapes.tvn" sorts before "main.tvn", which is
// why the declaring module comes first here.
TEST(References, SortedByPathThenOffset) {
  auto refs = References(kProject, "lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "area"), true);
  std::vector<std::string> shown;
  for (const auto& r : refs) shown.push_back(where(r));
  EXPECT_EQ(shown, (std::vector<std::string>{span("lib/shapes.tvn", "area", 4), span("lib/shapes.tvn", "area r", 4),
                                             span("lib/shapes.tvn", "area r", 4, 1), span("main.tvn", "area", 4)}));
  // With the last argument false the declaration is left out: 4 places become 3.
  EXPECT_EQ(References(kProject, "lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "area"), false).size(), 3u);
}

// First a rename that must reach another module, then names and symbols that must be refused with
// an exact message, then the target an editor would show before asking for the new name.
TEST(Rename, EditsEveryOccurrenceAndRefusesWhatItMust) {
  auto edits = Rename(kProject, "lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "x: Float"), "px");
  ASSERT_TRUE(edits) << edits.error().message;
  std::vector<std::string> shown;
  for (const auto& e : *edits) shown.push_back(where(Location{e.path, e.span}) + "=" + e.newText);
  // The label `:x` is edited without its colon and `v.x` without its head, so each edit covers the
  // one byte of the field name and the new text is the bare name.
  EXPECT_EQ(shown, (std::vector<std::string>{span("lib/shapes.tvn", "x:", 1) + "=px",
                                             span("main.tvn", "x 1.0", 1) + "=px", span("main.tvn", "x v.y", 1) + "=px"}));
  struct Refusal {
    std::string path;
    int64_t offset;
    std::string name;
    std::string message;
  };
  // A new name is refused when the file already declares it, and fields count among the
  // declarations: the function `twice` cannot become `y` because a record of that file has a field
  // `y`. A local is also checked against other bindings, so the second `n` cannot become the
  // parameter's name `xs`. The last row, with an empty message, is a rename that must succeed.
  std::vector<Refusal> refusals = {
      {"main.tvn", at(kProject, "main.tvn", "total"), "a b", "\"a b\" is not a valid Tavrine name"},
      {"main.tvn", at(kProject, "main.tvn", "total"), "let", "\"let\" is not a valid Tavrine name"},
      {"main.tvn", at(kProject, "main.tvn", "contains?"), "has?", "standard-library symbols cannot be renamed"},
      {"main.tvn", at(kProject, "main.tvn", "\n\ndef make", 0, 1), "x2", "symbol cannot be renamed"},
      {"lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "twice"), "area", "lib/shapes.tvn already declares area"},
      {"lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "twice"), "y", "lib/shapes.tvn already declares y"},
      {"lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "x: Float"), "y", "lib/shapes.tvn already declares y"},
      {"main.tvn", at(kProject, "main.tvn", "n (+"), "xs", "main.tvn already has a local binding named xs"},
      {"main.tvn", at(kProject, "main.tvn", "n (+"), "count", ""},
  };
  for (const auto& r : refusals) {
    auto result = Rename(kProject, r.path, r.offset, r.name);
    if (r.message.empty()) {
      EXPECT_TRUE(result) << r.name;
    } else {
      ASSERT_FALSE(result) << r.name;
      EXPECT_EQ(result.error().message, r.message);
    }
  }
  // The same symbol whose rename is refused above has no target either, so an editor can turn the
  // request down before a new name is typed.
  EXPECT_FALSE(RenameTarget(kProject, "main.tvn", at(kProject, "main.tvn", "contains?")));
  // The cursor is at 9, two bytes into `area`. The target leaves out the alias: placeholder and
  // location cover `area` and not `shapes.area`.
  auto target = RenameTarget(kProject, "main.tvn", at(kProject, "main.tvn", "shapes.area", 0, 9));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->placeholder, "area");
  EXPECT_EQ(where(target->location), span("main.tvn", "area", 4));
}

// A parameter or local used as the head of a path (`p.x`) is an occurrence
// of it for every feature, and renaming it leaves a program that checks.
TEST(PathHeads, AreOccurrencesOfTheLocal) {
  const std::string program =
      "use \"std/cli.tvn\"\n\napp demo\n  cli\n    main main\n\nrecord Point\n  x: Int\n  y: Int\n\n"
      "def manhattan [p: Point] -> Int\n  + p.x p.y\n\n"
      "def main [args: Vector[String]]\n  let d\n    manhattan\n      Point\n        :x 3\n        :y 4\n"
      "  let q\n    Point\n      :x 1\n      :y 2\n  let s (+ q.x q.y)\n"
      "  cli.response (concat (str (+ d s)) \"\\n\") \"\" 0\n";
  const Files files = {{"main.tvn", program}};
  // The program must check before anything is renamed, otherwise a diagnostic after the rename
  // would say nothing about the rename.
  for (const auto& d : ProjectDiagnostics(files, "main.tvn", true, {})) ADD_FAILURE() << d.message;
  struct Case {
    std::string word;  // the head, at its n-th occurrence, then the declaration
    int n;
    std::string declaration;
    size_t occurrences;
  };
  // Three occurrences in each row: for `p` the parameter, `p.x` and `p.y`; for `q` the let, `q.x`
  // and `q.y`. The declaration of `q` is searched as "q\n" because its value stands on the lines
  // below it.
  const std::vector<Case> cases = {
      {"p.x", 0, "p: Point", 3},
      {"p.y", 0, "p: Point", 3},
      {"q.y", 0, "q\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const int64_t offset = at(files, "main.tvn", c.word, c.n);
    const int64_t declared = at(files, "main.tvn", c.declaration);
    auto found = Definition(files, "main.tvn", offset);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->span.start.offset, declared);
    auto refs = References(files, "main.tvn", offset, true);
    EXPECT_EQ(refs.size(), c.occurrences);
    // One byte wide means that the head alone is the occurrence. A span over the whole of `p.x`
    // would make a rename overwrite the field as well.
    for (const Location& r : refs) EXPECT_EQ(r.span.end.offset - r.span.start.offset, 1);
    EXPECT_EQ(Highlights(files, "main.tvn", offset).size(), c.occurrences);
    EXPECT_TRUE(HoverAt(files, "main.tvn", offset));
    auto target = RenameTarget(files, "main.tvn", offset);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->location.span.start.offset, offset);
    EXPECT_EQ(target->location.span.end.offset, offset + 1);
    // The member part still names the field.
    auto field = Definition(files, "main.tvn", offset + 2);
    ASSERT_TRUE(field);
    // Past the head and the dot, at offset + 2, the same path answers for the field: for "p.x" the
    // remainder is "x" and the declaration sought is "x: Int" in the record.
    EXPECT_EQ(field->span.start.offset, at(files, "main.tvn", c.word.substr(2) + ": Int"));

    auto edits = Rename(files, "main.tvn", offset, "point");
    ASSERT_TRUE(edits) << edits.error().message;
    EXPECT_EQ(edits->size(), c.occurrences);
    std::string renamed = program;
    std::vector<Edit> byEnd = *edits;
    // The edits hold offsets into the text as it was, so they are applied from the last to the
    // first. Replacing the one byte `p` by `point` moves what follows by four bytes, which would
    // misplace the later edits if the first were applied first.
    std::sort(byEnd.begin(), byEnd.end(), [](const Edit& a, const Edit& b) { return a.span.start.offset > b.span.start.offset; });
    for (const Edit& e : byEnd)
      renamed.replace(static_cast<size_t>(e.span.start.offset), static_cast<size_t>(e.span.end.offset - e.span.start.offset),
                      e.newText);
    const Files after = {{"main.tvn", renamed}};
    EXPECT_TRUE(ProjectDiagnostics(after, "main.tvn", true, {}).empty()) << renamed;
    EXPECT_NE(renamed.find("point." + c.word.substr(2)), std::string::npos);
  }
}

// A field read through a value whose record type comes from a call (the
// callee's written result, or the one the checker infers, in this module
// or through an alias) is an occurrence of the field: renaming the field
// renames it, and the program still checks.
TEST(Rename, FieldsReadThroughCallResults) {
  // The four locals get their record type in different ways: `p` from an inferred result, `q` from
  // a written one, `r` from a call on the line below the let, and `g` from a function of another
  // module. Both records have a field `x`, so a rename that matched by name alone would mix up P
  // and Spot.
  const Files files = {
      {"main.tvn",
       "use \"std/cli.tvn\"\nuse \"lib/geo\"\n\napp demo\n  cli\n    main main\n\n"
       "record P\n  x: Int\n  y: Int\n\n"
       "def make [n: Int]\n  P\n    :x n\n    :y n\n\n"
       "def made [n: Int] -> P\n  make n\n\n"
       "def main [args: Vector[String]]\n"
       "  let p (make 1)\n  let q (made 2)\n  let r\n    make 3\n  let g (geo.origin 0)\n"
       "  let s (+ (+ p.x q.x) (+ r.x g.x))\n"
       "  cli.response (concat (str s) \"\\n\") \"\" 0\n"},
      {"lib/geo.tvn", "record Spot\n  x: Int\n\ndef origin [n: Int]\n  Spot\n    :x n\n"},
  };
  for (const auto& d : ProjectDiagnostics(files, "main.tvn", true, {})) ADD_FAILURE() << d.message;
  struct Case {
    std::string path, word;  // the field's declaration
    std::vector<std::string> renamed;  // the reads that follow it, as written after the rename
  };
  // The reads are looked for in main.tvn in both rows, also when the field is declared in
  // lib/geo.tvn. `:px n` is the construction label inside `make`, which follows the field just as
  // the reads do.
  const std::vector<Case> cases = {
      {"main.tvn", "x: Int", {"p.px", "q.px", "r.px", ":px n"}},
      {"lib/geo.tvn", "x: Int", {"g.px"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const int64_t offset = at(files, c.path, c.word);
    auto edits = Rename(files, c.path, offset, "px");
    ASSERT_TRUE(edits) << edits.error().message;
    Files after = files;
    std::vector<Edit> byEnd = *edits;
    // Sorting by offset alone mixes the edits of the two files, which does no harm: within one
    // file they still run from last to first, and an edit of one file does not move offsets in the
    // other.
    std::sort(byEnd.begin(), byEnd.end(), [](const Edit& a, const Edit& b) { return a.span.start.offset > b.span.start.offset; });
    for (const Edit& e : byEnd)
      after[e.path].replace(static_cast<size_t>(e.span.start.offset),
                            static_cast<size_t>(e.span.end.offset - e.span.start.offset), e.newText);
    for (const std::string& read : c.renamed) EXPECT_NE(after.at("main.tvn").find(read), std::string::npos) << read;
    // Checked again as a whole program: renaming too few reads of P, or also `g.x`, would leave a
    // path naming a field that its record does not have.
    for (const auto& d : ProjectDiagnostics(after, "main.tvn", true, {})) ADD_FAILURE() << d.message << "\n" << after.at("main.tvn");
    // Rename and References must agree on the places. For the field of P these are the
    // declaration, the label in `make` and the reads of `p`, `q` and `r`, five in all.
    EXPECT_EQ(References(files, c.path, offset, true).size(), edits->size());
  }
}

// One row for each kind of answer. A type parameter shows the whole line of the function that
// binds it, a field its own line, and a record used as a constructor its name followed by its
// fields as labels.
TEST(HoverAt, StepsInOrder) {
  Files files = {{"main.tvn",
                  "record Vec3\n  x: Float\n\ndef first [T] [values: Vector[T]] -> T\n  let s (Vec3 :x 1.0)\n"
                  "  split values \",\"\n  div\n  syntax.kind values\n  \"text\"\n"}};
  struct Case {
    std::string word;
    int into;
    std::string header;
    std::string kind;
  };
  std::vector<Case> cases = {
      {"T]]", 0, "def first [T] [values: Vector[T]] -> T", "type parameter"},
      {"x: Float", 0, "x: Float", "record field"},
      {"Float", 0, "Float", "type"},
      {"Vec3 :x", 0, "Vec3 :x", "record type"},
      {"let", 0, "let", "keyword"},
      {"split", 0, "split", "keyword"},
      {"div", 0, "div", "view builder"},
      {"syntax.kind", 0, "syntax.kind [value: Syntax] -> String", "phase-1 builtin"},
  };
  for (const auto& c : cases) {
    auto h = HoverAt(files, "main.tvn", at(files, "main.tvn", c.word, 0, c.into));
    ASSERT_TRUE(h) << c.word;
    EXPECT_EQ(h->header, c.header) << c.word;
    EXPECT_EQ(h->kind, c.kind) << c.word;
  }
  // Offset 2 is on the `e` of the quoted word, so the cursor is inside a string literal, where
  // there is nothing to show.
  EXPECT_FALSE(HoverAt(files, "main.tvn", at(files, "main.tvn", "\"text\"", 0, 2)));
}

// Names from the language, from an imported library module and from records all reach one list.
// p.tvn is not imported by main.tvn, yet the label `:x` is offered with the record it belongs to.
TEST(Completions, PrefixSourcesAndMerging) {
  Files files = {{"main.tvn", "use \"std/vectors\"\n\ndef f [state: P]\n  sp\n  syntax.k\n  vectors.con\n  :x\n"},
                 {"p.tvn", "record P\n  x: Int\n"}};
  // Puts the cursor right after the searched text, as if it had just been typed, and keys the
  // results by label. Reading a missing label through operator[] would insert an empty entry, so
  // presence is asserted first in most of the checks below.
  auto labels = [&](const std::string& word) {
    std::map<std::string, Completion> out;
    for (const auto& c : Completions(files, "main.tvn", at(files, "main.tvn", word, 0, static_cast<int>(word.size())))) out[c.label] = c;
    return out;
  };
  auto sp = labels("  sp");
  ASSERT_TRUE(sp.contains("split"));
  EXPECT_EQ(sp["split"].kind, "function");
  EXPECT_EQ(sp["split"].detail, "Tavrine builtin");
  auto syn = labels("syntax.k");
  EXPECT_EQ(syn["syntax.kind"].detail, "syntax.kind [value: Syntax] -> String");
  auto vec = labels("vectors.con");
  ASSERT_TRUE(vec.contains("vectors.contains?"));
  EXPECT_EQ(vec["vectors.contains?"].kind, "function");
  auto field = labels(":x");
  ASSERT_TRUE(field.contains(":x"));
  EXPECT_EQ(field[":x"].detail, "Field of P");
  // At offset 0 nothing has been typed before the cursor, which gives the unfiltered list whose
  // order is checked.
  auto all = Completions(files, "main.tvn", 0);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](auto& a, auto& b) { return a.label < b.label; }));
}

// The declarations offered under a prefix: a file's own names bare, an
// imported module's exported ones after its alias (every one of them while
// the prefix is part of the alias), and a record's fields after a variable
// of its type; nothing of a module that is not imported or of a name it
// does not export.
TEST(Completions, DeclaredNamesUnderEachPrefix) {
  Files files = {
      {"main.tvn",
       "use \"geo\"\nuse \"geometry\"\n\nrecord Point\n  x: Int\n  xs: Int\n\nvariant Shape\n  Dot\n  Disc\n\n"
       "def po [p: Point] -> Int\n  p.x\n\ndef pointer [] -> Int\n  1\n\ndef post [] -> Int\n  2\n"},
      {"geo.tvn", "export [place plot]\n\ndef place [] -> Int\n  1\n\ndef plot [] -> Int\n  2\n\n"
                  "def private [] -> Int\n  3\n"},
      {"geometry.tvn", "def area [] -> Int\n  1\n"},
      {"unused.tvn", "def postal [] -> Int\n  1\n"},
  };
  const std::string text = files.at("main.tvn");
  // A completion counts as declared when its detail ends a line of one of the files, as a
  // function's first line does. This keeps entries such as "Tavrine builtin" out of the
  // comparison, so a change to the builtins does not disturb the cases.
  auto declared = [&](std::string_view line) {
    return std::any_of(files.begin(), files.end(), [&](const auto& file) {
      return file.second.find(std::string(line) + "\n") != std::string::npos;
    });
  };
  // The labels whose detail is a line of one of the files: the declarations.
  auto labels = [&](const std::string& prefix) {
    // Each prefix is typed into a fresh copy, in place of the three bytes `p.x` in the body of
    // `po`, with the cursor at its end. The declarations around it stay as they are.
    Files typed = files;
    const size_t at = text.find("  p.x") + 2;
    typed["main.tvn"] = text.substr(0, at) + prefix + text.substr(at + 3);
    std::vector<std::string> out;
    for (const Completion& c : Completions(typed, "main.tvn", static_cast<int64_t>(at + prefix.size())))
      if (declared(c.detail) || c.detail.starts_with("Field of ")) out.push_back(c.label);
    return out;
  };
  struct Case {
    std::string prefix;
    std::vector<std::string> labels;
  };
  // Matching heeds case: "po" does not offer `Point`, and "Poi" does not offer `pointer`. "geo" is
  // the whole of one alias and the start of another, so both modules answer; with the dot in
  // "geo." only the first does. `geo.private` is missing from the export list and so from
  // "geo.pr", while geometry.tvn has no such list and offers its function.
  const std::vector<Case> cases = {
      {"po", {"po", "pointer", "post"}},
      {"poi", {"pointer"}},
      {"D", {"Disc", "Dot"}},
      {"Poi", {"Point"}},
      {"g", {"geo.place", "geo.plot", "geometry.area"}},
      {"geo", {"geo.place", "geo.plot", "geometry.area"}},
      {"geo.", {"geo.place", "geo.plot"}},
      {"geo.pl", {"geo.place", "geo.plot"}},
      {"geo.pla", {"geo.place"}},
      {"geo.pr", {}},
      {"geom", {"geometry.area"}},
      {"geometry.a", {"geometry.area"}},
      {"p.", {"p.x", "p.xs"}},
      {"p.xs", {"p.xs"}},
      {":x", {":x", ":xs"}},
      {"postal", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(labels(c.prefix), c.labels) << c.prefix;
}

// The variables offered at an offset are the bindings whose scope holds it:
// a loop's pattern and a let's body name end with their form, a case
// pattern is seen in its own arm, a let is seen only past its end.
TEST(Completions, LexicalNamesInScopeAtTheOffset) {
  Files files = {{"main.tvn",
                  "def f [a]\n  let b 1\n  for x in (list 1 2)\n    + x 1\n  match a\n    Some v\n      + v 1\n"
                  "  let c\n    + b 2\n  let d 3\n    + d 4\n  zz\n"}};
  // Each offset is just before the last word of `word`, where nothing is typed yet.
  auto variables = [&](const std::string& word) {
    std::vector<std::string> out;
    // The offset is just past the last blank of `word`. For "let b 1" that is on the `1`, inside
    // the value of the let, so `b` itself is not yet bound.
    int64_t offset = at(files, "main.tvn", word, 0, static_cast<int>(word.rfind(' ') + 1));
    for (const auto& c : Completions(files, "main.tvn", offset))
      if (c.kind == "variable") out.push_back(c.label);
    return out;
  };
  struct Case {
    std::string word;
    std::vector<std::string> seen;
  };
  // `x` and `v` do not outlive the loop and the arm, so "+ b 2" sees neither. `let d 3` has a body
  // below it, which limits `d` to that body, whereas `c` takes its value from the line below and
  // stays visible: at `zz` the names are a, b and c.
  std::vector<Case> cases = {
      {"let b 1", {"a"}},
      {"+ x 1", {"a", "b", "x"}},
      {"+ v 1", {"a", "b", "v"}},
      {"+ b 2", {"a", "b"}},
      {"+ d 4", {"a", "b", "c", "d"}},
      {"\n  zz", {"a", "b", "c"}},
  };
  for (const auto& c : cases) EXPECT_EQ(variables(c.word), c.seen) << c.word;
}

// Active parameters count from 0. With the cursor right after the third argument the answer is 2,
// the last of the three, and on the first argument it is 0.
TEST(SignatureHelp, ActiveParameterClampsToTheLast) {
  Files files = {{"main.tvn", "def vec3 [x: Number y: Number z: Number]\n  x\n\nvec3 1 2 3 \n"}};
  auto s = SignatureHelp(files, "main.tvn", at(files, "main.tvn", "2 3", 0, 3));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->label, "def vec3 [x: Number y: Number z: Number]");
  EXPECT_EQ(s->parameters, (std::vector<std::string>{"x: Number", "y: Number", "z: Number"}));
  EXPECT_EQ(s->activeParameter, 2);
  auto first = SignatureHelp(files, "main.tvn", at(files, "main.tvn", "vec3 1", 0, 5));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->activeParameter, 0);
}

// A fold runs from the line break that ends the header to the end of the last line of the body, so
// a folded block leaves the following line where it is.
TEST(FoldingRanges, BlocksWithoutTheirFinalLineBreak) {
  Files files = {{"main.tvn", "def f []\n  a\n  b\n"}, {"cr.tvn", "def f []\r  a\r"}, {"crlf.tvn", "def f []\r\n  a\r\n"}};
  auto ranges = FoldingRanges(files, "main.tvn");
  ASSERT_EQ(ranges.size(), 1u);
  // "def f []" takes bytes 0 to 7, so the fold starts at the line break at 8. The last `b` is at
  // 15 and its line break at 16, and the end offset 16 leaves that break out.
  EXPECT_EQ(ranges[0].span.start.offset, 8);
  EXPECT_EQ(ranges[0].span.end.offset, 16);
  // A lone carriage return does not end a line, so this text has no indented body to fold.
  EXPECT_TRUE(FoldingRanges(files, "cr.tvn").empty());
  auto crlf = FoldingRanges(files, "crlf.tvn");
  ASSERT_EQ(crlf.size(), 1u);
  // With "\r\n" the carriage return is at 8 and the fold starts at the line feed at 9.
  EXPECT_EQ(crlf[0].span.start.offset, 9);
}

// The binding in the let is the write and the two uses in `+ n n` are reads, in source order.
TEST(Highlights, WriteThenReads) {
  Files files = {{"main.tvn", "def f []\n  let n 1\n  + n n\n"}};
  auto hs = Highlights(files, "main.tvn", at(files, "main.tvn", "n 1"));
  std::vector<std::string> kinds;
  for (const auto& h : hs) kinds.push_back(h.kind);
  EXPECT_EQ(kinds, (std::vector<std::string>{"write", "read", "read"}));
}

// The cursor is on the first occurrence of the word, which is the declaration, and the answer is a
// name in the implement form. A type and a protocol both lead to its first line, each to its own
// name there, while a protocol's method leads to the method of the same name below it. A function
// has no implementations.
TEST(Implementations, TypesProtocolsAndMethods) {
  auto of = [&](const std::string& path, const std::string& word, int n = 0) {
    std::vector<std::string> out;
    for (const auto& l : Implementations(kProject, path, at(kProject, path, word, n))) out.push_back(where(l));
    return out;
  };
  EXPECT_EQ(of("lib/shapes.tvn", "Describe"), (std::vector<std::string>{span("lib/shapes.tvn", "Describe Vec3", 8)}));
  EXPECT_EQ(of("lib/shapes.tvn", "Vec3"), (std::vector<std::string>{span("lib/shapes.tvn", "Vec3\n  describe", 4)}));
  EXPECT_EQ(of("lib/shapes.tvn", "describe"),
            (std::vector<std::string>{span("lib/shapes.tvn", "describe [value]", 8, 1)}));
  EXPECT_TRUE(of("lib/shapes.tvn", "area").empty());
}

// `implement Describe Vec3` is what relates the two: the protocol is a supertype of the record and
// the record a subtype of the protocol. A function takes no part in the hierarchy, so preparing
// one gives nothing.
TEST(TypeHierarchy, SupertypesAndSubtypes) {
  auto super = TypeSupertypes(kProject, "lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "Vec3"));
  ASSERT_EQ(super.size(), 1u);
  EXPECT_EQ(super[0].name, "Describe");
  EXPECT_EQ(super[0].kind, "protocol");
  auto sub = TypeSubtypes(kProject, "lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "Describe"));
  ASSERT_EQ(sub.size(), 1u);
  EXPECT_EQ(sub[0].name, "Vec3");
  EXPECT_FALSE(PrepareTypeHierarchy(kProject, "lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "area")));
}

// Calls are grouped by the function at the other end. `twice` calls `area` two times, which gives
// one incoming entry with two ranges, and one outgoing entry when asked from `twice`. The caller
// in main.tvn comes after the one in the declaring module.
TEST(CallHierarchy, IncomingAndOutgoing) {
  auto incoming = IncomingCalls(kProject, "lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "area"));
  ASSERT_EQ(incoming.size(), 2u);
  EXPECT_EQ(incoming[0].from.name, "twice");
  EXPECT_EQ(incoming[0].fromRanges.size(), 2u);
  EXPECT_EQ(incoming[1].from.name, "total");
  auto outgoing = OutgoingCalls(kProject, "lib/shapes.tvn", at(kProject, "lib/shapes.tvn", "twice"));
  ASSERT_EQ(outgoing.size(), 1u);
  EXPECT_EQ(outgoing[0].to.name, "area");
}

// Blanks around the query are ignored. The exact name comes first and `toPoint`, which holds the
// word only inside its name, comes last. The query "point.x" shows that case is ignored and that a
// qualified name can be searched.
TEST(WorkspaceSymbols, RankedMatches) {
  Files files = {{"a.tvn", "record Point\n  x: Int\nrecord PointList\n  y: Int\ndef toPoint []\n  1\n"}};
  std::vector<std::string> names;
  for (const auto& s : WorkspaceSymbols(files, "  Point ")) names.push_back(s.name);
  // x and y match through their qualified names (Point.x, PointList.y) as prefixes.
  EXPECT_EQ(names, (std::vector<std::string>{"Point", "PointList", "x", "y", "toPoint"}));
  auto field = WorkspaceSymbols(files, "point.x");
  ASSERT_FALSE(field.empty());
  EXPECT_EQ(field[0].name, "x");
  EXPECT_EQ(field[0].kind, "record field");
}

TEST(SemanticTokens, ClassifiesWords) {
  Files files = {{"main.tvn", "use \"lib\"\n\nconst limit 3\n\ndef f [p]\n  <= (lib.g p) limit\n"},
                 {"lib.tvn", "def g [x]\n  x\n"}};
  // Keyed by the word itself, so a word that occurs several times keeps its last token. `limit`
  // and `p` are thus judged at their use in the body, and `lib` as the head of `lib.g`, not inside
  // the quotes of the import.
  std::map<std::string, std::string> by;
  const std::string& text = files.at("main.tvn");
  for (const auto& t : SemanticTokens(files, "main.tvn")) {
    std::string mods;
    for (const auto& m : t.modifiers) mods += "+" + m;
    by[text.substr(t.span.start.offset, t.span.end.offset - t.span.start.offset)] = t.type + mods;
  }
  EXPECT_EQ(by["<="], "operator");
  EXPECT_EQ(by["lib"], "namespace");
  EXPECT_EQ(by["g"], "function");
  EXPECT_EQ(by["limit"], "variable+readonly");
  EXPECT_EQ(by["p"], "parameter+readonly");
  EXPECT_EQ(by["def"], "keyword");
}

// A type parameter used many times is recorded, each use, before every
// other token: those recorded after it travel far back into order.
TEST(SemanticTokens, ManyEarlyRecordedTokensStillComeInOrder) {
  std::string text = "def first [T] [";
  for (int i = 0; i < 40; ++i) text += "v" + std::to_string(i) + ": T ";
  text += "] -> T\n  v0\n";
  Files files = {{"main.tvn", text}};
  auto tokens = SemanticTokenCodes(files, "main.tvn");
  // Forty parameter names and their forty uses of `T` already make 80 tokens, and the keyword and
  // the function's name bring the count above that.
  ASSERT_GT(tokens.size(), 80u);
  for (size_t i = 1; i < tokens.size(); ++i)
    EXPECT_LT(std::pair(tokens[i - 1].span.start.offset, tokens[i - 1].span.end.offset),
              std::pair(tokens[i].span.start.offset, tokens[i].span.end.offset))
        << i;
}

// The long walks stop at a raised cancellation, between words, forms or
// files, with what they found so far; one never raised changes nothing.
TEST(Cancellation, StopsTheLongWalksEarly) {
  // Long enough for a walk to look at the cancellation before it is done; in a file of a few lines
  // a cancelled walk might finish and return as much as the full one.
  std::string text;
  for (int i = 0; i < 600; ++i) text += "def f" + std::to_string(i) + " [a b]\n  + a b\n";
  text += "def g []\n  f1 1 2\n";
  const Files files = {{"main.tvn", text}, {"other.tvn", "use \"main\"\n\ndef h []\n  main.f1 3 4\n"}};
  Cancellation running, cancelled;
  cancelled.cancel();
  const auto tokens = SemanticTokenCodes(files, "main.tvn");
  EXPECT_EQ(SemanticTokenCodes(files, "main.tvn", &running).size(), tokens.size());
  EXPECT_LT(SemanticTokenCodes(files, "main.tvn", &cancelled).size(), tokens.size());
  const auto folds = FoldingRanges(files, "main.tvn");
  // One fold a function: the 600 generated ones and `g`.
  ASSERT_EQ(folds.size(), 601u);
  EXPECT_EQ(FoldingRanges(files, "main.tvn", &running).size(), folds.size());
  EXPECT_LT(FoldingRanges(files, "main.tvn", &cancelled).size(), folds.size());
  // The blank after the name keeps "def f1 " from matching f10 or f100, and 4 skips "def " so that
  // the cursor is on the name.
  const int64_t use = at(files, "main.tvn", "def f1 ", 0, 4);
  EXPECT_EQ(References(files, "main.tvn", use, true, &running).size(), 3u);  // the declaration and two calls
  EXPECT_TRUE(References(files, "main.tvn", use, true, &cancelled).empty());
}

// A record field's references are found by probing every word of every
// module: a cancellation raised while one large module is walked stops the
// walk there, not only before the next module.
TEST(Cancellation, StopsAFieldsReferencesInsideAModule) {
  std::string text = "record Point\n  x: Int\n  y: Int\n";
  for (int i = 0; i < 5000; ++i) text += "def f" + std::to_string(i) + " [p: Point] -> Int\n  + p.x p.y\n";
  const Files files = {{"main.tvn", text}};
  const int64_t field = at(files, "main.tvn", "p.x", 0, 2);
  // The full count is taken first, without a cancellation, as the measure for the stopped run.
  const size_t all = References(files, "main.tvn", field, true).size();
  ASSERT_EQ(all, 5001u);  // the declaration and one use a function
  // The walk runs on this thread while another raises the cancellation a millisecond later. The
  // module must stay large enough for the walk to outlast that millisecond; with far fewer
  // functions it would end first and find everything.
  Cancellation cancel;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cancel.cancel();
  });
  const size_t found = References(files, "main.tvn", field, true, &cancel).size();
  // Joined before the check, because the thread refers to `cancel` on this stack and destroying a
  // thread that is still joinable ends the process.
  stopper.join();
  EXPECT_LT(found, all);
}

// Tokens come in source order, one a span, though a type parameter's
// spans are recorded more than once (as occurrences and again by the walk).
TEST(SemanticTokens, OneTokenASpanInSourceOrder) {
  Files files = {{"main.tvn", "def first [T] [values: Vector[T]] -> T\n  let n 1\n  values\n"}};
  const std::string& text = files.at("main.tvn");
  auto tokens = SemanticTokens(files, "main.tvn");
  ASSERT_FALSE(tokens.empty());
  for (size_t i = 1; i < tokens.size(); ++i) {
    auto before = std::pair(tokens[i - 1].span.start.offset, tokens[i - 1].span.end.offset);
    auto after = std::pair(tokens[i].span.start.offset, tokens[i].span.end.offset);
    // Strictly less, so two tokens with the same span fail the test just as two in the wrong order
    // do.
    EXPECT_LT(before, after) << i;
  }
  struct Case {
    std::string word;
    std::vector<std::string> modifiers;
  };
  // "T]" is first found in the list that declares the parameter and "T]]" in `Vector[T]`, so the
  // first must carry the declaration modifier and the second must not.
  for (const Case& c : std::vector<Case>{{"T]", {"declaration", "readonly"}}, {"T]]", {"readonly"}}}) {
    const int64_t start = static_cast<int64_t>(text.find(c.word));
    auto it = std::find_if(tokens.begin(), tokens.end(),
                           [&](const SemanticToken& t) { return t.span.start.offset == start; });
    ASSERT_NE(it, tokens.end()) << c.word;
    EXPECT_EQ(it->type, "type") << c.word;
    EXPECT_EQ(it->modifiers, c.modifiers) << c.word;
  }
}

// The cursor is inside `point`, five bytes long; the next range is the path `m.point`, seven
// bytes, and the last is the whole file. No `m` is declared or imported, so the ranges do not
// depend on resolving the name. An offset past the end gives an empty chain.
TEST(SelectionRanges, InnermostFirst) {
  Files files = {{"main.tvn", "def f [v: m.Point]\n  m.point\n"}};
  auto chain = SelectionRanges(files, "main.tvn", at(files, "main.tvn", "point", 0, 1));
  ASSERT_GE(chain.size(), 3u);
  EXPECT_EQ(chain[0].span.end.offset - chain[0].span.start.offset, 5);
  EXPECT_EQ(chain[1].span.end.offset - chain[1].span.start.offset, 7);
  EXPECT_EQ(chain.back().span.end.offset, static_cast<int32_t>(files.at("main.tvn").size()));
  EXPECT_TRUE(SelectionRanges(files, "main.tvn", 999).empty());
}

// Four imports give two links: "gone" names no module that is known, and `use syntax` gets no link
// although its module exists. The range covers the path without its quotes, bytes 5 to 8 for
// "lib", and the target has the extension added.
TEST(ModuleLinks, QuotedPathsToKnownModules) {
  Files files = {{"main.tvn", "use \"lib\"\nuse \"gone\"\nuse \"std/math\"\nuse syntax \"lib\"\n"}, {"lib.tvn", ""}};
  auto links = ModuleLinks(files, "main.tvn");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].target, "lib.tvn");
  EXPECT_EQ(links[0].range.start.offset, 5);
  EXPECT_EQ(links[0].range.end.offset, 8);
  EXPECT_EQ(links[1].target, "std/math.tvn");
}

// The calls have one argument too many, one too few, and one too many written on a line of its own
// below the call. Surplus arguments come with spans that can be cut out whole, whereas a missing
// argument has nothing to cut.
TEST(CallIssues, SurplusAndMissingArguments) {
  Files files = {{"main.tvn", "def f [a b]\n  a\n\nf 1 2 3\nf 1\nf 1 2\n  3\n"}};
  auto issues = CallIssues(files, "main.tvn");
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].message, "f expects 2 arguments, got 3");
  ASSERT_EQ(issues[0].extra.size(), 1u);
  EXPECT_EQ(issues[0].extra[0].start.offset, at(files, "main.tvn", " 3"));  // the blank before 3 goes too
  EXPECT_EQ(issues[1].message, "f expects 2 arguments, got 1");
  EXPECT_TRUE(issues[1].extra.empty());
  ASSERT_EQ(issues[2].extra.size(), 1u);
  EXPECT_EQ(issues[2].extra[0].start.offset, at(files, "main.tvn", "  3"));  // the whole child line
  // The span of a child line takes its line break too. As it is the last line, the end is the size
  // of the file, and removing it leaves no blank line behind.
  EXPECT_EQ(issues[2].extra[0].end.offset, static_cast<int32_t>(files.at("main.tvn").size()));
}

// Lines that begin with a name and are no call of it: a match arm is a case
// and its pattern, with its body below; a method, a variant's case, an
// application's clause, a cond clause and a macro's rule likewise. Only
// the real calls inside them are judged.
TEST(CallIssues, ClausesOfFormsAreNoCalls) {
  // Shared by the cases, so it must give no issue itself: its one call, `none` in `main`, passes
  // the right number of arguments.
  const std::string prelude =
      "use \"std/cli.tvn\"\nuse \"std/control.tvn\"\n\n"
      "variant Shape\n  Circle r: Float\n  Dot\n\n"
      "protocol Describe\n  describe [value]\n\n"
      "def one [x]\n  x\n\n"
      "def none []\n  0\n\n"
      "def main []\n  none\n\n";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> messages;
  };
  // Read as a call, the arm `Circle r` with its body would have two arguments where the case has
  // one field, and `Dot` with a body would have one too many. In the same way `main main` would
  // pass an argument to a function that takes none. The rows with a message put a wrong call of
  // `one` inside such a clause to show that the inside is still judged.
  const std::vector<Case> cases = {
      {"match arms with bodies", "def area [s: Shape] -> Float\n  match s\n    Circle r\n      r\n    Dot\n      0.0\n", {}},
      {"a call inside an arm's body", "def area [s: Shape]\n  match s\n    Circle r\n      one r r\n    Dot\n      0\n",
       {"one expects 1 arguments, got 2"}},
      {"an implementation's methods", "implement Describe Int\n  describe [value]\n    \"n\"\n", {}},
      {"an application's clauses", "app demo\n  cli\n    main main\n", {}},
      {"cond clauses", "def pick [n]\n  cond\n    case (= n 0)\n      none\n    otherwise\n      one n\n", {}},
      {"a call in a cond clause", "def pick [n]\n  cond\n    case (one n n)\n      0\n    otherwise\n      1\n",
       {"one expects 1 arguments, got 2"}},
      {"a macro's invocation", "def check [n]\n  unless (= n 0)\n    one n\n    one n\n", {}},
  };
  for (const Case& c : cases) {
    Files files = {{"main.tvn", prelude + c.body}};
    std::vector<std::string> got;
    for (const CallIssue& issue : CallIssues(files, "main.tvn")) got.push_back(issue.message);
    EXPECT_EQ(got, c.messages) << c.name;
  }
}

}  // namespace
}  // namespace tavrine::language
