// The standard-module table and the session view-tag set.
#include "phase0/stdmodules/standard_modules.h"

#include <gtest/gtest.h>

#include "support/view_tags.h"

#include <set>
#include <thread>


namespace tavrine::phase0 {
namespace {

// Pins the module path table by its size, three sampled positions and uniqueness, then puts the
// same paths and some near misses to the look-ups, and last checks which words count as session
// view tags.
TEST(StandardModules, FortyDistinctRowsUnderStd) {
  auto paths = StandardModulePaths();
  ASSERT_EQ(paths.size(), 40u);
  EXPECT_EQ(paths.front(), "std/arrangement.tvn");
  EXPECT_EQ(paths[10], "std/infix.tvn");
  EXPECT_EQ(paths.back(), "std/workspace.tvn");
  std::set<std::string_view> distinct(paths.begin(), paths.end());
  EXPECT_EQ(distinct.size(), 40u);
  for (std::string_view p : paths) {
    EXPECT_TRUE(p.starts_with("std/") && p.ends_with(".tvn")) << p;
    ASSERT_TRUE(StandardModuleSource(p)) << p;
  }
}

TEST(StandardModules, LookupIsExactAndParsesOnce) {
  auto first = LookupStandardModule("std/math.tvn");
  auto second = LookupStandardModule("std/math.tvn");
  ASSERT_TRUE(first && second);
  ASSERT_NE(first->parsed, nullptr);
  // Compares pointers, not contents: both look-ups must hand out the one stored parse.
  EXPECT_EQ(first->parsed, second->parsed);
  EXPECT_TRUE(first->parsed->module);
  EXPECT_EQ(first->source, *StandardModuleSource("std/math.tvn"));
  // Near misses in extension, letter case and prefix, so any normalising of the path would show up
  // here.
  for (std::string_view miss : {"std/math", "std/Math.tvn", "STD/math.tvn", "./std/math.tvn", "std/nope.tvn", ""}) {
    EXPECT_FALSE(LookupStandardModule(miss)) << miss;
    EXPECT_FALSE(StandardModuleSource(miss)) << miss;
  }
}

TEST(StandardModules, ConcurrentFirstLookupsShareOneResult) {
  // Sized before the threads start, so each thread writes its own slot and no slot moves.
  std::vector<const ParseResult*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = LookupStandardModule("std/vec3.tvn")->parsed; });
  // Joining orders every write to the slots before the comparison below reads them.
  for (std::thread& t : threads) t.join();
  for (const ParseResult* p : seen) EXPECT_EQ(p, seen.front());
}

TEST(StandardModules, SessionViewTags) {
  for (std::string_view tag : viewtags::kEditorViewTags) EXPECT_TRUE(IsSessionViewTag(tag)) << tag;
  // Upper case and a trailing space must miss too: tags match exactly.
  for (std::string_view other : {"table", "UI-ROW", "", "ui-row "}) EXPECT_FALSE(IsSessionViewTag(other)) << other;
}

}  // namespace
}  // namespace tavrine::phase0
