// Real code: every standard module and every standard module's test module
// checks clean.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "check/session_fixture.h"

namespace tavrine::check::testing {
namespace {

// Binary mode keeps the bytes as stored, with no newline translation. A path that cannot be opened
// yields an empty string rather than a failure.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Directory iteration has no fixed order, so the paths are sorted to keep failures in the same
// order on every run.
std::vector<std::filesystem::path> modulesIn(const std::string& directory) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TAVRINE_SOURCE_DIR) + "/" + directory))
    if (entry.path().extension() == ".tvn") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StandardModulesCheck, EveryStandardModuleChecksClean) {
  // An empty list would let the loop pass without checking anything, hence the assertion after it.
  auto modules = modulesIn("stdlib/std");
  ASSERT_FALSE(modules.empty());
  for (const auto& path : modules) {
    std::string entry = "std/" + path.filename().string();
    // No source text is handed over here, only the "std/" name; the test modules below pass their
    // own text.
    EXPECT_EQ(checkLines({}, entry), std::vector<std::string>{}) << entry;
  }
}

TEST(StandardModulesCheck, EveryTestModuleChecksClean) {
  auto modules = modulesIn("stdlib/tests");
  ASSERT_FALSE(modules.empty());
  for (const auto& path : modules) {
    std::string name = path.filename().string();
    EXPECT_EQ(checkLines({{name, readFile(path)}}, name), std::vector<std::string>{}) << name;
  }
}

}  // namespace
}  // namespace tavrine::check::testing
