// The trees the build wrote for the standard modules are the parses of the
// texts embedded beside them, module by module; any other text is parsed.
#include <gtest/gtest.h>

#include "compiler/compile.h"
#include "compiler/modules/standard_images.h"
#include "phase0/same_tree.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"

namespace tavrine::compiler {
namespace {

TEST(StandardImages, EveryStandardModuleLoadsAsTheParseOfItsText) {
  for (std::string_view path : phase0::StandardModulePaths()) {
    auto text = phase0::StandardModuleSource(path);
    ASSERT_TRUE(text) << path;
    auto image = standardModuleImage(path, *text);
    ASSERT_TRUE(image) << path << " has no image";
    phase0::ParseResult parsed = phase0::Parse(*text);
    ASSERT_TRUE(parsed.diagnostics.empty()) << path;
    EXPECT_TRUE(image->diagnostics.empty()) << path;
    ASSERT_TRUE(image->module) << path;
    EXPECT_EQ(phase0::testing::treeDifference(*parsed.module, *image->module), "") << path;
  }
}

// A compilation may read a module's declarations and then only the bodies
// it lowers: put back together, they are the parse again.
TEST(StandardImages, DeclarationsWithTheirBodiesAreTheParseOfTheText) {
  size_t leftOut = 0;
  for (std::string_view path : phase0::StandardModulePaths()) {
    auto text = phase0::StandardModuleSource(path);
    ASSERT_TRUE(text) << path;
    auto declared = standardModuleDeclarations(path, *text);
    ASSERT_TRUE(declared) << path << " has no declarations image";
    ASSERT_TRUE(declared->parse.module) << path;
    phase0::Module& module = *declared->parse.module;
    ASSERT_EQ(declared->bodies.size(), module.forms.size()) << path;
    for (size_t i = 0; i < module.forms.size(); ++i) {
      if (declared->bodies[i].empty()) continue;
      ++leftOut;
      EXPECT_TRUE(module.forms[i].children.empty()) << path << " form " << i;
      auto whole = readStandardBody(declared->bodies[i], text->size());
      ASSERT_TRUE(whole) << path << " form " << i;
      module.forms[i].children = std::move(whole->children);
    }
    EXPECT_EQ(phase0::testing::treeDifference(phase0::Parse(*text).module.value(), module), "") << path;
  }
  EXPECT_GT(leftOut, 500u);
}

TEST(StandardImages, AnotherTextUnderAStandardPathIsParsed) {
  const std::string path = "std/math.tvn";
  const std::string copy(*phase0::StandardModuleSource(path));
  EXPECT_FALSE(standardModuleImage(path, copy));
  EXPECT_FALSE(standardModuleImage("std/missing.tvn", copy));
  EXPECT_FALSE(standardModuleImage("std/cli.tvn", *phase0::StandardModuleSource(path)));
  EXPECT_FALSE(standardModuleDeclarations(path, copy));

  // A changed text under the path is read as written, problems and all.
  phase0::ParseResult changed = parseModuleSource(path, "def f [x]\n  (x\n");
  EXPECT_FALSE(changed.diagnostics.empty());
}

}  // namespace
}  // namespace tavrine::compiler
