// Reading `export` forms.
#include <gtest/gtest.h>

#include "phase0/modules/exports.h"
#include "phase0/syntax/reader.h"

namespace tavrine::phase0 {
namespace {

// Checks which `export` forms parseExports accepts and where it places the error for the others.
// Each source must parse without diagnostics, so a refusal comes from the export reader and not
// from the syntax. The message field then selects the branch: the set of names is compared, or the
// code, text and position of the error.
struct ExportCase {
  std::string_view source;
  std::set<std::string> names;
  std::string message;  // empty when the form is accepted
  int line = 0, column = 0;
};

TEST(Exports, ReadsBothShapesAndRefusesTheRest) {
  // Faults in the overall shape point at the form's start, faults in an entry at that entry. In
  // "export [a b a]" the bracket is column 8, so the repeated name, not the first one, is reported
  // at column 13.
  const ExportCase cases[] = {
      {"export [a b]\n", {"a", "b"}},
      {"export []\n", {}},
      {"export\n  a\n  b\n", {"a", "b"}},
      {"export\n", {}, "export requires a name vector or indented names", 1, 1},
      {"export a\n", {}, "export requires a name vector or indented names", 1, 1},
      {"export [a]\n  b\n", {}, "export requires a name vector or indented names", 1, 1},
      {"export\n  a b\n", {}, "export entries must be names", 2, 3},
      {"export\n  a\n    b\n", {}, "export entries must be names", 2, 3},
      {"export [a geo.b]\n", {}, "export entries must be simple names", 1, 11},
      {"export [a \"b\"]\n", {}, "export entries must be simple names", 1, 11},
      {"export [a b a]\n", {}, "duplicate export a", 1, 13},
      {"export\n  a\n  a\n", {}, "duplicate export a", 3, 3},
  };
  for (const auto& c : cases) {
    ParseResult parsed = Parse(c.source);
    ASSERT_TRUE(parsed.diagnostics.empty()) << c.source;
    auto names = parseExports(parsed.module->forms.at(0));
    if (c.message.empty()) {
      // The message is read only when the assertion fails, which is when an error exists.
      ASSERT_TRUE(names.has_value()) << c.source << names.error().message;
      EXPECT_EQ(*names, c.names) << c.source;
      continue;
    }
    ASSERT_FALSE(names.has_value()) << c.source;
    EXPECT_EQ(names.error().code, "S0007");
    // parseExports is given a form and no file name, so the path stays empty.
    EXPECT_EQ(names.error().path, "");
    EXPECT_EQ(names.error().message, c.message) << c.source;
    EXPECT_EQ(names.error().primary.start.line, c.line) << c.source;
    EXPECT_EQ(names.error().primary.start.column, c.column) << c.source;
  }
}

}  // namespace
}  // namespace tavrine::phase0
