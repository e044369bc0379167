#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/format.h"
#include "phase0/syntax/reader.h"

namespace tavrine::database {
namespace {

std::string readSource(const std::string& relative) {
  std::ifstream in(std::string(TAVRINE_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DatabaseModule, CanonicalAndWithoutReaderProblems) {
  for (const char* path : {"stdlib/std/database.tvn", "stdlib/tests/database_test.tvn"}) {
    std::string text = readSource(path);
    ASSERT_FALSE(text.empty()) << path;
    auto parsed = phase0::Parse(text);
    for (const auto& d : parsed.diagnostics) ADD_FAILURE() << path << ": " << d.Error();
    EXPECT_EQ(phase0::Format(text).text, text) << path;
  }
}

TEST(DatabaseModule, EmbeddedAsTheStandardModule) {
  auto source = phase0::StandardModuleSource("std/database.tvn");
  ASSERT_TRUE(source);
  EXPECT_EQ(*source, readSource("stdlib/std/database.tvn"));
}

}  // namespace
}  // namespace tavrine::database
