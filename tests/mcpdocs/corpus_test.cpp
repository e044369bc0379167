// Loading the corpus: once per process, checked, refused for another
// version, and every document addressed.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "knowledge/gzip.h"
#include "mcpdocs/corpus.h"
#include "phase0/stdmodules/standard_modules.h"
#include "support/diagnostic_codes.h"

namespace tavrine::mcpdocs {
namespace {

// Builds the least corpus these tests need: one document and fixed versions. Only the bytecode
// version is a parameter, so a test can make a corpus whose bytecode version differs while its
// compiler version still matches.
knowledge::Corpus small(std::string bytecode = "1.64") {
  knowledge::Corpus c;
  c.Revision = "tree:" + std::string(64, 'a');
  c.CompilerVersion = "0.1.3";
  c.BytecodeVersion = std::move(bytecode);
  c.StandardLibraryDigest = std::string(64, 'b');
  c.Documents.push_back(knowledge::Document{"source:x", "X", "overview", "0.1", "informative", "implemented",
                                            "docs/x.md", "", "", {}});
  return c;
}

// Encodes first, then compresses, which gives the bytes a CorpusLoader takes. Both results are
// dereferenced unchecked, so pass only a corpus that encodes.
std::string packed(const knowledge::Corpus& c) { return *knowledge::GzipCompress(*knowledge::EncodeCorpus(c)); }

TEST(CorpusLoad, VersionsAndEmptiness) {
  std::string good = packed(small());
  CorpusLoader loader(good);
  // An empty version and "dev" are accepted whatever the corpus targets; a numbered version has to
  // equal its CompilerVersion, here 0.1.3.
  EXPECT_TRUE(LoadForCompiler(loader, ""));
  EXPECT_TRUE(LoadForCompiler(loader, "dev"));
  EXPECT_TRUE(LoadForCompiler(loader, "0.1.3"));
  auto other = LoadForCompiler(loader, "0.2.0");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "embedded MCP documentation targets compiler 0.1.3, running compiler is 0.2.0");

  knowledge::Corpus noDocuments = small();
  noDocuments.Documents.clear();
  // Another bytecode version is reported with the same message as a corpus without documents. Each
  // byte string gets its own loader, because a loader keeps its first result.
  for (const std::string& bytes : {packed(small("1.63")), packed(noDocuments)}) {
    CorpusLoader refused(bytes);
    auto r = refused.Load();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "embedded MCP documentation corpus is empty");
  }
}

TEST(CorpusLoad, AFailedLoadIsRememberedAndDecodedOnce) {
  std::string truncated = packed(small());
  // Half the bytes still hold the gzip header, so the stream opens and the failure comes from
  // decoding, hence the "decode" prefix and not "open".
  truncated.resize(truncated.size() / 2);
  CorpusLoader loader(truncated);
  auto first = loader.Load();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "decode embedded MCP documentation: unexpected EOF");
  auto second = loader.Load();
  EXPECT_EQ(second.error().message, first.error().message);
  // Two calls to Load, one decode: the failure is kept just as a success would be.
  EXPECT_EQ(loader.decodes(), 1);
  CorpusLoader notGzip("plain text, no gzip here");
  EXPECT_TRUE(notGzip.Load().error().message.starts_with("open embedded MCP documentation: "));
}

TEST(CorpusLoad, EightThreadsShareOneDecode) {
  std::string good = packed(small());
  CorpusLoader loader(good);
  // Sized before any thread starts, so each thread writes its own element and the vector never
  // reallocates; no lock is needed.
  std::vector<const knowledge::Corpus*> seen(8);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while the threads run.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = *loader.Load(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(loader.decodes(), 1);
  // Equal addresses show that the threads share one corpus and not equal copies.
  for (auto* c : seen) EXPECT_EQ(c, seen[0]);
}

TEST(CorpusLoad, TheEmbeddedCorpusIsSound) {
  auto corpus = LoadForCompiler("0.1.3");
  ASSERT_TRUE(corpus) << corpus.error().message;
  const knowledge::Corpus& c = **corpus;
  EXPECT_TRUE(knowledge::CheckCorpus(c));
  EXPECT_TRUE(c.Revision.starts_with("tree:"));
  EXPECT_EQ(c.Revision.size(), 5u + 64u);
  // Every standard module has its document and every name it exports is
  // a symbol.
  std::set<std::string> documents, symbols;
  for (const auto& d : c.Documents) documents.insert(d.SourcePath);
  for (const auto& s : c.Symbols) symbols.insert(s.Name);
  for (std::string_view path : phase0::StandardModulePaths()) {
    auto module = phase0::LookupStandardModule(path);
    if (!module || module->source.empty()) continue;
    // Drops four characters at each end: "std/cli.tvn" has 11, so 3 are kept, "cli".
    const std::string base(path.substr(4, path.size() - 8));
    EXPECT_TRUE(documents.contains("stdlib/std/" + base + ".tvn")) << path;
    for (const auto& form : module->parsed->module->forms) {
      if (form.Head() != "export") continue;
      // Symbols are named module.name, so an export of "run" in "cli" would be looked up as
      // "cli.run".
      for (const auto& child : form.children)
        if (!child.terms.empty()) EXPECT_TRUE(symbols.contains(base + "." + child.terms[0].text)) << base;
    }
  }
  std::set<std::string> codes, shown;
  // Joining code and phase makes a right code under a wrong phase fail too.
  for (const auto& g : c.Diagnostics) codes.insert(g.Code + "/" + g.Phase);
  // The embedded corpus describes every code that users see, from the table.
  for (const diag::Code& row : diag::codes())
    if (row.shown) shown.insert(std::string(row.code) + "/" + std::string(row.family));
  EXPECT_EQ(codes, shown);
  // The literal list also catches a change made to the table and the corpus together; a newly
  // shown code has to be added here.
  EXPECT_EQ(codes, (std::set<std::string>{"P0001/parser", "P0002/parser", "P0003/parser", "P0004/parser",
                                          "S0001/semantic", "S0002/semantic", "S0003/semantic", "S0005/semantic",
                                          "S0006/semantic", "S0007/semantic", "S0008/semantic", "S0009/semantic",
                                          "S0010/semantic", "S0011/semantic", "M0001/module", "M0002/module",
                                          "M0003/module", "M0004/module", "C0001/compiler", "R0001/runtime"}));
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(c.Examples.empty());
  for (const auto& e : c.Examples) {
    EXPECT_TRUE(e.Verified) << e.Slug;
    EXPECT_TRUE(e.Slug.starts_with("example:"));
  }
}

TEST(CorpusAddresses, ByKind) {
  knowledge::Document example{"example:hello", "", "example", "", "", "", "examples/hello/main.tvn", "", "", {}};
  knowledge::Document module{"source:std/cli", "", "standard-library", "", "", "", "stdlib/std/cli.tvn", "", "", {}};
  // The slash and the space in the slug are percent-encoded, so the slug stays a single path
  // segment of the address.
  knowledge::Document other{"a/b c", "", "tooling", "", "", "", "docs/x.md", "", "", {}};
  EXPECT_EQ(mcpKnowledgeURI(example), "tavrine://examples/hello");
  EXPECT_EQ(mcpKnowledgeURI(module), "tavrine://stdlib/cli");
  EXPECT_EQ(mcpKnowledgeURI(other), "tavrine://docs/a%2Fb%20c");
}

}  // namespace
}  // namespace tavrine::mcpdocs
