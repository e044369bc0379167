// The parse cache, the analysis key and the document-analysis cache: hits
// share one value, the oldest entry goes first, and no two snapshots share
// a key.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "language/cache.h"
#include "language/name_model.h"

namespace tavrine::language {
namespace {

TEST(ParseLanguage, SameTextSharesOneParseAndThe513thEvictsTheFirst) {
  std::string first = "def evicted-first []\n  1\n";
  ParsePtr a = parseLanguage(first);
  ParsePtr b = parseLanguage(first);
  EXPECT_EQ(a.get(), b.get());
  for (size_t i = 0; i < kParseCacheLimit; ++i) parseLanguage("def filler" + std::to_string(i) + " []\n  1\n");
  uint64_t before = parseLanguageMisses();
  ParsePtr again = parseLanguage(first);
  EXPECT_EQ(parseLanguageMisses(), before + 1);
  EXPECT_NE(again.get(), a.get());
  // The old result stays valid for whoever still holds it.
  ASSERT_TRUE(a->module);
  EXPECT_EQ(a->module->forms.size(), 1u);
}

// A parse stopped by its caller's cancellation may hold only some forms:
// it is not returned, and not kept for the callers after.
TEST(ParseLanguage, AStoppedParseIsNeitherReturnedNorKept) {
  const std::string text = "def stopped-first []\n  1\n\ndef stopped-second []\n  2\n";
  Cancellation raised;
  raised.cancel();
  EXPECT_EQ(parseLanguage(text, &raised), nullptr);
  const uint64_t before = parseLanguageMisses();
  ParsePtr whole = parseLanguage(text);
  EXPECT_EQ(parseLanguageMisses(), before + 1);
  ASSERT_TRUE(whole && whole->module);
  EXPECT_EQ(whole->module->forms.size(), 2u);
  const Cancellation live;
  EXPECT_EQ(parseLanguage(text, &live).get(), whole.get());
}

// An editor forgets the parse of a text its document has changed from:
// the next ask parses again, a holder keeps what it had, and texts alike
// or never parsed are left alone.
TEST(ParseLanguage, AForgottenTextIsParsedAgainAndItsHoldersKeepTheirs) {
  const std::string before = "def forgotten []\n  1\n";
  const std::string other = "def forgotten []\n  2\n";
  ParsePtr held = parseLanguage(before);
  ParsePtr kept = parseLanguage(other);
  EXPECT_FALSE(forgetParse("def never-parsed []\n  3\n"));
  EXPECT_EQ(forgetParse(before).get(), held.get());
  EXPECT_FALSE(forgetParse(before));
  const uint64_t misses = parseLanguageMisses();
  EXPECT_EQ(parseLanguage(other).get(), kept.get());
  EXPECT_EQ(parseLanguageMisses(), misses);
  ParsePtr again = parseLanguage(before);
  EXPECT_EQ(parseLanguageMisses(), misses + 1);
  EXPECT_NE(again.get(), held.get());
  ASSERT_TRUE(held->module);
  EXPECT_EQ(held->module->forms.size(), 1u);
}

// Large texts are found by a glance at some of their bytes first: of two
// texts of one length that differ only where the glance does not look,
// forgetting one hands back its parse and leaves the other's kept.
TEST(ParseLanguage, ForgettingALargeTextLeavesAnotherOfTheSameGlance) {
  std::string first;
  while (first.size() < 64 * 1024) first += "def f" + std::to_string(first.size()) + " []\n  1\n";
  std::string second = first;
  const size_t middle = second.find("  1\n", second.size() / 2 + 7) + 2;
  second[middle] = '2';
  // The glance points to the text looked at last: to the one forgotten,
  // or to the other, when only the whole hash finds it.
  for (const bool forgottenSeenLast : {false, true}) {
    ParsePtr forgotten;
    ParsePtr staying;
    if (forgottenSeenLast) {
      staying = parseLanguage(second);
      forgotten = parseLanguage(first);
    } else {
      forgotten = parseLanguage(first);
      staying = parseLanguage(second);
    }
    EXPECT_EQ(forgetParse(first).get(), forgotten.get()) << forgottenSeenLast;
    EXPECT_FALSE(forgetParse(first)) << forgottenSeenLast;
    const uint64_t misses = parseLanguageMisses();
    EXPECT_EQ(parseLanguage(second).get(), staying.get()) << forgottenSeenLast;
    EXPECT_EQ(parseLanguageMisses(), misses) << forgottenSeenLast;
    EXPECT_EQ(forgetParse(second).get(), staying.get()) << forgottenSeenLast;
  }
}

// What is kept of a parse elsewhere (the derived indexes) is dropped only
// when the count of parses let go has moved: each parse's last release
// must move it, the cache's eviction alone must not.
TEST(ParseLanguage, TheLastHolderLettingAParseGoIsCounted) {
  ParsePtr held = parseLanguage("def released-last []\n  1\n");
  std::weak_ptr<const phase0::ParseResult> watched = held;
  for (size_t i = 0; i < kParseCacheLimit; ++i) parseLanguage("def released-filler" + std::to_string(i) + " []\n  1\n");
  EXPECT_FALSE(watched.expired());  // out of the cache, still held here
  const uint64_t before = parsesReleased();
  held.reset();
  EXPECT_TRUE(watched.expired());
  EXPECT_EQ(parsesReleased(), before + 1);
}

// Texts of one length that differ only in a few bytes away from their ends
// (the edit of one line) each find their own parse and digest, found again
// without parsing, whichever was looked up last.
TEST(ParseLanguage, TextsAlikeButForOneLineFindTheirOwnParse) {
  std::string body;
  for (int i = 0; i < 200; ++i) body += "def f" + std::to_string(1000 + i) + " [a b]\n  * a 2\n\n";
  std::vector<std::string> texts;
  for (char digit : {'3', '5', '7'}) {
    std::string t = body;
    t[t.size() / 2 + 40] = digit;  // inside some "* a 2" or a name: a different text of the same length
    texts.push_back(t);
  }
  ASSERT_NE(texts[0], texts[1]);
  std::vector<ParsedText> first;
  for (const std::string& t : texts) first.push_back(parseLanguageText(t));
  const uint64_t before = parseLanguageMisses();
  for (int round = 0; round < 3; ++round)
    for (size_t i : {2u, 0u, 1u, 1u, 2u}) {
      ParsedText again = parseLanguageText(texts[i]);
      EXPECT_EQ(again.parse.get(), first[i].parse.get()) << i;
      EXPECT_EQ(again.digest, sha256::digest(texts[i])) << i;
      EXPECT_EQ(textDigest(texts[i]), sha256::digest(texts[i])) << i;
    }
  EXPECT_EQ(parseLanguageMisses(), before);
  // A text never parsed is digested, not parsed.
  std::string unseen = texts[0];
  unseen[unseen.size() / 2 + 41] = '#';
  EXPECT_EQ(textDigest(unseen), sha256::digest(unseen));
  EXPECT_EQ(parseLanguageMisses(), before);
}

// Large texts are bounded by the bytes their parses hold, not only by
// their count: a few megabytes of distinct texts keep the cache within its
// budget while the newest parse always stays.
TEST(ParseLanguage, LargeParsesAreBoundedByBytes) {
  std::string body;
  for (int i = 0; i < 3000; ++i) body += "def f" + std::to_string(i) + " [a b]\n  let c (+ a b)\n  * c 2\n\n";
  ParsePtr one = parseLanguage(body);
  const size_t each = parseBytes(*one);
  EXPECT_GT(each, 4 * body.size());  // the estimate counts the tree, not just the text
  const size_t room = kParseCacheBytes / (each + 2 * body.size());
  std::vector<std::string> texts;
  for (size_t i = 0; i < room + 4; ++i) texts.push_back(body + "def last" + std::to_string(i) + " []\n  1\n");
  for (const std::string& t : texts) parseLanguage(t);
  // The newest are still there, the first of them is gone.
  uint64_t before = parseLanguageMisses();
  parseLanguage(texts.back());
  EXPECT_EQ(parseLanguageMisses(), before);
  parseLanguage(texts.front());
  EXPECT_EQ(parseLanguageMisses(), before + 1);
  ASSERT_TRUE(one->module);  // a parse someone holds stays valid
  EXPECT_EQ(one->module->forms.size(), 3000u);
}

TEST(WorkspaceAnalysisKey, FieldsCannotRunIntoEachOther) {
  std::string joined("x\0b.tvn\0y", 9);
  std::string a = workspaceAnalysisKey(Files{{"a", joined}}, "main.tvn", "main.tvn", true, {});
  std::string b = workspaceAnalysisKey(Files{{"a", "x"}, {"b.tvn", "y"}}, "main.tvn", "main.tvn", true, {});
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(workspaceAnalysisKey(Files{}, "e", "d", false, {"x"}), workspaceAnalysisKey(Files{{"x", ""}}, "e", "d", false, {}));
  EXPECT_NE(workspaceAnalysisKey(Files{{"other.tvn", "1"}}, "e", "d", false, {}),
            workspaceAnalysisKey(Files{{"other.tvn", "2"}}, "e", "d", false, {}));
  EXPECT_EQ(workspaceAnalysisKey(Files{{"a", "1"}}, "e", "d", false, {}), workspaceAnalysisKey(Files{{"a", "1"}}, "e", "d", false, {}));
}

TEST(Workspace, AnalysesOnceAndEvictsThe65thOldest) {
  auto workspace = NewWorkspace();
  // The bad call sits in a syntax quotation, which the checker does not walk.
  Files files = {{"main.tvn", "def f [a b]\n  a\n\ndef g [x]\n  syntax (f 1 2 3)\n"}};
  auto one = workspace->Analyze(files, "main.tvn", "main.tvn", false, {});
  auto two = workspace->Analyze(files, "main.tvn", "main.tvn", false, {});
  EXPECT_EQ(one.get(), two.get());
  EXPECT_EQ(workspace->BuildCount(), 1u);
  // Clean diagnostics and module issues: no call issues even with a bad call.
  EXPECT_TRUE(one->CallIssues.empty());
  EXPECT_FALSE(one->FoldingRanges.empty());
  for (int i = 0; i < 64; ++i) workspace->Analyze({{"main.tvn", "x" + std::to_string(i) + "\n"}}, "main.tvn", "main.tvn", false, {});
  EXPECT_EQ(workspace->BuildCount(), 65u);
  auto three = workspace->Analyze(files, "main.tvn", "main.tvn", false, {});
  EXPECT_NE(three.get(), one.get());
  EXPECT_EQ(workspace->BuildCount(), 66u);
}

TEST(Workspace, DiagnosticsAloneAreCachedApartAndBoundedByBytes) {
  auto workspace = NewWorkspace();
  Files files = {{"main.tvn", "def f [a b]\n  a\n\ndef g []\n  f 1\n"}};
  auto only = workspace->AnalyzeDiagnostics(files, "main.tvn", "main.tvn", false, {});
  auto whole = workspace->Analyze(files, "main.tvn", "main.tvn", false, {});
  EXPECT_NE(only.get(), whole.get());
  EXPECT_EQ(only->Diagnostics.size(), whole->Diagnostics.size());
  EXPECT_TRUE(only->SemanticTokens.empty());
  EXPECT_FALSE(whole->SemanticTokens.empty());
  EXPECT_EQ(workspace->AnalyzeDiagnostics(files, "main.tvn", "main.tvn", false, {}).get(), only.get());
  // With a budget of a few analyses, far fewer than 64 stay, the newest
  // first; one alone over the budget still stays.
  std::string doc;
  for (int i = 0; i < 40; ++i) doc += "def f" + std::to_string(i) + " [a b]\n  + a b\n\n";
  const size_t each = analysisBytes(*workspace->Analyze({{"main.tvn", doc}}, "main.tvn", "main.tvn", false, {}));
  Workspace small(4 * each);
  auto analyze = [&](int i) {
    return small.Analyze({{"main.tvn", doc + "x" + std::to_string(i) + "\n"}}, "main.tvn", "main.tvn", false, {});
  };
  auto first = analyze(0);
  for (int i = 1; i < 8; ++i) analyze(i);
  EXPECT_EQ(small.BuildCount(), 8u);
  EXPECT_NE(analyze(0).get(), first.get());  // evicted by bytes
  EXPECT_EQ(small.BuildCount(), 9u);
  analyze(0);
  EXPECT_EQ(small.BuildCount(), 9u);  // the newest stays
  Workspace tiny(1);
  auto alone = tiny.Analyze(files, "main.tvn", "main.tvn", false, {});
  EXPECT_EQ(tiny.Analyze(files, "main.tvn", "main.tvn", false, {}).get(), alone.get());
}

TEST(Workspace, CallIssuesWhenTheProjectHasDiagnostics) {
  auto workspace = NewWorkspace();
  Files files = {{"main.tvn", "use \"gone\"\n\ndef f [a b]\n  a\n\nf 1 2 3\n"}};
  auto analysis = workspace->Analyze(files, "main.tvn", "main.tvn", false, {});
  EXPECT_FALSE(analysis->Diagnostics.empty());
  EXPECT_EQ(analysis->CallIssues.size(), 1u);
}

TEST(Caches, SeveralThreadsAtOnce) {
  auto workspace = NewWorkspace();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        Files files = {{"main.tvn", "def f" + std::to_string(i % 5) + " [x]\n  x\n"}};
        workspace->Analyze(files, "main.tvn", "main.tvn", false, {});
        parseLanguage("def t" + std::to_string(t * 100 + i) + " []\n  1\n");
        checkedInferredSignatures(files, "main.tvn");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(workspace->BuildCount(), 5u);
}

// A run of edits of one file, each read twice (the second time from the
// caches the first filled): the kept indexes answer as ones built afresh
// from the edited text.
TEST(Indexes, KeptAcrossEditsAnswerAsBuiltAfresh) {
  const std::vector<std::string> edits = {
      "def f [x]\n  let y x\n  + y x\n",
      "macro f [x]\n  let y x\n  + y x\n",
      "def f [x p]\n  let y p.x\n  + y x\n\nconst g 1\n",
      "def f [x p]\n  let y p.x\n  let y (+ y p.z)\n  + y x\n",
      "const f 2\n\ndef g [q]\n  q.a\n",
  };
  for (int round = 0; round < 2; ++round) {
    for (const std::string& text : edits) {
      SCOPED_TRACE(text);
      Project project(Files{{"a.tvn", text}});
      const Module* module = project.module("a.tvn");
      ASSERT_TRUE(module);
      EXPECT_EQ(project.declarationKinds("a.tvn"), buildDeclarationKinds(*module));
      const lexicalIndex& kept = project.lexical("a.tvn");
      lexicalIndex fresh = buildLexicalIndex("a.tvn", module);
      auto same = [](const OccurrenceMap& a, const OccurrenceMap& b) {
        ASSERT_EQ(a.size(), b.size());
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
          EXPECT_EQ((*x).first, (*y).first);
          EXPECT_EQ((*x).second.key, (*y).second.key);
          EXPECT_EQ((*x).second.kind, (*y).second.kind);
          EXPECT_EQ((*x).second.owner, (*y).second.owner);
        }
      };
      same(kept.occurrences, fresh.occurrences);
      same(kept.heads, fresh.heads);
      ASSERT_EQ(kept.definitions.size(), fresh.definitions.size());
      for (const definition* d : fresh.definitions) {
        std::vector<reference> a = kept.referencesTo(d->key), b = fresh.referencesTo(d->key);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].location.span, b[i].location.span);
      }
      const nameIndex& names = project.names("a.tvn");
      nameIndex freshNames = buildNameIndex(text, module);
      EXPECT_EQ(names.paths, freshNames.paths);
      EXPECT_EQ(names.typedByStart, freshNames.typedByStart);
    }
  }
}

}  // namespace
}  // namespace tavrine::language

