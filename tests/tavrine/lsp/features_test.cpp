// One exchange per feature request over a three-module project on disk:
// the protocol's shapes of the language service's answers, with positions
// in each module's own text. "@/" in an expected text stands for the
// project directory's URI and a slash.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavrine/lsp/adapters.h"
#include "tavrine/lsp/harness.h"

namespace tavrine::lsp {
namespace {

using testing::at;
using testing::document;
using testing::jsonText;
using testing::request;

const std::string kMain =
    "use \"lib/shapes\"\nuse \"std/vectors\"\n\n"
    "def total [xs]\n  let n (shapes.area 2)\n  let n (+ n 1)\n  vectors.contains? xs n\n\n"
    "def make []\n  shapes.Vec3\n    :x 1.0\n\n"
    "def length2 [v: shapes.Vec3] -> Float\n  + v.x v.y\n\n"
    "def extra []\n  shapes.area 1 2 3\n\n"
    "def fix []\n  helper 1\n";
const std::string kShapes =
    "record Vec3\n  x: Float\n  y: Float\n\ndef area [r]\n  * r r\n\ndef twice [r]\n  + (area r) (area r)\n\n"
    "protocol Describe\n  describe [value]\n\nimplement Describe Vec3\n  describe [value]\n    \"v\"\n";
// kMain never imports this module, so its exported helper is what the import quick fix has to
// find.
const std::string kUtil = "export [helper]\n\ndef helper [n]\n  n\n";

// Arguments run start first, but the JSON has end before start and character before line. Answers
// are compared as whole strings, so keys must stand in alphabetical order throughout. The end
// column is exclusive: range(4, 16, 4, 20) covers area in columns 16 to 19.
std::string range(int l1, int c1, int l2, int c2) {
  return "{\"end\":{\"character\":" + std::to_string(c2) + ",\"line\":" + std::to_string(l2) +
         "},\"start\":{\"character\":" + std::to_string(c1) + ",\"line\":" + std::to_string(l1) + "}}";
}

// One completion item as the server sends it.
std::string completion(const std::string& detail, int kind, const std::string& label, const std::string& replaced) {
  // The label is also the text inserted, so both carry the module alias. The argument replaced
  // goes in unquoted because it is already JSON made by range().
  return "{\"detail\":" + jsonText(detail) + ",\"kind\":" + std::to_string(kind) + ",\"label\":" + jsonText(label) +
         ",\"textEdit\":{\"newText\":" + jsonText(label) + ",\"range\":" + replaced + "}}";
}

// Fixture holding a project on disk and the URIs of its two most used modules. GoogleTest builds a
// new one for each TEST_F, so files that one test writes are not seen by another.
class Features : public ::testing::Test {
 protected:
  // The files must be written before any request, since ask() opens only main.tvn and the other
  // modules have to be read from disk.
  void SetUp() override {
    dir.write("main.tvn", kMain);
    dir.write("lib/shapes.tvn", kShapes);
    dir.write("lib/util.tvn", kUtil);
    main = dir.uri("main.tvn");
    shapes = dir.uri("lib/shapes.tvn");
  }
  // The result of one request after initialize and the opening of main.
  std::string ask(const std::string& method, const std::string& params) {
    // Every call runs its own exchange: initialize, the opening of main, then the request under id
    // 2, by which the reply is picked out. Main is opened even when the request names another
    // document, so files that a test writes to dir before calling are asked about without having
    // been opened.
    auto e = testing::exchange(testing::initializeAt(dir) + testing::didOpen(main, kMain) + request(2, method, params));
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
    // cannot stand in a function returning a string.
    EXPECT_TRUE(e.result) << e.result.error().message;
    const std::string body = e.reply(2);
    const std::string error = testing::member(body, {"error"});
    // A missing error and a null one both count as success. A failure comes back as "error " and
    // the error object, so tests can compare either outcome with a single string.
    return error.empty() || error == "null" ? testing::result(body) : "error " + error;
  }
  // Turns "@/main.tvn" into the directory's URI, a slash and "main.tvn". The search restarts from
  // the front after each replacement, so the loop ends only if the inserted URI holds no "@/"
  // itself.
  std::string expand(std::string text) const {
    for (size_t p; (p = text.find("@/")) != std::string::npos;) text.replace(p, 2, dir.uri() + "/");
    return text;
  }

