/*
 * Runs tables of archive entry names and relative references through the path helpers. Cleaning an
 * entry name yields both a path and a verdict, and the path is pinned even when the name is
 * refused. The joining helper gives no verdict and can return a path that still climbs.
 */
#include "intrinsic/archive/archive_paths.h"

#include <gtest/gtest.h>

namespace tavrine::intrinsic::archive {
namespace {

TEST(SafeEntryPath, CleansNamesAndRefusesThoseThatEscape) {
  struct Case {
    std::string_view name;
    std::string_view path;
    bool safe;
  };
  // In a/../../evil the first parent step cancels a and the second has nothing left to cancel, so
  // it stays in front and makes the path unsafe. A name that cleans to the bare directory is
  // refused as well.
  const Case cases[] = {
      {"a/b.txt", "a/b.txt", true},
      {"/a/b.txt", "a/b.txt", true},
      {"\\dir\\file.txt", "dir/file.txt", true},
      {"a//b/./c/", "a/b/c", true},
      {"a/../b", "b", true},
      {"a/b/../../c", "c", true},
      {"../evil", "../evil", false},
      {"a/../../evil", "../evil", false},
      {"..\\evil", "../evil", false},
      {"..", "..", false},
      {".", ".", false},
      {"", ".", false},
      {"/", ".", false},
      {"a/..", ".", false},
      // Two leading slashes leave a rooted path behind.
      {"//etc/passwd", "/etc/passwd", false},
      {"\\\\server\\share", "/server/share", false},
      {"..foo/bar", "..foo/bar", true},
  };
  for (const Case& c : cases) {
    SafePath got = safeEntryPath(c.name);
    EXPECT_EQ(got.path, c.path) << c.name;
    EXPECT_EQ(got.safe, c.safe) << c.name;
  }
}

TEST(SlashPaths, DirAndJoinResolveRelativeReferences) {
  EXPECT_EQ(slashDir("OEBPS/content.opf"), "OEBPS");
  EXPECT_EQ(slashDir("content.opf"), ".");
  EXPECT_EQ(slashDir("a/b/c.opf"), "a/b");
  EXPECT_EQ(joinSlashPaths("OEBPS", "text/ch1.xhtml"), "OEBPS/text/ch1.xhtml");
  EXPECT_EQ(joinSlashPaths("OEBPS", "../ch1.xhtml"), "ch1.xhtml");
  EXPECT_EQ(joinSlashPaths(".", "ch1.xhtml"), "ch1.xhtml");
  EXPECT_EQ(joinSlashPaths("OEBPS", ""), "OEBPS");
  EXPECT_EQ(joinSlashPaths(".", "../../x"), "../../x");
  EXPECT_EQ(cleanSlashPath("/../a"), "/a");
}

TEST(UnescapeUrlPath, DecodesEscapesAndRefusesBrokenOnes) {
  EXPECT_EQ(unescapeUrlPath("ch%201.xhtml"), "ch 1.xhtml");
  EXPECT_EQ(unescapeUrlPath("a+b%2Fc%e2%82%ac"), "a+b/c\xe2\x82\xac");
  // Empty input decodes to an empty string, which is a success and differs from the false result
  // of a broken escape.
  EXPECT_EQ(unescapeUrlPath(""), "");
  for (std::string_view bad : {"%", "%2", "a%zz", "%g0"}) EXPECT_FALSE(unescapeUrlPath(bad)) << bad;
}

}  // namespace
}  // namespace tavrine::intrinsic::archive
