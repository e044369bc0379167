// A module read back from its syntax image is its parse in every field; an
// image that is cut short, padded, written for another text or nested past
// the limit is refused rather than misread.
#include <gtest/gtest.h>

#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_image.h"
#include "program_generator.h"
#include "same_tree.h"

namespace tavrine::phase0 {
namespace {

using testing::treeDifference;

// The text's parse, written and read back; the difference from the parse.
std::string roundTripDifference(std::string_view text) {
  ParseResult parsed = Parse(text);
  if (!parsed.module) return "no module";
  std::string image = WriteSyntaxImage(*parsed.module, text.size());
  if (image.empty()) return "no image";
  auto read = ReadSyntaxImage(image, text.size());
  if (!read) return "image refused";
  return treeDifference(*parsed.module, *read);
}

TEST(SyntaxImage, ReadsBackEveryStandardModuleAsItsParse) {
  for (std::string_view path : StandardModulePaths()) {
    auto text = StandardModuleSource(path);
    ASSERT_TRUE(text) << path;
    EXPECT_EQ(roundTripDifference(*text), "") << path;
  }
}

TEST(SyntaxImage, ReadsBackGeneratedProgramsAsTheirParse) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::string source = testing::ProgramGenerator(seed).program(1 + static_cast<int>(seed % 5));
    EXPECT_EQ(roundTripDifference(source), "") << source;
  }
}

// What the generator does not write: trees with problems in them, text past
// ASCII, folded chains, blank and odd layouts.
TEST(SyntaxImage, ReadsBackUnusualTextsAsTheirParse) {
  const char* cases[] = {
      "",
      "\n\n",
      "def f [x]\n    x\n  y\n",                        // misplaced line: a malformed form
      "if a\n  b\nelif c\n  d\nelse\n  e\n",            // folded chain, with its else span
      "let s \"é{x}ü{f \"{y}\"}\"\n",                   // nested interpolation past ASCII
      "let t \"\"\"\n  one\n  two\n  \"\"\"\n",         // triple-quoted block
      "def map[T U] [xs: Vector[T] f: Fn[T, U]] -> Vector[U]\n  xs\n",
      "x :key 1.5e3 -7 nil true [a [b (c d)]] a.b.c\n",
      "f (\n",                                           // unclosed group: a diagnostic
      "\xff\xfe bad bytes\n",
  };
  for (const char* text : cases) EXPECT_EQ(roundTripDifference(text), "") << text;
}

// The reader leaves some details unset (the expander sets them): an image
// carries them all the same.
TEST(SyntaxImage, CarriesDetailsTheReaderLeavesUnset) {
  Module module;
  Form& form = module.forms.emplace_back();
  Term& term = form.terms.emplace_back();
  term.text = "x";
  term.details().binding = 0x1234567890ull;
  term.details().partList = {"renamed", "field"};
  Term& plain = form.terms.emplace_back();
  plain.text = "y";
  plain.details();  // present and empty
  std::string image = WriteSyntaxImage(module, 7);
  auto read = ReadSyntaxImage(image, 7);
  ASSERT_TRUE(read);
  EXPECT_EQ(treeDifference(module, *read), "");
}

TEST(SyntaxImage, RefusesImagesCutShortPaddedOrForAnotherText) {
  const std::string text = "def f [x: Int] -> Int\n  let s \"a{x}b\"\n  [x (g x) :k]\n";
  ParseResult parsed = Parse(text);
  ASSERT_TRUE(parsed.module);
  const std::string image = WriteSyntaxImage(*parsed.module, text.size());
  ASSERT_TRUE(ReadSyntaxImage(image, text.size()));
  for (size_t n = 0; n < image.size(); ++n) EXPECT_FALSE(ReadSyntaxImage(image.substr(0, n), text.size())) << n;
  EXPECT_FALSE(ReadSyntaxImage(image + '\0', text.size()));
  EXPECT_FALSE(ReadSyntaxImage(image, text.size() + 1));
  std::string otherVersion = image;
  otherVersion[3] = static_cast<char>(otherVersion[3] + 1);
  EXPECT_FALSE(ReadSyntaxImage(otherVersion, text.size()));
}

TEST(SyntaxImage, WritesNoImageOfATreeNestedPastTheLimit) {
  Module module;
  Term* term = &module.forms.emplace_back().terms.emplace_back();
  for (int depth = 0; depth < 1100; ++depth) {
    term->kind = TermKind::Vector;
    term = &term->items.emplace_back();
  }
  EXPECT_EQ(WriteSyntaxImage(module, 0), "");
}

}  // namespace
}  // namespace tavrine::phase0
