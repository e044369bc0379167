// Every standard module that has been written reads without a problem and
// is already in its canonical layout.
#include <gtest/gtest.h>

#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/format.h"

namespace tavrine::phase0 {
namespace {

TEST(StandardModuleTexts, WrittenModulesReadCleanlyAndAreCanonical) {
  int written = 0;
  for (std::string_view path : StandardModulePaths()) {
    auto module = LookupStandardModule(path);
    ASSERT_TRUE(module) << path;
    if (module->source.empty()) continue;
    ++written;
    ASSERT_NE(module->parsed, nullptr) << path;
    for (const auto& d : module->parsed->diagnostics) ADD_FAILURE() << path << ": " << d.Error();
    EXPECT_EQ(Format(module->source).text, module->source) << path << " is not in canonical layout";
  }
  EXPECT_GE(written, 9);
}

}  // namespace
}  // namespace tavrine::phase0