  testing::ScratchDirectory dir;
  std::string main, shapes;
};

TEST_F(Features, PositionRequests) {
  struct Case {
    const char* name;
    std::string method;
    std::string params;
    // Finding nothing has two forms, by method: "null" for definition, hover, signature help and
    // prepare rename, "[]" for completion and prepare call hierarchy.
    std::string want;
  };
  // For completion at column 16 the replaced range 9 to 16 spans "shapes.", and at column 18 it
  // spans "shapes.ar", which leaves only area as a match. Items are expected in byte order of
  // their labels, so the capitalised Describe and Vec3 come before area.
  const std::vector<Case> cases = {
      {"definition across modules", "textDocument/definition", at(main, 4, 17),
       "{\"range\":" + range(4, 4, 4, 8) + ",\"uri\":\"@/lib/shapes.tvn\"}"},
      {"definition into a standard module", "textDocument/definition", at(main, 6, 12), "null"},
      {"definition beyond the line's end", "textDocument/definition", at(main, 4, 40), "null"},
      {"hover on a declaration", "textDocument/hover", at(main, 4, 17),
       "{\"contents\":{\"kind\":\"markdown\",\"value\":\"```tavrine\\ndef area [r]\\n```\"},\"range\":" +
           range(4, 16, 4, 20) + "}"},
      {"hover on a keyword", "textDocument/hover", at(main, 3, 1),
       "{\"contents\":{\"kind\":\"markdown\",\"value\":\"**Tavrine keyword** `def`\"},\"range\":" + range(3, 0, 3, 3) +
           "}"},
      {"hover beyond the line's end", "textDocument/hover", at(main, 3, 40), "null"},
      {"hover on a document outside the files", "textDocument/hover", at(dir.uri("absent.tvn"), 0, 0), "null"},
      // Each item replaces the whole word typed, "shapes." included.
      {"completion after a module alias", "textDocument/completion", at(main, 4, 16),
       "[" + completion("protocol Describe", 7, "shapes.Describe", range(4, 9, 4, 16)) + "," +
           completion("record Vec3", 7, "shapes.Vec3", range(4, 9, 4, 16)) + "," +
           completion("def area [r]", 3, "shapes.area", range(4, 9, 4, 16)) + "," +
           completion("describe [value]", 2, "shapes.describe", range(4, 9, 4, 16)) + "," +
           completion("def twice [r]", 3, "shapes.twice", range(4, 9, 4, 16)) + "]"},
      {"completion after part of a member's name", "textDocument/completion", at(main, 4, 18),
       "[" + completion("def area [r]", 3, "shapes.area", range(4, 9, 4, 18)) + "]"},
      {"completion at a position that does not exist", "textDocument/completion", at(main, 4, 99), "[]"},
      {"signature help inside a call", "textDocument/signatureHelp", at(main, 4, 20),
       R"({"activeParameter":0,"activeSignature":0,"signatures":[{"activeParameter":0,"label":"def area [r]",)"
       R"("parameters":[{"label":"r"}]}]})"},
      {"signature help outside a call", "textDocument/signatureHelp", at(main, 2, 0), "null"},
      {"highlights of a local, write then read", "textDocument/documentHighlight", at(main, 5, 6),
       "[{\"kind\":3,\"range\":" + range(5, 6, 5, 7) + "},{\"kind\":2,\"range\":" + range(6, 23, 6, 24) + "}]"},
      {"implementations of a protocol", "textDocument/implementation", at(shapes, 10, 10),
       "[{\"range\":" + range(13, 10, 13, 18) + ",\"uri\":\"@/lib/shapes.tvn\"}]"},
      {"prepare rename", "textDocument/prepareRename", at(main, 4, 17),
       "{\"placeholder\":\"area\",\"range\":" + range(4, 16, 4, 20) + "}"},
      {"prepare rename on nothing", "textDocument/prepareRename", at(main, 2, 0), "null"},
      {"prepare call hierarchy", "textDocument/prepareCallHierarchy", at(main, 4, 17),
       "[{\"data\":{\"offset\":39,\"path\":\"lib/shapes.tvn\"},\"kind\":12,\"name\":\"area\",\"range\":" +
           range(4, 0, 5, 7) + ",\"selectionRange\":" + range(4, 4, 4, 8) + ",\"uri\":\"@/lib/shapes.tvn\"}]"},
      {"prepare type hierarchy", "textDocument/prepareTypeHierarchy", at(shapes, 0, 8),
       "[{\"data\":{\"offset\":7,\"path\":\"lib/shapes.tvn\"},\"kind\":23,\"name\":\"Vec3\",\"range\":" +
           range(0, 0, 2, 10) + ",\"selectionRange\":" + range(0, 7, 0, 11) + ",\"uri\":\"@/lib/shapes.tvn\"}]"},
      {"prepare call hierarchy on nothing", "textDocument/prepareCallHierarchy", at(main, 2, 0), "[]"},
  };
  // EXPECT_EQ lets the remaining cases run after a failure, and the streamed name tells which row
  // failed.
  for (const Case& c : cases) EXPECT_EQ(ask(c.method, c.params), expand(c.want)) << c.name;
}

TEST_F(Features, ReferencesAndRename) {
  const std::string area = "\"newName\":\"surface\"";
  // Without the declaration the context member is left out altogether rather than sent as false,
  // so this also covers a client that sends no context.
  auto refs = [&](bool declaration) {
    return "{\"textDocument\":{\"uri\":" + jsonText(main) + "},\"position\":{\"line\":4,\"character\":17}" +
           (declaration ? ",\"context\":{\"includeDeclaration\":true}}" : "}");
  };
  // The four uses of area outside its declaration, with lib/shapes.tvn before main.tvn and text
  // order within each file. Both calls in "  + (area r) (area r)" count, at columns 5 and 14.
  const std::string uses = "{\"range\":" + range(8, 5, 8, 9) + ",\"uri\":\"@/lib/shapes.tvn\"},{\"range\":" +
                           range(8, 14, 8, 18) + ",\"uri\":\"@/lib/shapes.tvn\"},{\"range\":" + range(4, 16, 4, 20) +
                           ",\"uri\":\"@/main.tvn\"},{\"range\":" + range(16, 9, 16, 13) + ",\"uri\":\"@/main.tvn\"}";
  EXPECT_EQ(ask("textDocument/references", refs(true)),
            expand("[{\"range\":" + range(4, 4, 4, 8) + ",\"uri\":\"@/lib/shapes.tvn\"}," + uses + "]"));
  EXPECT_EQ(ask("textDocument/references", refs(false)), expand("[" + uses + "]"));

  auto rename = [&](int line, int character, const std::string& name) {
    return "{\"textDocument\":{\"uri\":" + jsonText(main) + "},\"position\":{\"line\":" + std::to_string(line) +
           ",\"character\":" + std::to_string(character) + "},\"newName\":" + jsonText(name) + "}";
  };
  // The new text is fixed to "surface", so this serves only the one rename that succeeds.
  auto edit = [&](int l1, int c1, int l2, int c2) {
    return "{\"newText\":\"surface\",\"range\":" + range(l1, c1, l2, c2) + "}";
  };
  // Asked from a use in main, the rename also changes the declaration and the calls in the other
  // module, grouped by file. In main only columns 16 to 20 change, so the alias "shapes." stays.
  EXPECT_EQ(ask("textDocument/rename", rename(4, 17, "surface")),
            expand("{\"changes\":{\"@/lib/shapes.tvn\":[" + edit(4, 4, 4, 8) + "," + edit(8, 5, 8, 9) + "," +
                   edit(8, 14, 8, 18) + "],\"@/main.tvn\":[" + edit(4, 16, 4, 20) + "," + edit(16, 9, 16, 13) + "]}}"));
  EXPECT_EQ(ask("textDocument/rename", rename(2, 0, "x")),
            R"(error {"code":-32602,"message":"symbol cannot be renamed"})");
  // The position is the one that succeeded above, so the refusal comes from the space in the new
  // name alone.
  EXPECT_EQ(ask("textDocument/rename", rename(4, 17, "a b")),
            R"(error {"code":-32602,"message":"\"a b\" is not a valid Tavrine name"})");
  EXPECT_EQ(ask("textDocument/rename", rename(6, 12, "has?")),
            R"(error {"code":-32602,"message":"standard-library symbols cannot be renamed"})");
  EXPECT_EQ(ask("textDocument/rename", rename(50, 0, "x")),
            R"(error {"code":-32602,"message":"symbol cannot be renamed"})");
  // A document that the project files lack.
  EXPECT_EQ(ask("textDocument/rename",
                "{\"textDocument\":{\"uri\":\"untitled:2\"},\"position\":{\"line\":0,\"character\":0},\"newName\":\"x\"}"),
            R"(error {"code":-32602,"message":"symbol cannot be renamed"})");
}

TEST_F(Features, DocumentRequests) {
  const std::string symbols = ask("textDocument/documentSymbol", document(main));
  EXPECT_TRUE(symbols.starts_with("[{\"kind\":12,\"name\":\"total\",\"range\":" + range(3, 0, 6, 24) +
                                  ",\"selectionRange\":" + range(3, 4, 3, 9) + "}"))
      << symbols;
  EXPECT_EQ(ask("textDocument/documentLink", document(main)),
            expand("[{\"range\":" + range(0, 5, 0, 15) +
                   ",\"target\":\"@/lib/shapes.tvn\",\"tooltip\":\"Open lib/shapes.tvn\"}]"));
  const std::string folds = ask("textDocument/foldingRange", document(main));
  // The fold starts at column 14, the end of "def total [xs]", so the header stays visible when
  // the body is folded.
  EXPECT_TRUE(folds.starts_with(
      R"([{"endCharacter":24,"endLine":6,"kind":"region","startCharacter":14,"startLine":3},)"))
      << folds;
  // The query is not held to the bare name: Describe has no letter a, but a, r and e occur in
  // order across "lib/shapes" and "Describe". The better match, area, comes first. Locations cover
  // the name, not the whole definition.
  EXPECT_EQ(ask("workspace/symbol", R"({"query":"are"})"),
            expand("[{\"containerName\":\"lib/shapes\",\"kind\":12,\"location\":{\"range\":" + range(4, 4, 4, 8) +
                   ",\"uri\":\"@/lib/shapes.tvn\"},\"name\":\"area\"},{\"containerName\":\"lib/shapes\",\"kind\":11,"
                   "\"location\":{\"range\":" +
                   range(10, 9, 10, 17) + ",\"uri\":\"@/lib/shapes.tvn\"},\"name\":\"Describe\"}]"));
  // Two positions: the second beyond the end of the text.
  const std::string selections =
      ask("textDocument/selectionRange", "{\"textDocument\":{\"uri\":" + jsonText(main) +
                                             "},\"positions\":[{\"line\":4,\"character\":19},{\"line\":99,\"character\":3}]}");
  EXPECT_TRUE(selections.starts_with("[{\"parent\":{\"parent\":")) << selections;
  // The first position's innermost range is the name area at columns 16 to 20. The position that
  // does not exist still gets an entry, an empty range at itself with no parent, so the answers
  // stay matched one to one with the positions asked.
  EXPECT_NE(selections.find(",\"range\":" + range(4, 16, 4, 20) + "},{\"range\":" + range(99, 3, 99, 3) + "}]"),
            std::string::npos)
      << selections;
  // A document that cannot be found gives an empty answer in the method's own shape, not an error.
  EXPECT_EQ(ask("textDocument/semanticTokens/full", document(dir.uri("absent.tvn"))), R"({"data":[]})");
  EXPECT_EQ(ask("textDocument/foldingRange", document(dir.uri("absent.tvn"))), "[]");
}

TEST_F(Features, DocumentSymbolsReadAnyFileAndKnowTheirHeads) {
  // Nothing imports this file. The last two lines, "async go" and "let x 1", must yield no symbol,
  // while "async def" must: its name starts at column 10, after both words.
  dir.write("outline.tvn", "async def fetch [url]\n  url\nrecord Point\n  x: Int\nconst limit 3\nasync go\nlet x 1\n");
  EXPECT_EQ(ask("textDocument/documentSymbol", document(dir.uri("outline.tvn"))),
            "[{\"kind\":12,\"name\":\"fetch\",\"range\":" + range(0, 0, 1, 5) + ",\"selectionRange\":" +
                range(0, 10, 0, 15) + "},{\"kind\":23,\"name\":\"Point\",\"range\":" + range(2, 0, 3, 8) +
                ",\"selectionRange\":" + range(2, 7, 2, 12) + "},{\"kind\":14,\"name\":\"limit\",\"range\":" +
                range(4, 0, 4, 13) + ",\"selectionRange\":" + range(4, 6, 4, 11) + "}]");
  // A FIFO at the URI's path is not read (it would block the server).
  ASSERT_EQ(::mkfifo(dir.path("pipe.tvn").c_str(), 0600), 0);
  EXPECT_EQ(ask("textDocument/documentSymbol", document(dir.uri("pipe.tvn"))), "[]");
  // Nor one over the size bound (sparse, so the test writes nothing).
  dir.write("huge.tvn", "def big []\n  1\n");
  // Extends the file to one byte over the limit. It still starts with a definition, so the empty
  // list below is not due to a file without declarations.
  ASSERT_EQ(::truncate(dir.path("huge.tvn").c_str(), static_cast<off_t>(kMaxSourceFile) + 1), 0);
  EXPECT_EQ(ask("textDocument/documentSymbol", document(dir.uri("huge.tvn"))), "[]");
  EXPECT_EQ(ask("textDocument/documentSymbol", document(dir.uri("absent.tvn"))), "[]");
}

TEST_F(Features, SemanticTokensAreDeltasWithModifierBits) {
  // def (keyword), f (function; declaration: bit 1), a (parameter;
  // declaration and readonly: bits 1 and 2), then a on the next line
  // (readonly only), its start counted from the line's start again.
  dir.write("tokens.tvn", "def f [a]\n  a\n");
  // Five numbers per token: line delta, start delta, length, type and modifier bits. The parameter
  // a is at column 7, three after f at column 4, and its bits add up to 1 + 2 = 3. The last token
  // is one line down, so its start of 2 is a full column again.
  EXPECT_EQ(ask("textDocument/semanticTokens/full", document(dir.uri("tokens.tvn"))),
            R"({"data":[0,0,3,12,0,0,4,1,9,1,0,3,1,5,3,1,2,1,5,2]})");
}

// The server keeps its last answers by the texts of the whole project:
// each of a run of projects, some the same as one before, some differing
// from one before only in a module the document imports, is answered as
// the tokens found afresh for it.
TEST(SemanticTokensAnswers, EachProjectAnsweredAsFoundAfresh) {
  const std::string constantArea = std::string(kShapes).replace(kShapes.find("def area [r]\n  * r r"), 19, "const area 3");
  // The 9 is the length of the text replaced. Only the body of length2 changes; the imports stay
  // as they are.
  const std::string edited = std::string(kMain).replace(kMain.find("+ v.x v.y"), 9, "+ v.y (* v.x 2)");
  struct Step {
    std::string main;
    std::string shapes;
  };
  // The order matters, since a step can only be given a wrong answer kept from an earlier one.
  // Step 3 has the main text of step 0 with another shapes module, so an answer looked up by the
  // main text alone could return step 0's tokens. Step 4 goes back to the first project after
  // others have come between, and step 6 imports nothing.
  const std::vector<Step> steps = {
      {kMain, kShapes},        {kMain, kShapes},  // the same again
      {edited, kShapes},       {kMain, constantArea},  // only the imported module differs
      {kMain, kShapes},        {edited, constantArea},
      {"def lone []\n  1\n", kShapes},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    // A new directory for each step, so projects with equal texts still come from different places
    // on disk.
    testing::ScratchDirectory dir;
    dir.write("main.tvn", steps[i].main);
    dir.write("lib/shapes.tvn", steps[i].shapes);
    dir.write("lib/util.tvn", kUtil);
    auto e = testing::exchange(testing::initializeAt(dir) + testing::didOpen(dir.uri("main.tvn"), steps[i].main) +
                               request(2, "textDocument/semanticTokens/full", testing::document(dir.uri("main.tvn"))));
    ASSERT_TRUE(e.result) << e.result.error().message;
    // The same three texts as on disk, keyed by path relative to the project, so both computations
    // see one project.
    const language::Files files = {{"main.tvn", steps[i].main}, {"lib/shapes.tvn", steps[i].shapes}, {"lib/util.tvn", kUtil}};
    // The expected value comes from the same encoding functions called directly, so this test
    // checks that the server's answer is current. The encoding itself is checked against literal
    // arrays in DeltasSkipsAndBits.
    const std::string afresh = encodeJson(semanticTokenData(steps[i].main, LineIndex(steps[i].main),
                                                            language::SemanticTokenCodes(files, "main.tvn")));
    EXPECT_EQ(testing::result(e.reply(2)), "{\"data\":" + afresh + "}");
  }
}

TEST_F(Features, CodeActionsOfferArgumentRemovalAndImports) {
  auto actions = [&](int l1, int c1, int l2, int c2) {
    return ask("textDocument/codeAction", "{\"textDocument\":{\"uri\":" + jsonText(main) + "},\"range\":" +
                                              range(l1, c1, l2, c2) + "}");
  };
  // In "  shapes.area 1 2 3" each edit removes an extra argument with the space before it, columns
  // 15 to 17 and 17 to 19, which leaves "shapes.area 1". The two ranges meet but do not overlap,
  // and both count in the unedited text.
  const std::string removal =
      "{\"edit\":{\"changes\":{\"@/main.tvn\":[{\"newText\":\"\",\"range\":" + range(16, 15, 16, 17) +
      "},{\"newText\":\"\",\"range\":" + range(16, 17, 16, 19) +
      "}]}},\"kind\":\"quickfix\",\"title\":\"Remove extra arguments\"}";
  const std::string import =
      "{\"edit\":{\"changes\":{\"@/main.tvn\":[{\"newText\":\"\\nuse \\\"lib/util\\\"\",\"range\":" +
      range(1, 17, 1, 17) + "},{\"newText\":\"util.helper\",\"range\":" + range(19, 2, 19, 8) +
      "}]}},\"kind\":\"quickfix\",\"title\":\"Import lib/util\"}";
  // The checker's did-you-mean fix for the misspelt name comes first.
  const std::string respelling = "{\"edit\":{\"changes\":{\"@/main.tvn\":[{\"newText\":\"header\",\"range\":" +
                                 range(19, 2, 19, 8) + "}]}},\"kind\":\"quickfix\",\"title\":\"Replace with header\"}";
  EXPECT_EQ(actions(16, 0, 19, 10), expand("[" + respelling + "," + removal + "," + import + "]"));
  // A range that only touches the call at its end still offers the removal.
  EXPECT_EQ(actions(16, 19, 16, 19), expand("[" + removal + "]"));
  EXPECT_EQ(actions(2, 0, 2, 0), "[]");
  // An end that does not exist is not cut back to the end of the text. If it were, this range
  // would span both faulty calls and offer their fixes.
  EXPECT_EQ(actions(2, 0, 99, 0), "[]");  // an end that does not exist
}

TEST_F(Features, CodeActionsOfferReaderFixes) {
  const std::string broken = "def f []\n  \"unterminated\n";
  dir.write("broken.tvn", broken);
  const std::string got = ask("textDocument/codeAction", "{\"textDocument\":{\"uri\":" +
                                                             jsonText(dir.uri("broken.tvn")) + "},\"range\":" +
                                                             range(0, 0, 2, 0) + "}");
  // Fixes just the shape of the first action, an edit in broken.tvn. The text it inserts and where
  // are left open.
  EXPECT_TRUE(got.starts_with("[{\"edit\":{\"changes\":{" + jsonText(dir.uri("broken.tvn")) + ":[{\"newText\":"))
      << got;
  EXPECT_NE(got.find("\"kind\":\"quickfix\""), std::string::npos) << got;
}

TEST_F(Features, HierarchiesTakeTheirItemBackThroughData) {
  // The item's name is deliberately wrong: the answers must come from the path and offset in data,
  // which the prepare requests hand out.
  auto data = [](const std::string& path, int offset) {
    return "{\"item\":{\"name\":\"ignored\",\"data\":{\"path\":" + jsonText(path) + ",\"offset\":" +
           std::to_string(offset) + "}}}";
  };
  const std::string incoming = ask("callHierarchy/incomingCalls", data("lib/shapes.tvn", 39));
  // Both calls inside twice are gathered in one entry with two fromRanges, not given as two
  // entries. The comparison stops where the next caller's entry begins.
  EXPECT_TRUE(incoming.starts_with(expand("[{\"from\":{\"data\":{\"offset\":61,\"path\":\"lib/shapes.tvn\"},\"kind\":12,"
                                          "\"name\":\"twice\",\"range\":" +
                                          range(7, 0, 8, 21) + ",\"selectionRange\":" + range(7, 4, 7, 9) +
                                          ",\"uri\":\"@/lib/shapes.tvn\"},\"fromRanges\":[" + range(8, 5, 8, 9) + "," +
                                          range(8, 14, 8, 18) + "]},{\"from\":{\"data\":{\"offset\":")))
      << incoming;
  // The reverse of the query above: 61 is the offset of twice. The fromRanges lie in the caller's
  // body, while "to" describes the function called.
  EXPECT_EQ(ask("callHierarchy/outgoingCalls", data("lib/shapes.tvn", 61)),
            expand("[{\"fromRanges\":[" + range(8, 5, 8, 9) + "," + range(8, 14, 8, 18) +
                   "],\"to\":{\"data\":{\"offset\":39,\"path\":\"lib/shapes.tvn\"},\"kind\":12,\"name\":\"area\","
                   "\"range\":" +
                   range(4, 0, 5, 7) + ",\"selectionRange\":" + range(4, 4, 4, 8) + ",\"uri\":\"@/lib/shapes.tvn\"}}]"));
  EXPECT_EQ(ask("callHierarchy/incomingCalls", data("nope.tvn", 39)), "[]");
  EXPECT_EQ(ask("typeHierarchy/supertypes", data("lib/shapes.tvn", 7)),
            expand("[{\"data\":{\"offset\":103,\"path\":\"lib/shapes.tvn\"},\"kind\":11,\"name\":\"Describe\",\"range\":" +
                   range(10, 0, 11, 18) + ",\"selectionRange\":" + range(10, 9, 10, 17) +
                   ",\"uri\":\"@/lib/shapes.tvn\"}]"));
  EXPECT_EQ(ask("typeHierarchy/subtypes", data("lib/shapes.tvn", 103)),
            expand("[{\"data\":{\"offset\":7,\"path\":\"lib/shapes.tvn\"},\"kind\":23,\"name\":\"Vec3\",\"range\":" +
                   range(0, 0, 2, 10) + ",\"selectionRange\":" + range(0, 7, 0, 11) + ",\"uri\":\"@/lib/shapes.tvn\"}]"));
}

}  // namespace
}  // namespace tavrine::lsp

