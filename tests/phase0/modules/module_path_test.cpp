// The module-path rule and the import-path steps of both loaders.
#include <gtest/gtest.h>

#include "phase0/modules/module_path.h"

namespace tavrine::phase0 {
namespace {

// Fixes the text rules that turn a written module path or import into the path of a module. The
// table covers normalizeModulePath, with no value for a refused path; the tests after it cover the
// stricter cleanModulePath and the helpers that place an import, find a package's entry module and
// derive an alias.
struct PathCase {
  std::string_view written;
  std::optional<std::string> normalised;
};

TEST(ModulePath, NormalisesWhatEditorsWrite) {
  // In "a/../../up.tvn" the first ".." cancels "a" and the second would climb above the root, so
  // the path is refused. "a/.." is refused because nothing is left to name a module.
  const PathCase cases[] = {
      {"main.tvn", "main.tvn"},
      {"main", "main.tvn"},
      {"./a.tvn", "a.tvn"},
      {"lib//util", "lib/util.tvn"},
      {"lib/./x/../util.tvn", "lib/util.tvn"},
      {"lib\\util.tvn", "lib/util.tvn"},
      {"  lib/util.tvn\t\n", "lib/util.tvn"},
      {"\u00a0a.tvn", "a.tvn"},  // Unicode white space is trimmed too
      {"dir.d/name", "dir.d/name.tvn"},  // a dot in a directory is no extension
      {"a/", "a.tvn"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"/abs.tvn", std::nullopt},
      {"\\abs.tvn", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"../up.tvn", std::nullopt},
      {"a/../../up.tvn", std::nullopt},
      {"a/..", std::nullopt},
      {"a.txt", std::nullopt},
      {"a.", std::nullopt},
      {"a.TVN", std::nullopt},
      {"a.tvnx", std::nullopt},
  };
  // The quotes make leading and trailing blanks visible in a failure.
  for (const auto& c : cases) EXPECT_EQ(normalizeModulePath(c.written), c.normalised) << '"' << c.written << '"';
}

TEST(ModulePath, TheCompilersCleaningKeepsBlanksAndTakesNoBackslashRewrite) {
  EXPECT_EQ(cleanModulePath(" a.tvn"), " a.tvn");
  EXPECT_EQ(cleanModulePath("a\\b"), "a\\b.tvn");
  EXPECT_EQ(cleanModulePath(""), std::nullopt);
  EXPECT_EQ(cleanModulePath("/a"), std::nullopt);
}

TEST(ModulePath, ImportSteps) {
  EXPECT_EQ(importCandidate("lib/a.tvn", "util"), "lib/util");
  // The importer's directory is only joined on; the ".." stays in the candidate.
  EXPECT_EQ(importCandidate("lib/a.tvn", "../x"), "lib/../x");
  // Imports starting with std/ or pkg/ ignore the importer's directory.
  EXPECT_EQ(importCandidate("lib/a.tvn", "std/cli"), "std/cli");
  EXPECT_EQ(importCandidate("lib/a.tvn", "pkg/json"), "pkg/json");
  EXPECT_EQ(importCandidate("main.tvn", "util"), "util");

  EXPECT_EQ(packageEntryPath("pkg/json.tvn"), "pkg/json/main.tvn");
  EXPECT_TRUE(isPackageImport("pkg/json"));
  // The prefix is tested on the text as written, so a leading "./" makes it an ordinary import.
  EXPECT_FALSE(isPackageImport("./pkg/json"));

  EXPECT_EQ(importAlias("std/strings"), "strings");
  EXPECT_EQ(importAlias("lib/strings.tvn"), "strings");
  EXPECT_EQ(importAlias("util"), "util");
}

}  // namespace
}  // namespace tavrine::phase0
