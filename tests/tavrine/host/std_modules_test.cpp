// The standard modules over the host's tasks and natives are the ones
// embedded in the table, and their test modules read without a problem and
// are laid out canonically.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "phase0/stdmodules/standard_modules.h"
#include "phase0/syntax/format.h"
#include "phase0/syntax/reader.h"

namespace tavrine::host::testing {
namespace {

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void expectCanonical(const std::filesystem::path& path) {
  std::string text = readFile(path);
  ASSERT_FALSE(text.empty()) << path;
  phase0::ParseResult parsed = phase0::Parse(text);
  for (const auto& d : parsed.diagnostics) ADD_FAILURE() << path << ": " << d.Error();
  phase0::FormatResult formatted = phase0::Format(text);
  EXPECT_EQ(formatted.text, text) << path << " is not in canonical layout";
}

const std::filesystem::path kStdlib = std::filesystem::path(TAVRINE_SOURCE_DIR) / "stdlib";

// Reading and layout of every embedded module are checked with the table.
TEST(StdModules, HostModulesAreEmbedded) {
  for (const char* name : {"source", "workspace", "storage", "time", "process", "fonts", "llm", "archive"}) {
    std::string path = std::string("std/") + name + ".tvn";
    auto embedded = phase0::StandardModuleSource(path);
    ASSERT_TRUE(embedded) << path;
    EXPECT_FALSE(embedded->empty()) << path;
    EXPECT_EQ(*embedded, readFile(kStdlib / path)) << path;
  }
}

TEST(StdModules, TheirTestModulesAreCanonical) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kStdlib / "tests")) {
    if (entry.path().extension() != ".tvn") continue;
    expectCanonical(entry.path());
    ++count;
  }
  EXPECT_GE(count, 5);
}

}  // namespace
}  // namespace tavrine::host::testing
