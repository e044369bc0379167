// Where the window's script file is made, and how.
#include "tavrine/desktop/script_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tavrine::desktop {
namespace {

TEST(ScriptFile, TheTemporaryDirectoryIsTmpdirOrTmp) {
  // A copy is kept because the pointer from getenv may not survive the setenv calls below; an
  // empty optional means the variable was not set.
  std::optional<std::string> old;
  if (const char* t = std::getenv("TMPDIR")) old = t;
  struct Case {
    std::optional<std::string> tmpdir;
    std::string directory;
  } cases[] = {{"/var/x", "/var/x"}, {"", "/tmp"}, {std::nullopt, "/tmp"}};
  // An empty TMPDIR counts the same as an unset one: both give /tmp.
  for (const Case& c : cases) {
    if (c.tmpdir) ::setenv("TMPDIR", c.tmpdir->c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_EQ(nativeGUITemporaryDirectory(), c.directory) << c.tmpdir.value_or("(unset)");
  }
  if (old) ::setenv("TMPDIR", old->c_str(), 1);
  else ::unsetenv("TMPDIR");
}

TEST(ScriptFile, EachSessionGetsAFreshPrivateFileRemovedAfterwards) {
  std::string first, second;
  {
    // Both files exist at the same time, so the names have to differ while neither has been
    // removed. Leaving the block destroys both objects, and that must delete the files.
    auto a = nativeGUIScriptFile::create("puts a");
    auto b = nativeGUIScriptFile::create("puts b");
    ASSERT_TRUE(a && b);
    first = a->path();
    second = b->path();
    EXPECT_NE(first, second);
    struct stat st;
    ASSERT_EQ(::stat(first.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // "puts a" is six bytes: the script is written as given, with no line end added.
    EXPECT_EQ(std::filesystem::file_size(first), 6u);
  }
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(second));
}

}  // namespace
}  // namespace tavrine::desktop
