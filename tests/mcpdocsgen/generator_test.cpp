// The corpus generator: same inputs, same bytes; chunks cut at headings
// and top-level forms with sound keys and lines.
#include <gtest/gtest.h>

#include <set>

#include "compiler/application/application.h"
#include "compiler/compile.h"
#include "corpus_builder.h"
#include "knowledge/gzip.h"

namespace tavrine::mcpdocsgen {
namespace {

// Builds the corpus twice from one read of the inputs and compares the compressed bytes, so an
// unstable order in building or encoding shows up as a difference.
TEST(Generator, SameInputsSameBytes) {
  auto inputs = readInputs(TAVRINE_SOURCE_DIR);
  ASSERT_TRUE(inputs) << inputs.error().message;
  auto first = buildCorpus(*inputs);
  ASSERT_TRUE(first) << first.error().message;
  auto second = buildCorpus(*inputs);
  ASSERT_TRUE(second);
  auto a = knowledge::GzipCompress(*knowledge::EncodeCorpus(*first));
  auto b = knowledge::GzipCompress(*knowledge::EncodeCorpus(*second));
  EXPECT_EQ(*a, *b);
  // Bytes 4 to 7 of a gzip header hold the time; ORing them gives 0 only when all four are 0.
  EXPECT_EQ((*a)[4] | (*a)[5] | (*a)[6] | (*a)[7], 0);  // no modification time
  EXPECT_TRUE(knowledge::CheckCorpus(*first));
}

TEST(Generator, MarkdownHeadingsMakeKeys) {
  const std::string text =
      "Intro line one two\n\n# Hello, World!\nsome words here\n\n## Hello, World!\nmore words here\n"
      "```\n# not a heading inside a fence\n```\n### Émile's `code` (v2)\nthree more words\n";
  auto chunks = markdownChunks("docs/x.md", "Title", text);
  std::vector<std::string> keys;
  for (const auto& c : chunks) keys.push_back(c.StableKey);
  // A key is path, slug and position in the document. Text before the first heading takes the
  // title's slug, a repeated slug gets a suffix, and the fenced line starts no chunk, so the last
  // position is 3 and not 4.
  EXPECT_EQ(keys, (std::vector<std::string>{"docs/x.md#title:0", "docs/x.md#hello-world:1",
                                            "docs/x.md#hello-world-1:2", "docs/x.md#émiles-code-v2:3"}));
  EXPECT_EQ(chunks[1].Heading, "Hello, World!");
  EXPECT_EQ(chunks[1].StartLine, 3);
  EXPECT_EQ(chunks[1].EndLine, 4);  // the blank line after it belongs to none
  EXPECT_EQ(chunks[2].EndLine, 10);
  knowledge::Corpus corpus;
  corpus.Documents.push_back(knowledge::Document{"s", "Title", "k", "", "", "", "docs/x.md", "", text, chunks});
  corpus.Documents[0].Digest = "wrong";
  EXPECT_FALSE(knowledge::CheckCorpus(corpus));
}

TEST(Generator, SourcesAreCutAtEachTopLevelForm) {
  const std::string text =
      "# Adds one.\ndef inc [x: Int] -> Int\n  + x 1\n\n# Twice over.\ndef twice [x: Int] -> Int\n  inc (inc x)\n\n"
      "const limit 10\n";
  auto chunks = sourceChunks("stdlib/std/m.tvn", text);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].StableKey, "stdlib/std/m.tvn#form:0");
  EXPECT_EQ(chunks[0].Heading, "def inc [x: Int] -> Int");
  EXPECT_EQ(chunks[0].StartLine, 1);
  EXPECT_EQ(chunks[0].EndLine, 3);
  EXPECT_EQ(chunks[1].StartLine, 5);
  EXPECT_EQ(chunks[2].Content, "const limit 10");
  auto symbols = moduleSymbols("std/m.tvn", text);
  ASSERT_EQ(symbols.size(), 3u);
  EXPECT_EQ(symbols[0].Name, "m.inc");
  EXPECT_EQ(symbols[0].Kind, "function");
  EXPECT_EQ(symbols[0].Summary, "Adds one.");
  // The module path goes in without the stdlib/ prefix and comes back with it.
  EXPECT_EQ(symbols[0].SourcePath, "stdlib/std/m.tvn");
  EXPECT_EQ(symbols[2].Kind, "constant");
}

TEST(Generator, LongSectionsAreSplit) {
  std::string text = "# Long\n";
  // 500 lines of 7 words put 3500 words under one heading. The lower bound below holds for the
  // last chunk too, so a split must not leave a short tail.
  for (int i = 0; i < 500; ++i) text += "one two three four five six seven\n";
  auto chunks = markdownChunks("docs/l.md", "L", text);
  ASSERT_GT(chunks.size(), 1u);
  for (const auto& c : chunks) {
    EXPECT_LE(c.TokenCount, kMaxChunkTokens);
    EXPECT_GE(c.TokenCount, kMinChunkTokens);
  }
}

}  // namespace
}  // namespace tavrine::mcpdocsgen
