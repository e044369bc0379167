// Lexical resolution, captures and anonymous functions.
#include "control_fixture.h"

#include "phase0/syntax/reader.h"
#include "value/plain.h"

namespace tavrine::compiler::testing {
namespace {

using value::Value;

// Checks how inner functions reach names of the functions around them. Some tests lower whole
// snippets and compare the listings of closure and maker; others link two builders through outer
// and call resolveLexical or preloadBranchCaptures directly. A capture is copied when the closure
// is made, gets one register in the inner function and is reused by later reads. The helper gives
// the empty span at which a capture or an error is placed.
phase0::Span at(int32_t line, int32_t column) { return phase0::Span{{0, line, column}, {0, line, column}}; }

// The maker copies the captured registers into a consecutive window and passes its start and
// length, as in r2, 2. Functions are numbered when they are finished, so a nested function has a
// lower index than the one that contains it.
TEST(Closures, CapturesAreCopiedIntoAWindowAndLoadedFirst) {
  expectCodes({
      // Two names, each captured once; the closure's jumps move past its two loads.
      {"fn []\n  if c\n    x\n    x", {"c:Bool", "x"},
       "MOVE r2, r0\nMOVE r3, r1\nMAKE_CLOSURE r4, fn[1], r2, 2\nRETURN r4\n"},
      {"fn [y]\n  y", {}, "MAKE_CLOSURE r0, fn[1], r0, 0\nRETURN r0\n"},
      // The inner function is appended first.
      {"fn []\n  fn []\n    x", {"x"}, "MOVE r1, r0\nMAKE_CLOSURE r2, fn[2], r1, 1\nRETURN r2\n"},
  });
  loweredSnippet twice = lowerSnippet("fn []\n  if c\n    x\n    x", {"c:Bool", "x"});
  // Both loads stand in front although x is first read inside a branch; a load left there would be
  // skipped on the other path. The register numbers still show the order of use: c took r0, the
  // result of the if r1, and x r2. Jump targets count from 0 and include the two loads.
  EXPECT_EQ(twice.code(1),
            "LOAD_CAPTURE r0, capture[0]\nLOAD_CAPTURE r2, capture[1]\nJUMP_FALSE r0, 0005\nMOVE r1, r2\n"
            "JUMP 0006\nMOVE r1, r2\nRETURN r1\n");
  EXPECT_EQ(twice.module.Functions[1].Name, "$lambda.1");
  EXPECT_EQ(twice.module.Functions[1].Locations[1], (bytecode::Location{4, 7})) << "the first use made the capture";

  loweredSnippet nested = lowerSnippet("fn []\n  fn []\n    x", {"x"});
  EXPECT_EQ(nested.code(1), "LOAD_CAPTURE r0, capture[0]\nRETURN r0\n");
  // The middle function does not use x itself, but has to capture it in order to pass it on to the
  // inner one.
  EXPECT_EQ(nested.code(2), "LOAD_CAPTURE r0, capture[0]\nMOVE r1, r0\nMAKE_CLOSURE r2, fn[1], r1, 1\nRETURN r2\n");
}

TEST(Closures, ClosuresCaptureByValueAndRun) {
  // In the first row the closure copies x while it is 1; the later "let x 2" binds the name anew
  // and does not reach the copy. In the row with make, n stays 2 after make has returned, so
  // adding 40 gives 42.
  expectRuns({
      {"let x 1\nlet f\n  fn []\n    x\nlet x 2\ncall f", {}, {}, "= 1"},
      {"let k 10\nlet add\n  fn [a]\n    + a k\nadd 5", {}, {}, "= 15"},
      {"let f\n  fn [a b]\n    - a b\nf 10 3", {}, {}, "= 7"},
      {"let make\n  fn [n]\n    fn [m]\n      + n m\nlet add2 (make 2)\nadd2 40", {}, {}, "= 42"},
      {"let f\n  fn [[a b]]\n    b\nf v", {"v"}, {value::makeList({Int(1), Int(2)})}, "= 2"},
  });
}

// A repeated name is reported at its second occurrence, column 9 in "fn [a a]". A bad element
// inside a pattern is reported at the start of the pattern, column 7, not at the element.
TEST(Closures, ParameterAndShapeErrors) {
  expectCodes({
      {"fn [a a]\n  a", {}, "error: main.tvn:2:9: duplicate parameter a"},
      {"fn [a]", {}, "error: main.tvn:2:3: fn requires a parameter vector and body"},
      {"fn [a] a\n  a", {}, "error: main.tvn:2:3: fn requires a parameter vector and body"},
      {"fn [1]\n  1", {}, "error: main.tvn:2:7: function parameters must be names or vector patterns"},
      {"fn [[]]\n  1", {}, "error: main.tvn:2:7: destructuring parameter cannot be empty"},
      {"fn [[a 1]]\n  1", {}, "error: main.tvn:2:7: destructuring parameters must contain simple names"},
  });
}

TEST(Closures, AnAsyncClosureHasAnAsyncFunctionAndSignature) {
  loweredSnippet s = lowerSnippet("async fn []\n  1", {});
  ASSERT_EQ(s.error, "");
  // Function 0 is the entry and function 1 the closure. Only the closure may be marked, since the
  // entry merely creates it.
  ASSERT_EQ(s.module.Functions.size(), 2u);
  EXPECT_TRUE(s.module.Functions[1].Async);
  EXPECT_FALSE(s.module.Functions[0].Async);
  expectCodes({
      {"async fn\n  1", {}, "error: main.tvn:2:3: async expression must be followed by fn [parameters]"},
      {"async fn [] 1\n  1", {}, "error: main.tvn:2:3: async expression must be followed by fn [parameters]"},
      {"async go []\n  1", {}, "error: main.tvn:2:3: async expression must be followed by fn [parameters]"},
  });
}

TEST(Captures, ACaptureCopiesWhatIsKnownAndShiftsTemplatesOutward) {
  SKIP_WITHOUT_TYPES();
  programCompiler program;
  functionBuilder* outer = program.transientBuilder();
  ASSERT_TRUE(outer->allocateRegister(at(1, 1)));
  outer->setKind(0, valueKind::Record);
  outer->rememberRegisterRecord(0, "main.tvn::Point");
  outer->rememberRegisterTemplate(0, "$0");
  outer->rememberRegisterType(0, "main.tvn::Point");
  outer->registerDynamic.set(0, true);
  outer->setRegisterCallable(0, callableSignature{"f", {}});
  outer->rememberBinding("p", 0);
  functionBuilder* inner = program.transientBuilder();
  // This link is what lets resolveLexical go on searching outside the inner builder.
  inner->outer = outer;
  auto first = inner->resolveLexical("p", at(3, 4));
  // The result has two layers: the outer one tells whether the lookup failed with an error, the
  // inner one whether the name was found. Hence the double dereference below.
  ASSERT_TRUE(first && *first);
  const Reg d = **first;
  EXPECT_EQ(inner->kindOf(d), valueKind::Record);
  EXPECT_EQ(inner->recordOf(d), "main.tvn::Point");
  EXPECT_EQ(inner->typeOf(d), "main.tvn::Point");
  // The template $0 refers to a parameter of the outer function. Inside the inner one it becomes
  // ^0, so that it is not mistaken for the inner function's own first parameter.
  EXPECT_EQ(inner->templateOf(d), "^0");
  EXPECT_TRUE(inner->registerCallables.contains(d));
  EXPECT_FALSE(inner->registerDynamic.has(d)) << "flags stay behind";
  auto again = inner->resolveLexical("p", at(5, 1));
  ASSERT_TRUE(again && *again);
  // The second lookup finds the binding made by the first, so no further source is recorded.
  EXPECT_EQ(**again, d);
  EXPECT_EQ(inner->captureSources, (std::vector<Reg>{0}));
  auto missing = inner->resolveLexical("q", at(1, 1));
  // An unknown name is no error at this level; the lookup succeeds with an empty result.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  program.releaseTransientBuilder(inner);
  program.releaseTransientBuilder(outer);
}

TEST(Captures, TheTwoHundredFiftySixthCaptureIsRefused) {
  programCompiler program;
  program.path = "main.tvn";
  functionBuilder* outer = program.transientBuilder();
  ASSERT_TRUE(outer->allocateRegister(at(1, 1)));
  // All names share register 0, so the limit is shown to count captured names and not distinct
  // source registers.
  for (int i = 0; i < 256; ++i) outer->rememberBinding("v" + std::to_string(i), 0);
  functionBuilder* inner = program.transientBuilder();
  inner->outer = outer;
  // The names v0 to v254 make 255 captures. They leave one of the inner builder's 256 registers
  // free, so the next request meets the capture limit and not the register limit.
  for (int i = 0; i < 255; ++i) ASSERT_TRUE(inner->resolveLexical("v" + std::to_string(i), at(2, 3))) << i;
  auto refused = inner->resolveLexical("v255", at(7, 9));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "main.tvn:7:9: function captures more than 255 values");
  program.releaseTransientBuilder(inner);
  program.releaseTransientBuilder(outer);
}

// Preloading walks nested calls, string interpolations and indented lines, and takes only names
// that an outer builder binds. From "a.b" it takes a, from the string e, and from the indented
// line k; f, g and h are bound nowhere and are passed over.
TEST(Captures, PreloadingTakesTheRootOfADottedPathToo) {
  auto parsed = phase0::Parse("f a.b c (g d) \"{e}\"\n  h k\n");
  ASSERT_TRUE(parsed.module);
  programCompiler program;
  functionBuilder* outer = program.transientBuilder();
  ASSERT_TRUE(outer->allocateRegister(at(1, 1)));
  for (const char* name : {"a", "c", "d", "e", "k"}) outer->rememberBinding(name, 0);
  functionBuilder* inner = program.transientBuilder();
  inner->outer = outer;
  inner->rememberBinding("c", 0);  // bound here already: no capture
  ASSERT_TRUE(inner->preloadBranchCaptures(std::span<const phase0::Form>(parsed.module->forms)));
  std::vector<std::string> captured;
  // The name c is left out because it was bound by hand above. The count of four sources below
  // confirms that it was not captured as well.
  for (const char* name : {"a", "c", "d", "e", "k", "f", "g", "h"})
    if (inner->bindings.contains(name) && std::string(name) != "c") captured.push_back(name);
  EXPECT_EQ(captured, (std::vector<std::string>{"a", "d", "e", "k"}));
  EXPECT_EQ(inner->captureSources.size(), 4u);
  // A builder without an outer one has nothing to capture from, so preloading succeeds and binds
  // nothing.
  functionBuilder* declared = program.transientBuilder();
  ASSERT_TRUE(declared->preloadBranchCaptures(std::span<const phase0::Form>(parsed.module->forms)));
  EXPECT_TRUE(declared->bindings.empty());
  program.releaseTransientBuilder(declared);
  program.releaseTransientBuilder(inner);
  program.releaseTransientBuilder(outer);
}

// A captured name first read through a dotted path in a late element of a
// long literal keeps its own register: the chunks reuse theirs.
TEST(Captures, ALongLiteralInAClosureReadsItsCapturedPathsRight) {
  std::string elements;
  // Every ninth element reads d.k and the others are their own index. Element 63 is 7 times 9, so
  // it must be the value 5 from the map; a clobbered capture register would give something else.
  for (int i = 0; i < 70; ++i) elements += i % 9 == 0 ? " d.k" : " " + std::to_string(i);
  std::string body = "let f\n  fn []\n    vector" + elements + "\nlet v (call f)\nget v 63";
  value::Map::Entries entries;
  entries.emplace("k", Int(5));
  expectRuns({{body, {"d:Dict"}, {value::makeMap(std::move(entries))}, "= 5"}});
}

}  // namespace
}  // namespace tavrine::compiler::testing
