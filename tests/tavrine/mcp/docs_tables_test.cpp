// Lists the guides spell out by hand that stand elsewhere as data: the
// agent server's tool table (its registry) and the functions std/strings
// adds (its export list). A row added to one and not the other fails here.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "mcpdocs/corpus.h"
#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/reader.h"
#include "tavrine/mcp/registry.h"

namespace tavrine::mcp {
namespace {

std::string guide(std::string_view slug) {
  auto corpus = mcpdocs::Load();
  if (!corpus) return "";
  for (const knowledge::Document& d : (*corpus)->Documents)
    if (d.Slug == "source:" + std::string(slug)) return d.Content;
  return "";
}

TEST(DocsTables, TheAgentGuideNamesEveryToolOnce) {
  const std::string text = guide("tooling-agents");
  ASSERT_FALSE(text.empty());
  std::multiset<std::string> documented;
  const std::regex row(R"(^\| `(tavrine_[a-z_]+)` \|)", std::regex::multiline);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it)
    documented.insert((*it)[1]);
  std::multiset<std::string> registered;
  for (const ToolRow& tool : mcpTools()) registered.insert(std::string(tool.name));
  EXPECT_EQ(documented, registered);
}

TEST(DocsTables, TheStringsGuideListsWhatStdStringsExports) {
  const std::string text = guide("syntax-strings");
  const std::string lead = "`std/strings.tvn` adds more\n(";
  const size_t at = text.find(lead);
  ASSERT_NE(at, std::string::npos);
  const std::string list = text.substr(at + lead.size(), text.find(')', at) - at - lead.size());
  std::set<std::string> documented;
  const std::regex name("`([^`]+)`");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), name); it != std::sregex_iterator(); ++it)
    documented.insert((*it)[1]);

  auto source = phase0::StandardModuleSource("std/strings.tvn");
  ASSERT_TRUE(source);
  phase0::ParseResult parsed = phase0::Parse(std::string(*source));
  ASSERT_TRUE(parsed.module);
  std::set<std::string> exported;
  for (const phase0::Form& form : parsed.module->forms)
    if (form.Head() == "export")
      for (const phase0::Form& child : form.children) exported.insert(std::string(child.Head()));
  EXPECT_EQ(documented, exported);
}

}  // namespace
}  // namespace tavrine::mcp
