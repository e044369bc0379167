// The command maps only what every command needs: the HTTP client, the
// digest and the database client libraries are loaded on first use.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tavrine::testing {
namespace {

std::vector<std::string> neededLibraries(const std::string& readelf, const std::string& binary) {
  std::vector<std::string> out;
  FILE* pipe = popen((readelf + " -d '" + binary + "'").c_str(), "r");
  if (!pipe) return out;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    if (text.find("(NEEDED)") == std::string::npos) continue;
    const size_t open = text.find('['), close = text.find(']');
    if (open != std::string::npos && close > open) out.push_back(text.substr(open + 1, close - open - 1));
  }
  pclose(pipe);
  return out;
}

TEST(Command, LibrariesUsedBySomeCommandsAreNotLinked) {
  const std::string readelf = "/usr/bin/readelf";
  if (FILE* f = std::fopen(readelf.c_str(), "r")) {
    std::fclose(f);
  } else {
    GTEST_SKIP() << readelf << " is not installed";
  }
  const std::vector<std::string> needed = neededLibraries(readelf, TAVRINE_BIN);
  ASSERT_FALSE(needed.empty()) << "no NEEDED entries read from " << TAVRINE_BIN;
  for (const std::string& library : needed) {
    for (const char* lazy : {"libcurl", "libcrypto", "libssl", "libpq", "libstdc++"})
      EXPECT_NE(library.rfind(lazy, 0), 0u) << library << " is linked into the command";
  }
}

}  // namespace
}  // namespace tavrine::testing
