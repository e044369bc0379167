// Semantic tokens found by the walk through a whole file, which shares and
// skips look-ups, against the same tokens with every word resolved afresh
// as hover and definition resolve it: token for token the same on the
// shapes a program can take.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "language/semantic_tokens.h"

namespace tavrine::language {
namespace {

std::string shown(const std::string& text, const std::vector<SemanticTokenCode>& tokens) {
  std::string out;
  for (const SemanticTokenCode& t : tokens) {
    const auto start = static_cast<size_t>(std::clamp<int64_t>(t.span.start.offset, 0, text.size()));
    const auto end = static_cast<size_t>(std::clamp<int64_t>(t.span.end.offset, start, text.size()));
    out += std::to_string(t.span.start.offset) + "-" + std::to_string(t.span.end.offset) + " " +
           std::to_string(t.span.start.line) + ":" + std::to_string(t.span.start.column) + " " +
           std::string(kSemanticTokenTypes[t.type]) + "/" + std::to_string(t.modifiers) + " " +
           text.substr(start, end - start) + "\n";
  }
  return out;
}

// Every module of the files: the walk's tokens are the per-word ones.
void expectSameTokens(const Files& files) {
  for (const auto& [path, text] : files) {
    SCOPED_TRACE(path);
    const auto walked = SemanticTokenCodes(files, path);
    const auto resolved = SemanticTokenCodesByResolution(files, path);
    EXPECT_EQ(shown(text, walked), shown(text, resolved));
  }
}

// Shapes the walk's shortcuts lean on: variables of a record type given by
// an annotation, a construction, `with`, another variable or a parameter;
// fields of untyped variables; shadowing; a function named like a field
// access whose parameter gives the type; words that touch with no space
// between; paths of three parts; type parameters; module aliases;
// keyword labels; interpolated strings; patterns and loops.
const Files kShapes = {
    {"main.tvn",
     "use \"geo\"\n"
     "use \"std/vectors\"\n\n"
     "record Point\n  x: Int\n  y: Int\n\n"
     "record Box[T]\n  item: T\n  size: Int\n\n"
     "const origin\n  Point\n    :x 0\n    :y 0\n\n"
     "let top: Point origin\n"
     "let spare origin\n\n"
     "def p.x [p: Point]\n  p.x\n\n"
     "def norm [p: Point q] -> Int\n"
     "  let a: Point p\n"
     "  let b\n    Point\n      :x q.x\n      :y a.y\n"
     "  let c (with b :x 3)\n"
     "  let d a\n"
     "  let e\n    with a\n      :y (+ a.x b.y)\n"
     "  + a.x b.y c.x d.y e.x q.y top.x spare.y origin.x\n\n"
     "def shadow [p: geo.Spot]\n"
     "  let r p.w\n"
     "  let p 3\n"
     "  + p.x r (geo.far p) geo.limit\n\n"
     "def first [T] [values: Vector[T] box: Box[T]] -> T\n"
     "  let n box.size\n"
     "  let m box.item.size\n"
     "  vectors.get values n\n\n"
     "def touching [a b]\n"
     "  (+ a b)(- a b)[a b]:x\n"
     "  list a.b.c a..b .a a. (a)\n"
     "\n"
     "def strings [name: String p: Point]\n"
     "  \"hello ${name} at ${p.x} and ${(norm p p)}\"\n\n"
     "def arms [v]\n"
     "  match v\n"
     "    Some w\n      w.x\n"
     "    None\n      0\n"
     "  for k in (list 1 2)\n    + k v\n\n"
     "macro twice [x]\n  (+ x x)\n\n"
     "protocol Show\n  show [value]\n\n"
     "implement Show Point\n  show [value]\n    value.x\n"},
    {"geo.tvn",
     "record Spot\n  w: Float\n  h: Float\n\n"
     "const limit 9\n\n"
     "def far [s: Spot] -> Float\n  * s.w s.h\n"},
};

TEST(SemanticTokens, TheWalkAnswersAsEachWordResolvedAfresh) { expectSameTokens(kShapes); }

// Odd and broken source (words that touch with no space between among it):
// what is left of it is still classified alike.
TEST(SemanticTokens, TheWalkAnswersAsEachWordResolvedAfreshOnBrokenSource) {
  expectSameTokens({{"main.tvn",
                     "def norm [a b]\n  list (a)norm [a]norm \"s\"norm (a)a.x [b]b.y \"s\"a.x :x:y 1norm a:norm a[b]norm\n"}});
  expectSameTokens({{"main.tvn", "def f [a: Point\n  a.x (b.y\n  \"open ${a.x\n"}, {"other.tvn", "record Point\n  x:\n"}});
  expectSameTokens({{"main.tvn", "let p: Point\nlet q p\n  p.x\nq.x p.x\n  let r q\n r.x\n"}});
  expectSameTokens({{"main.tvn", "\xC3\xA9t\xC3\xA9 [\xC3\xA9: Int]\n  \xC3\xA9.x \xF0\x9F\x98\x80.y\n"}});
}

// The programs of this repository, each directory one project: the
// standard modules, the self-hosted compiler, examples, benchmarks and the
// fuzzers' corpora (whose shapes no one wrote by hand).
TEST(SemanticTokens, TheWalkAnswersAsEachWordResolvedAfreshOnThisRepositorysPrograms) {
  namespace fs = std::filesystem;
  const fs::path root(TAVRINE_SOURCE_DIR);
  std::map<std::string, Files> projects;
  for (const char* top : {"stdlib", "src/selfhostcompiler/firmware", "examples", "bench", "fuzz", "tests/differential"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".tvn") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      projects[entry.path().parent_path().string()][entry.path().filename().string()] = text.str();
    }
  }
  ASSERT_GT(projects.size(), 10u);
  for (const auto& [directory, files] : projects) {
    SCOPED_TRACE(directory);
    expectSameTokens(files);
  }
}

}  // namespace
}  // namespace tavrine::language
