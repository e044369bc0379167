// Loading loose source workspaces and naming compile outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tavrine/roads/source_workspace.h"

namespace tavrine::cmd {
namespace {

namespace fs = std::filesystem;

// Owns one directory for the length of a test. A test that needs files beyond the root makes a
// second TempTree, whose directory is a sibling, so a link into it really leaves the first.
class TempTree {
 public:
  TempTree() {
    // The process id keeps test programs running side by side apart, and the counter does so for
    // trees within one process: process 4711 makes tvn-ws-4711-0, then tvn-ws-4711-1.
    root_ = fs::temp_directory_path() / fs::path("tvn-ws-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(root_);
  }
  // Deletes links themselves and not what they point to, so two linked trees may go in either
  // order.
  ~TempTree() { fs::remove_all(root_); }
  // Replaces a file that already exists, which lets a test change a source between two loads.
  void write(const std::string& relative, const std::string& text) {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  std::string path(const std::string& relative = "") const { return (root_ / relative).string(); }
  const fs::path& root() const { return root_; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

// The ending is matched exactly and by case, so x.TVN and x.tvn.bak stay out, while a hidden
// directory is read like any other.
TEST(SourceWorkspace, ADirectoryReadsEveryTvnFileWithSlashPathsAndMainAsEntry) {
  TempTree t;
  t.write("main.tvn", "main");
  t.write("sub/mod.tvn", "mod");
  t.write(".hidden/notes.tvn", "notes");
  t.write("x.TVN", "no");
  t.write("x.tvn.bak", "no");
  auto ws = loadSourceWorkspace(t.path());
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_EQ(ws->entry, "main.tvn");
  EXPECT_EQ(ws->root, t.path());
  bytecode::SourceMap expected = {{".hidden/notes.tvn", "notes"}, {"main.tvn", "main"}, {"sub/mod.tvn", "mod"}};
  EXPECT_EQ(ws->sources, expected);
}

// The chain is prog.tvn to lib.tvn to sub/deep.tvn to sub/near.tvn; the last step holds only if
// "near.tvn" is looked up beside sub/deep.tvn. The ending may be left out of a path, and the std
// module adds no entry to the sources.
TEST(SourceWorkspace, AFileIsTheEntryAndItsDirectoryTheRoot) {
  TempTree t;
  t.write("prog.tvn", "use \"lib\"\nuse \"std/strings.tvn\"\n\nlib.x\n");
  t.write("lib.tvn", "use \"sub/deep\"\n");
  t.write("sub/deep.tvn", "use \"near.tvn\"\n");
  t.write("sub/near.tvn", "n");
  t.write("unused.tvn", "u");
  auto ws = loadSourceWorkspace(t.path("prog.tvn"));
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->entry, "prog.tvn");
  // A lone script loads what its `use` paths reach, as the compiler
  // resolves them (relative to the importing module), and nothing else.
  std::vector<std::string> paths;
  for (const auto& [path, text] : ws->sources) paths.push_back(path);
  // The comparison depends on order, so it also needs the sources to iterate sorted by path.
  EXPECT_EQ(paths, (std::vector<std::string>{"lib.tvn", "prog.tvn", "sub/deep.tvn", "sub/near.tvn"}));
}

// A folder full of other files (a temporary directory) cannot break a
// script: what it does not reach is never read. What it reaches is.
TEST(SourceWorkspace, FilesAScriptDoesNotReachCannotBreakIt) {
  TempTree outside;
  outside.write("secret.tvn", "secret");
  TempTree t;
  t.write("tool.tvn", "use \"lib\"\n\nlib.x\n");
  t.write("lib.tvn", "def x [] -> Int\n  1\n");
  t.write("sub/bad.tvn", "def broken [\n");
  t.write("sub/binary.tvn", "\xff\xfe");
  fs::create_symlink(outside.path("secret.tvn"), t.path("sub/leak.tvn"));
  auto ws = loadSourceWorkspace(t.path("tool.tvn"));
  ASSERT_TRUE(ws) << ws.error().message;
  // The two are tool.tvn and lib.tvn.
  EXPECT_EQ(ws->sources.size(), 2u);

  // The link was harmless while nothing used it; now that the script reaches it, the same tree is
  // refused.
  t.write("tool.tvn", "use \"sub/leak\"\n");
  auto reached = loadSourceWorkspace(t.path("tool.tvn"));
  ASSERT_FALSE(reached);
  EXPECT_EQ(reached.error().message, "source sub/leak.tvn is a symbolic link leaving the root");
}

// The entry is only a name here: loading succeeds without that source, so a caller must look it up
// before relying on it.
TEST(SourceWorkspace, ADirectoryWithoutMainStillLoads) {
  TempTree t;
  t.write("other.tvn", "o");
  auto ws = loadSourceWorkspace(t.path());
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->entry, "main.tvn");
  EXPECT_FALSE(ws->sources.contains("main.tvn"));
}

TEST(SourceWorkspace, AMissingPathFails) {
  TempTree t;
  EXPECT_FALSE(loadSourceWorkspace(t.path("absent.tvn")));
}

TEST(SourceWorkspace, LinkedSourcesMustStayInsideTheRoot) {
  TempTree outside;
  outside.write("secret.tvn", "secret");
  TempTree t;
  t.write("main.tvn", "main");
  t.write("real.tvn", "real");
  fs::create_symlink(t.path("real.tvn"), t.path("alias.tvn"));
  auto ws = loadSourceWorkspace(t.path());
  ASSERT_TRUE(ws) << ws.error().message;
  // A link that stays inside is listed under its own name with its target's text.
  EXPECT_EQ(ws->sources.at("alias.tvn"), "real");

  // A directory load reads every source, so one link that leaves the root fails the whole load
  // even though no module uses it.
  fs::create_symlink(outside.path("secret.tvn"), t.path("leak.tvn"));
  auto refused = loadSourceWorkspace(t.path());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "source leak.tvn is a symbolic link leaving the root");
}

// Unlike a linked file, a linked directory that leads outside is passed over without an error.
TEST(SourceWorkspace, LinkedDirectoriesAreNotDescendedInto) {
  TempTree outside;
  outside.write("inner.tvn", "inner");
  TempTree t;
  t.write("main.tvn", "main");
  fs::create_directory_symlink(outside.root(), t.path("linked"));
  auto ws = loadSourceWorkspace(t.path());
  ASSERT_TRUE(ws);
  EXPECT_EQ(ws->sources.size(), 1u);
}

// The tavrine.json in a parent directory decides: naming src/other.tvn loads the project around
// it, and the load fails until the lock file exists.
TEST(SourceWorkspace, AProjectLoadsLockedWhateverFileWasNamed) {
  TempTree t;
  t.write("tavrine.json", R"({"name": "local/app", "version": "0.1.0", "entry": "main.tvn"})");
  t.write("main.tvn", "main");
  t.write("src/other.tvn", "other");
  auto unlocked = loadSourceWorkspace(t.path("src/other.tvn"));
  ASSERT_FALSE(unlocked);
  // Only the start is compared, since the rest of the message gives the cause of the failed read.
  EXPECT_TRUE(unlocked.error().message.starts_with("read tavrine.lock: ")) << unlocked.error().message;
  t.write("tavrine.lock", R"({"version": 1, "root": {"name": "local/app", "version": "0.1.0", "entry": "main.tvn"},
    "packages": null})");
  auto ws = loadSourceWorkspace(t.path("src/other.tvn"));
  ASSERT_TRUE(ws) << ws.error().message;
  // The root is the directory of tavrine.json, not src, and the entry comes from the project, not
  // from the file named. Both sources are loaded although main.tvn does not use the other.
  EXPECT_EQ(ws->root, t.root().string());
  EXPECT_EQ(ws->entry, "main.tvn");
  EXPECT_EQ(ws->sources.size(), 2u);
}

TEST(DefaultBytecodePath, ReplacesTheLastExtensionOfTheFileName) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A dot in a directory name is no extension: dir.old/prog gains .tvnc at its end. In a.b.tvn
  // only .tvn is replaced.
  for (const Case& c : {Case{"prog.tvn", "prog.tvnc"}, Case{"prog", "prog.tvnc"},
                        Case{"dir.old/prog", "dir.old/prog.tvnc"}, Case{"a.b.tvn", "a.b.tvnc"},
                        Case{"/abs/x.tvn", "/abs/x.tvnc"}})
    EXPECT_EQ(defaultBytecodePath(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavrine::cmd
