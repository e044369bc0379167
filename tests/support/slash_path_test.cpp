/*
 * Checks that CleanSlashPath tidies a path by its text alone, keeping leading ".." in relative
 * paths, dropping it at the root, and returning "." for nothing.
 */
#include "support/slash_path.h"

#include <gtest/gtest.h>

namespace tavrine {
namespace {

TEST(SlashPath, CleansLexically) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},           {".", "."},          {"a//b/", "a/b"},     {"a/./b", "a/b"},
      {"a/b/../c", "a/c"}, {"../a", "../a"},    {"a/../..", ".."},    {"/../a", "/a"},
      {"/", "/"},          {"/a/b/..", "/a"},   {"a/..", "."},        {"./../x/./y", "../x/y"},
  };
  for (auto [in, want] : cases) EXPECT_EQ(CleanSlashPath(in), want) << in;
}

}  // namespace
}  // namespace tavrine