namespace tavrine::language {
namespace {

// Indexes are shared between requests that read the same text under the
// same path, and never leak into another path or an edited text.
TEST(Indexes, FollowTheTextAndThePath) {
  std::string text = "def shared [x]\n  x\n";
  Files files = {{"a.tvn", text}, {"b.tvn", text}};
  for (int round = 0; round < 2; ++round) {
    Project project(files);
    EXPECT_TRUE(project.definitions("a.tvn").contains("a.tvn::shared"));
    EXPECT_TRUE(project.definitions("b.tvn").contains("b.tvn::shared"));
    EXPECT_FALSE(project.definitions("b.tvn").contains("a.tvn::shared"));
  }
  files["a.tvn"] = "def edited [x]\n  x\n";
  Project project(files);
  EXPECT_TRUE(project.definitions("a.tvn").contains("a.tvn::edited"));
  EXPECT_FALSE(project.definitions("a.tvn").contains("a.tvn::shared"));
}

}  // namespace
}  // namespace tavrine::language

namespace tavrine::language {
namespace {

// Requests on several threads share the parse, index and signature caches.
TEST(Caches, FeaturesOnSeveralThreadsShareIndexes) {
  Files files = {{"main.tvn", "use \"lib\"\n\ndef f [x]\n  let y (lib.g x)\n  + y 1\n"},
                 {"lib.tvn", "record P\n  v: Int\n\ndef g [x]\n  x\n"}};
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      Files mine = files;
      for (int i = 0; i < 25; ++i) {
        if (i % 5 == t) mine["lib.tvn"] += "\n";  // now and then a new text
        if (!References(mine, "lib.tvn", 23, true).empty()) ++found;
        HoverAt(mine, "main.tvn", 30);
        Completions(mine, "main.tvn", 33);
        SemanticTokens(mine, "main.tvn");
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(found.load(), 100);
}

}  // namespace
}  // namespace tavrine::language

namespace tavrine::language {
namespace {

// A hover's inferred signature is kept for as long as the modules its own
// module reaches keep their texts: an edit elsewhere reuses it, an edit of
// an imported module (or creating one that was missing) infers again.
TEST(InferredSignatures, KeyedByTheModulesTheEntryReaches) {
  const std::string main = "use \"lib\"\nuse \"later\"\n\ndef twice [x]\n  lib.inc x\n";
  const std::string ints = "def inc [n: Int] -> Int\n  + n 1\n";
  const std::string texts = "def inc [n: String] -> String\n  n\n";
  Files files = {{"main.tvn", main}, {"lib.tvn", ints}, {"other.tvn", "def unrelated [s]\n  s\n"}};
  auto hover = [&] {
    auto h = HoverAt(files, "main.tvn", static_cast<int64_t>(main.find("twice")));
    return h ? h->header : std::string("(none)");
  };
  // "later" is missing: the session fails and the written line stands.
  EXPECT_EQ(hover(), "def twice [x]");
  files["later.tvn"] = "def spare []\n  0\n";
  uint64_t before = inferredSignatureMisses();
  EXPECT_EQ(hover(), "def twice [x: Int] -> Int");
  EXPECT_EQ(inferredSignatureMisses(), before + 1);
  struct Step {
    std::string path;
    std::string text;
    std::string header;
    uint64_t inferred;
  };
  std::vector<Step> steps = {
      {"other.tvn", "def unrelated [s]\n  + s 1\n", "def twice [x: Int] -> Int", 0},
      {"other.tvn", "def unrelated [s t]\n  s\n", "def twice [x: Int] -> Int", 0},
      {"lib.tvn", texts, "def twice [x: String] -> String", 1},
      {"later.tvn", "def spare []\n  1\n", "def twice [x: String] -> String", 1},
      {"lib.tvn", ints, "def twice [x: Int] -> Int", 1},
  };
  for (const Step& step : steps) {
    files[step.path] = step.text;
    before = inferredSignatureMisses();
    EXPECT_EQ(hover(), step.header) << step.path;
    EXPECT_EQ(inferredSignatureMisses(), before + step.inferred) << step.path;
  }
}

// A function with every parameter and its result written is shown as
// written, without inferring anything.
TEST(InferredSignatures, NotNeededWhenEverythingIsWritten) {
  const std::string main = "def add [a: Int b: Int] -> Int\n  + a b\n\nadd 1 2\n";
  Files files = {{"main.tvn", main}};
  uint64_t before = inferredSignatureMisses();
  auto h = HoverAt(files, "main.tvn", static_cast<int64_t>(main.rfind("add")));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->header, "def add [a: Int b: Int] -> Int");
  EXPECT_EQ(inferredSignatureMisses(), before);
}

}  // namespace
}  // namespace tavrine::language
