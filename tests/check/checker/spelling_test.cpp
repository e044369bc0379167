// Did-you-mean suggestions and member spans.
#include <gtest/gtest.h>

#include <chrono>

#include "check/checker/names.h"
#include "check/checker/spelling_index.h"

namespace tavrine::check {

using namespace tavrine::phase0;

namespace {

std::vector<std::string> list(std::initializer_list<const char*> names) { return {names.begin(), names.end()}; }

// The suggestion through an index of the candidates, and with every other
// candidate left out of the index and searched beside it: both must be the
// plain search's.
void expectIndexedAgrees(const std::string& name, const std::vector<std::string>& candidates) {
  const std::string plain = spellingSuggestion(name, candidates);
  EXPECT_EQ(spellingSuggestion(name, SpellingIndex(candidates), {}), plain) << name;
  std::vector<std::string> indexed, beside;
  for (size_t i = 0; i < candidates.size(); ++i) (i % 2 ? beside : indexed).push_back(candidates[i]);
  EXPECT_EQ(spellingSuggestion(name, SpellingIndex(indexed), beside), plain) << name;
}

TEST(Spelling, Suggestions) {
  struct Case {
    const char* name;
    std::vector<std::string> candidates;
    const char* suggestion;
  } cases[] = {
      {"cat", list({"bat", "hat"}), ""},           // a tie
      {"cat", list({"bat"}), "bat"},
      {"cat", list({"bat", "cart"}), ""},          // both at distance 1
      {"lenght", list({"length"}), "length"},      // one transposition
      {"ab", list({"xy"}), ""},                    // 3 code points or fewer accept 1
      {"abcd", list({"abxy"}), "abxy"},            // 4 to 8 accept 2
      {"abcd", list({"axyz"}), ""},
      {"abcdefghi", list({"abcdefxyz"}), "abcdefxyz"},  // 9 or more accept 3
      {"abcdefghi", list({"abcdewxyz"}), ""},
      {"ab", list({"abcd"}), "abcd"},              // the limit is the longer name's (2, not 1)
      {"same", list({"same"}), ""},                // the name itself is never suggested
      {"x", list({}), ""},
      {"x", list({"", "y"}), "y"},
      {"cat", list({"bat", "hat", "cat1"}), ""},   // still tied
      {"cat", list({"ca", "bat", "hat"}), ""},
      {"mapp", list({"map", "maps"}), ""},
      {"fitler", list({"filter", "first"}), "filter"},
      {"café", list({"cafe"}), "cafe"},
      {"ab", list({"ba", "ba"}), "ba"},            // repetitions count once
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spellingSuggestion(c.name, c.candidates), c.suggestion) << c.name;
    expectIndexedAgrees(c.name, c.candidates);
  }
}

TEST(Spelling, TheIndexSuggestsWhatTheFullSearchDoes) {
  // Names over a few letters (one of two bytes), many of them near each
  // other, so that ties, transpositions, the limits of each length and
  // names that are prefixes of others all come up.
  const char* letters[] = {"a", "b", "c", "\xc3\xa9", "ab"};
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(seed >> 33);
  };
  auto word = [&] {
    std::string w;
    for (size_t n = next() % 11; n > 0; --n) w += letters[next() % std::size(letters)];
    return w;
  };
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> candidates;
    for (size_t n = next() % 200; n > 0; --n) candidates.push_back(word());
    for (int k = 0; k < 40; ++k) {
      std::string target = k % 4 == 0 && !candidates.empty() ? candidates[next() % candidates.size()] : word();
      // A near miss of a candidate as often as a word of its own.
      if (k % 4 == 1 && !candidates.empty()) {
        target = candidates[next() % candidates.size()];
        if (!target.empty()) target[next() % target.size()] = 'c';
      }
      expectIndexedAgrees(target, candidates);
    }
  }
}

