// The module-path rule and the export reader shared by the loaders.
#include <gtest/gtest.h>

#include "phase0/modules/exports.h"
#include "phase0/modules/module_path.h"
#include "phase0/syntax/reader.h"

namespace tavrine::phase0 {
namespace {

// Runs normalizeModulePath and parseExports over small tables of accepted and refused input. A
// path row expects either the cleaned path or no value; an export row is parsed first, and its
// first form is then read for names or for a fault.
TEST(NormalizeModulePath, Table) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  // Empty and "." segments drop out and ".." cancels the segment before it, so "a//./b/../c"
  // becomes "a/c" and then gains the extension.
  std::vector<Case> cases = {
      {"main", "main.tvn"},         {" lib\\util.tvn ", "lib/util.tvn"}, {"a//./b/../c", "a/c.tvn"},
      {"", std::nullopt},           {"/abs.tvn", std::nullopt},           {"../up.tvn", std::nullopt},
      {"..", std::nullopt},         {".", std::nullopt},                  {"a.TVN", std::nullopt},
      {"a.", std::nullopt},         {"dir.d/name", "dir.d/name.tvn"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeModulePath(c.in), c.out) << c.in;
}

TEST(ParseExports, ShapesAndFaults) {
  struct Case {
    const char* source;
    std::vector<std::string> names;
    const char* fault;
  };
  std::vector<Case> cases = {
      {"export [a b]\n", {"a", "b"}, ""},
      {"export\n  a\n  b\n", {"a", "b"}, ""},
      {"export []\n", {}, ""},
      {"export [a a]\n", {}, "duplicate export a"},
      {"export [a.b]\n", {}, "export entries must be simple names"},
      {"export\n  a b\n", {}, "export entries must be names"},
      {"export a\n", {}, "export requires a name vector or indented names"},
  };
  for (const auto& c : cases) {
    ParseResult parsed = Parse(c.source);
    auto names = parseExports(parsed.module->forms[0]);
    // An empty fault marks a row that must be accepted; names is left unused in the others.
    if (*c.fault) {
      ASSERT_FALSE(names) << c.source;
      EXPECT_EQ(names.error().code, "S0007");
      EXPECT_EQ(names.error().message, c.fault);
    } else {
      ASSERT_TRUE(names) << c.source;
      // The result is copied in its own iteration order, so a row must list its names in that
      // order.
      EXPECT_EQ(std::vector<std::string>(names->begin(), names->end()), c.names) << c.source;
    }
  }
}

}  // namespace
}  // namespace tavrine::phase0
