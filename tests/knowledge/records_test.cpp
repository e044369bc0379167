// The corpus text: every record written with every key in declaration
// order (checked against a text written out by hand), and read back by the
// same descriptions.
#include "knowledge/records.h"

#include <gtest/gtest.h>

namespace tavrine::knowledge {
namespace {

// Builds the corpus that kOneOfEachText spells out, so a value changed here has to be changed
// there too. The nested records are filled by position and depend on the order of their members.
// The title holds <, & and > and the content a newline, so that escaping is exercised.
Corpus oneOfEach() {
  Corpus c;
  c.Revision = "tree:r";
  c.CompilerVersion = "0.1.3";
  c.BytecodeVersion = "1.64";
  c.StandardLibraryDigest = "d";
  c.Documents.push_back(Document{"source:x", "X <&>", "overview", "0.1", "informative", "implemented", "docs/x.md",
                                 "g", "line\n", {Chunk{"k", "H", "line", 1, 1, 1, 2}}});
  c.Symbols.push_back(Symbol{"0.1", "math.abs", "function", "abs [x]", "s", "implemented", "stdlib/std/math.tvn", 3});
  c.Diagnostics.push_back(
      Diagnostic{"S0001", "check", "s", "e", "0.1", "implemented", "docs/d.md", 4, {"m1", "m2"}});
  // The two examples differ where the encoding has a choice: Concepts is nullopt here and a list
  // in the next one, Verified is true and then false, Error is empty and then set.
  c.Examples.push_back(Example{"ex", "E", "0.1", "examples/e", "main.tvn", "s", "run", std::nullopt, true, ""});
  c.Examples.push_back(
      Example{"ex2", "E2", "0.1", "examples/f", "main.tvn", "s", "check", std::vector<std::string>{"c"}, false, "x"});
  return c;
}

constexpr std::string_view kOneOfEachText =
    R"({"Revision":"tree:r","CompilerVersion":"0.1.3","BytecodeVersion":"1.64","StandardLibraryDigest":"d",)"
    R"("Documents":[{"Slug":"source:x","Title":"X \u003c\u0026\u003e","Kind":"overview","Version":"0.1",)"
    R"("Authority":"informative","Lifecycle":"implemented","SourcePath":"docs/x.md","Digest":"g","Content":"line\n",)"
    R"("Chunks":[{"StableKey":"k","Heading":"H","Content":"line","Ordinal":1,"StartLine":1,"EndLine":1,"TokenCount":2}]}],)"
    R"("Symbols":[{"Version":"0.1","Name":"math.abs","Kind":"function","Signature":"abs [x]","Summary":"s",)"
    R"("Lifecycle":"implemented","SourcePath":"stdlib/std/math.tvn","SourceLine":3}],)"
    R"("Diagnostics":[{"Code":"S0001","Phase":"check","Summary":"s","Explanation":"e","Version":"0.1",)"
    R"("Lifecycle":"implemented","SourcePath":"docs/d.md","SourceLine":4,"Messages":["m1","m2"]}],)"
    R"("Examples":[{"Slug":"ex","Title":"E","Version":"0.1","SourcePath":"examples/e","EntryPath":"main.tvn",)"
    R"("Summary":"s","VerificationKind":"run","Concepts":null,"Verified":true,"Error":""},)"
    R"({"Slug":"ex2","Title":"E2","Version":"0.1","SourcePath":"examples/f","EntryPath":"main.tvn",)"
    R"("Summary":"s","VerificationKind":"check","Concepts":["c"],"Verified":false,"Error":"x"}]})";

TEST(CorpusRecords, EncodesEveryKeyInOrder) {
  auto text = EncodeCorpus(oneOfEach());
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, kOneOfEachText);
}

TEST(CorpusRecords, TheTextDecodesBackToTheSameCorpus) {
  Corpus back;
  ASSERT_TRUE(jsonvalue::DecodeStrict(kOneOfEachText, back));
  // Writing the decoded corpus out again checks its fields in one comparison: a value lost or
  // altered in reading would make the text differ.
  auto again = EncodeCorpus(back);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, kOneOfEachText);
  ASSERT_EQ(back.Examples.size(), 2u);
  // Null reads back as no value, which is not the same as an empty list.
  EXPECT_FALSE(back.Examples[0].Concepts.has_value());
  EXPECT_EQ(back.Examples[1].Concepts, (std::vector<std::string>{"c"}));
}

}  // namespace
}  // namespace tavrine::knowledge