#include "tavrine/lsp/adapters.h"

namespace tavrine::lsp {
namespace {

TEST(SemanticTokenData, DeltasSkipsAndBits) {
  // Offsets into "abc\n    xyz   pq\nr\ns", with lines and columns left to
  // the offsets.
  const std::string text = "abc\n    xyz   pq\nr\ns";
  auto token = [](int32_t start, int32_t end, std::string type, std::vector<std::string> modifiers = {}) {
    // Line and column are 1 in every span, wherever its offsets point, so correct output shows
    // that they are not used.
    return language::SemanticToken{phase0::Span{{start, 1, 1}, {end, 1, 1}}, std::move(type), std::move(modifiers)};
  };
  const std::vector<language::SemanticToken> tokens = {
      token(0, 3, "keyword"),
      token(8, 11, "function", {"readonly", "declaration", "unknown"}),  // line 1, character 4
      token(14, 16, "variable"),                                         // line 1, character 10
      token(15, 18, "variable"),                                         // spans two lines: left out
      token(18, 19, "decorator"),                                        // not in the legend: left out
      token(18, 18, "variable"),                                         // empty: left out
      token(19, 20, "operator", {"readonly"}),
  };
  EXPECT_EQ(encodeJson(semanticTokenData(text, tokens)), "[0,0,3,12,0,1,4,3,9,3,0,6,2,6,0,2,0,1,13,2]");
}

TEST(FoldingRangeList, DropsRangesWithinOneLine) {
  // The emoji takes four bytes, offsets 24 to 27, but two UTF-16 units. The x after it cannot be
  // swapped for a hex digit as the literal stands, because the escape \x80 would take that digit
  // in.
  const std::string text = "def f []\n  1\ndef g [] 2\n\xF0\x9F\x98\x80x\n  y";
  auto fold = [](int32_t start, int32_t end, std::string kind) {
    return language::FoldingRange{phase0::Span{{start, 1, 1}, {end, 1, 1}}, std::move(kind)};
  };
  const std::vector<language::FoldingRange> ranges = {
      fold(8, 12, "region"),  // lines 0 to 1
      fold(21, 23, "region"),  // within line 2: left out
      fold(28, 33, ""),        // from after the emoji (2 units) to the last line; empty kind still sent
  };
  EXPECT_EQ(encodeJson(foldingRangeList(text, ranges)),
            R"([{"endCharacter":3,"endLine":1,"kind":"region","startCharacter":8,"startLine":0},)"
            R"({"endCharacter":3,"endLine":4,"kind":"","startCharacter":2,"startLine":3}])");
}

}  // namespace
}  // namespace tavrine::lsp