TEST(Spelling, ACloserLaterCandidateClearsATie) {
  // abcyy and abczz tie at 2; abcdy, later in byte order, is at 1.
  EXPECT_EQ(spellingSuggestion("abcdx", list({"abcyy", "abczz", "abcdy"})), "abcdy");
}

TEST(Spelling, Distance) {
  struct Case {
    const char* a;
    const char* b;
    size_t distance;
  } cases[] = {
      {"ab", "ba", 1},
      {"ca", "abc", 3},
      {"", "abc", 3},
      {"kitten", "sitting", 3},
      {"éèx", "eex", 2},  // accents count as one code point each
      {"ñandú", "nandu", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spellingDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(spellingDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

TEST(Spelling, BandedDistanceAgreesWithinTheLimit) {
  const char* words[] = {"length", "lenght", "lengths", "strength", "len", "legnth", "lnegth", "", "ab", "ba", "abc"};
  for (const char* a : words)
    for (const char* b : words)
      for (size_t limit = 0; limit <= 4; ++limit) {
        size_t full = spellingDistance(a, b);
        EXPECT_EQ(spellingDistanceWithin(a, b, limit), full <= limit ? full : limit + 1) << a << " " << b << " " << limit;
      }
}

TEST(Spelling, HugeNamesAreCheap) {
  std::string huge(100000, 'a');
  std::string other = huge;
  other[50000] = 'b';
  std::vector<std::string> candidates = list({"a", "aa", "length"});
  candidates.push_back(other);
  candidates.push_back(std::string(99999, 'a') + "xy");
  // A band of width three over two 100,000-character names, and no full
  // table: this finishes at once and picks the one at distance 1.
  EXPECT_EQ(spellingSuggestion(huge, candidates), other);
  EXPECT_EQ(spellingSuggestion(huge, SpellingIndex(candidates), {}), other);
  EXPECT_EQ(spellingDistanceWithin(huge, std::string(100000, 'b'), 3), 4u);
}

TEST(Spelling, DiagnosticsCarryTheFixOnlyWithASuggestion) {
  Span at{{10, 2, 5}, {16, 2, 11}};
  Diagnostic d = spellingDiagnostic("S0001", "unknown name lenght", "lenght", list({"length"}), at, at);
  EXPECT_EQ(d.message, "unknown name lenght; did you mean length?");
  ASSERT_EQ(d.fixes.size(), 1u);
  EXPECT_EQ(d.fixes[0].title, "Replace with length");
  EXPECT_EQ(d.fixes[0].newText, "length");
  EXPECT_EQ(d.fixes[0].span, at);
  Diagnostic none = spellingDiagnostic("S0001", "unknown name qq", "qq", list({"length"}), at, at);
  EXPECT_EQ(none.message, "unknown name qq");
  EXPECT_TRUE(none.fixes.empty());
}

TEST(Spelling, MemberSpans) {
  // x.usr.name written at offset 100, line 3, column 5; é takes two bytes.
  std::vector<std::string> parts{"x", "usr", "name"};
  Term t;
  t.text = "x.usr.name";
  for (auto& p : parts) t.details().partList.push_back(p);
  Span whole{{100, 3, 5}, {110, 3, 15}};
  Span usr = pathMemberSpan(whole, t.parts(), 1);
  EXPECT_EQ(usr.start, (Position{102, 3, 7}));
  EXPECT_EQ(usr.end, (Position{105, 3, 10}));
  Span name = pathMemberSpan(whole, t.parts(), 2);
  EXPECT_EQ(name.start, (Position{106, 3, 11}));
  EXPECT_EQ(name.end, whole.end);
  Term accented;
  accented.text = "é.café";
  accented.details().partList.push_back("é");
  accented.details().partList.push_back("café");
  Span w2{{0, 1, 1}, {8, 1, 7}};
  Span last = pathMemberSpan(w2, accented.parts(), 1);
  EXPECT_EQ(last.start, (Position{3, 1, 3}));
}

}  // namespace
}  // namespace tavrine::check
