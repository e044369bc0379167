// The expansion entry point on programs without macros and with one.
#include <gtest/gtest.h>

#include "phase0/expander/expander.h"
#include "phase0/syntax/reader.h"

namespace tavrine::phase0 {
namespace {

TEST(ExpansionDriver, UnitsWithoutMacrosPassThroughUnchanged) {
  auto parsed = std::make_shared<ParseResult>(Parse("def f [x]\n  x\n"));
  ASSERT_TRUE(parsed->module);
  moduleUnit unit;
  unit.name = "main.tvn";
  unit.forms.push_back(&parsed->module->forms[0]);
  unit.storage.push_back(parsed);
  auto out = expandModuleMacrosTraced({unit}, nullptr);
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].forms[0], &parsed->module->forms[0]);
}

}  // namespace
}  // namespace tavrine::phase0
