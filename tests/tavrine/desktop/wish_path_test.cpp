// Which interpreter the desktop front end starts.
#include "tavrine/desktop/wish_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tavrine::desktop {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied before the change because setenv may invalidate what getenv returned.
  // Passing nullopt removes the variable.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

class WishPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "tavrine-wish-XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so root_ can be taken from it only
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  // Writes a stub script under root_, making the directory if needed, and returns its full path
  // for comparison with what the lookup finds. The stubs are not run here.
  std::string program(const std::string& dir, const std::string& name, bool executable = true) {
    fs::create_directories(root_ / dir);
    fs::path p = root_ / dir / name;
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), executable ? 0755 : 0644);
    return p.string();
  }
  std::string dir(const std::string& name) { return (root_ / name).string(); }
  fs::path root_;
};

// The name counts before the directory: with wish86 in a, wish8.6 in b and wish in c, the path
// a:b:c gives c/wish, although a comes first. The next name is tried only when no directory has
// the earlier one.
TEST_F(WishPath, SearchesTheThreeNamesInOrder) {
  const std::string wish86 = program("a", "wish86");
  const std::string wish8 = program("b", "wish8.6");
  const std::string wish = program("c", "wish");
  program("d", "wish", false);  // not executable: never chosen
  // An empty value acts as no choice, and it keeps a setting from the surrounding environment out
  // of the test.
  ScopedEnv noChoice("TAVRINE_WISH", "");
  struct Case {
    std::string path, found;
  } cases[] = {
      {dir("a") + ":" + dir("b") + ":" + dir("c"), wish},
      {dir("d") + ":" + dir("a") + ":" + dir("b"), wish8},
      {dir("a"), wish86},
      // Relative entries are never searched.
      {"relative:" + dir("a"), wish86},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.path);
    auto found = nativeWishPath();
    ASSERT_TRUE(found) << c.path << ": " << found.error().message;
    EXPECT_EQ(*found, c.found) << c.path;
  }
  // d holds only a wish without execute permission and the directory "empty" is never created;
  // neither stops the search with another error.
  ScopedEnv path("PATH", dir("d") + ":" + dir("empty"));
  auto none = nativeWishPath();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "native gui needs Tcl/Tk (the 'wish' executable was not found)");
}

TEST_F(WishPath, TavrineWishIsTheOnlyCandidateWhenSet) {
  const std::string wish = program("c", "wish");
  const std::string chosen = program("e", "my-wish");
  program("e", "plain", false);
  // c offers a usable wish throughout, so the failing cases below also prove that a bad choice
  // does not fall back to the ordinary search.
  ScopedEnv path("PATH", dir("c") + ":" + dir("e"));
  // Values with a slash are taken as paths and bare names are searched for. A missing path, a file
  // without execute permission and a directory each fail, with the variable's name in front of the
  // message.
  struct Case {
    std::string value;
    std::string found;    // empty: a failure
    std::string message;
  } cases[] = {
      {chosen, chosen, ""},
      {"my-wish", chosen, ""},  // a bare name is looked up on the search path
      {dir("e") + "/missing", "",
       "TAVRINE_WISH: exec: \"" + dir("e") + "/missing\": stat " + dir("e") + "/missing: No such file or directory"},
      {"missing", "", "TAVRINE_WISH: exec: \"missing\": executable file not found in $PATH"},
      {dir("e") + "/plain", "", "TAVRINE_WISH: exec: \"" + dir("e") + "/plain\": permission denied"},
      {dir("e"), "", "TAVRINE_WISH: exec: \"" + dir("e") + "\": permission denied"},
  };
  for (const Case& c : cases) {
    // Lives for one round, so each case starts from the setting that was there before the loop.
    ScopedEnv choice("TAVRINE_WISH", c.value);
    auto found = nativeWishPath();
    if (c.found.empty()) {
      ASSERT_FALSE(found) << c.value;
      EXPECT_EQ(found.error().message, c.message);
    } else {
      ASSERT_TRUE(found) << c.value << ": " << found.error().message;
      EXPECT_EQ(*found, c.found);
    }
  }
}

}  // namespace
}  // namespace tavrine::desktop
