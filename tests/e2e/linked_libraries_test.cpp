// The command maps only what every command needs: the HTTP client, the
// digest and the database client libraries are loaded on first use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/run_command.h"

namespace tavrine::testing {
namespace {

const std::string kReadelf = "/usr/bin/readelf";

bool haveReadelf() {
  FILE* f = std::fopen(kReadelf.c_str(), "r");
  if (f) std::fclose(f);
  return f != nullptr;
}

// The lines of `readelf OPTIONS binary`.
std::vector<std::string> readelfLines(const std::string& options, const std::string& binary) {
  std::vector<std::string> out;
  FILE* pipe = popen((kReadelf + " " + options + " '" + binary + "'").c_str(), "r");
  if (!pipe) return out;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) out.emplace_back(line);
  pclose(pipe);
  return out;
}

std::vector<std::string> neededLibraries(const std::string& binary) {
  std::vector<std::string> out;
  for (const std::string& text : readelfLines("-d", binary)) {
    if (text.find("(NEEDED)") == std::string::npos) continue;
    const size_t open = text.find('['), close = text.find(']');
    if (open != std::string::npos && close > open) out.push_back(text.substr(open + 1, close - open - 1));
  }
  return out;
}

TEST(Command, LibrariesUsedBySomeCommandsAreNotLinked) {
  if (!haveReadelf()) GTEST_SKIP() << kReadelf << " is not installed";
  const std::vector<std::string> needed = neededLibraries(TAVRINE_BIN);
  ASSERT_FALSE(needed.empty()) << "no NEEDED entries read from " << TAVRINE_BIN;
  for (const std::string& library : needed) {
    for (const char* lazy : {"libcurl", "libcrypto", "libssl", "libpq", "libstdc++"})
      EXPECT_NE(library.rfind(lazy, 0), 0u) << library << " is linked into the command";
  }
}

// Its pointers are fixed by the linker: a start relocates none of them, so
// touches no page of tables that the command does not read.
TEST(Command, StartsWithoutRelocatingItsOwnPointers) {
  if (!haveReadelf()) GTEST_SKIP() << kReadelf << " is not installed";
  size_t relative = 0;
  for (const std::string& line : readelfLines("-rW", TAVRINE_BIN))
    if (line.find("R_X86_64_RELATIVE") != std::string::npos || line.find("R_X86_64_IRELATIV") != std::string::npos)
      ++relative;
  EXPECT_EQ(relative, 0u);
}

// The loader's trace (LD_DEBUG=files) names each library it maps: neither
// `version` nor `exec`, which checks the digest of the module it reads,
// maps any of those loaded on first use.
TEST(Command, LibrariesAreLoadedOnlyByTheCommandsThatUseThem) {
  // A folder of this run's own: compile reads every module beside its entry,
  // so a folder shared with another run could hand it that run's files.
  const std::string dir = ::testing::TempDir() + "tavrine-lazy-libraries-" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string source = dir + "/main.tvn", compiled = dir + "/main.tvnc";
  {
    std::FILE* f = std::fopen(source.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("def double [x: Int] -> Int\n  * x 2\n\ndouble 21\n", f);
    std::fclose(f);
  }
  ASSERT_EQ(runTavrine({"compile", source, "-o", compiled}).status, 0);
  const auto loadedOnFirstUse = [](const CommandResult& r) {
    std::vector<std::string> names;
    for (const char* lazy : {"libcurl", "libcrypto", "libssl", "libpq"})
      if (r.err.find(std::string("file=") + lazy) != std::string::npos) names.emplace_back(lazy);
    return names;
  };
  const CommandResult version = runTavrine({"version"}, "", "", {"LD_DEBUG=files"});
  ASSERT_EQ(version.status, 0) << version.err;
  ASSERT_NE(version.err.find("file=libc.so.6"), std::string::npos) << "no loader trace: " << version.err;
  EXPECT_EQ(loadedOnFirstUse(version), std::vector<std::string>{});
  const CommandResult exec = runTavrine({"exec", compiled}, "", "", {"LD_DEBUG=files"});
  ASSERT_EQ(exec.status, 0) << exec.err;
  EXPECT_NE(exec.out.find("42"), std::string::npos) << exec.out;
  EXPECT_EQ(loadedOnFirstUse(exec), std::vector<std::string>{});
  // A command-line application gets the native host, which opens the HTTP
  // and database libraries only at its first http. or db. task.
  const std::string hello = dir + "/hello.tvn", helloCompiled = dir + "/hello.tvnc";
  {
    std::FILE* f = std::fopen(hello.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("use \"std/cli.tvn\"\n\napp hello\n  cli\n    main main\n\n"
               "def main [args: Vector[String]]\n  cli.response \"hello\\n\" \"\" 0\n",
               f);
    std::fclose(f);
  }
  ASSERT_EQ(runTavrine({"compile", hello, "-o", helloCompiled}).status, 0);
  for (const std::vector<std::string>& words : {std::vector<std::string>{"exec", helloCompiled},
                                                std::vector<std::string>{"run", hello}}) {
    const CommandResult app = runTavrine(words, "", "", {"LD_DEBUG=files"});
    ASSERT_EQ(app.status, 0) << words[0] << ": " << app.err;
    EXPECT_EQ(app.out, "hello\n") << words[0];
    EXPECT_NE(app.err.find("file=libc.so.6"), std::string::npos) << words[0] << ": no loader trace";
    EXPECT_EQ(loadedOnFirstUse(app), std::vector<std::string>{}) << words[0];
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tavrine::testing
