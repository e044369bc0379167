// The `fs.` tasks over a temporary granted directory, with planted links,
// FIFOs and a granted directory that is itself a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host_fixture.h"
#include "tavrine/host/file_tasks.h"
#include "tavrine/host/granted_directory.h"

namespace tavrine::host::testing {
namespace {

using namespace std::string_literals;

// Runs the file tasks through a native host and compares their one-line outcomes, while the
// TempDir helpers look at the disk directly, so an answer and its effect are checked apart. The
// host is built over root, which is declared before it because members are initialised in that
// order; outside is a second directory that the host is not given, and planted links point into
// it. Later lines of a test build on files that earlier lines left, so the order of calls matters.
// The tests of a linked root and of sealed names make hosts of their own, and the swap test calls
// FileRead without going through a host.
class Files : public ::testing::Test {
 protected:
  TempDir root;
  TempDir outside;
  HostCalls call{newNativeHost(root.path(), {}, nullptr, testOptions())};
};

TEST_F(Files, NamesAreCleanedAndRefused) {
  // The answer echoes the name as it was given, spaces included and its backslash doubled by the
  // display, while the file itself lands under the cleaned name.
  EXPECT_EQ(call("fs.write", {S(" notes\\a.txt "), S("one")}), "= \" notes\\\\a.txt \"");
  EXPECT_EQ(root.read("notes/a.txt"), "one");
  // No directory x exists, so "x/../notes/a.txt" can be read only if the dots are resolved as text
  // before the disk is asked. By the same step "a/../.." comes down to ".." and is refused.
  const struct {
    const char* name;
    const char* answer;
  } reads[] = {
      {"notes/a.txt", "= \"one\""},
      {"notes//./a.txt", "= \"one\""},
      {"x/../notes/a.txt", "= \"one\""},
      {"  notes\\a.txt\t", "= \"one\""},
      {"../a.txt", "! file path must be a relative name"},
      {"..", "! file path must be a relative name"},
      {".", "! file path must be a relative name"},
      {"", "! file path must be a relative name"},
      {"a/../..", "! file path must be a relative name"},
      {"/etc/passwd", "! file path must be a relative name"},
      {"missing.txt", "! lstat missing.txt: No such file or directory"},
      {"notes", "! read notes: Is a directory"},
  };
  for (const auto& r : reads) EXPECT_EQ(call("fs.read", {S(r.name)}), r.answer) << r.name;
  // The length 14 (11 for the name, 1 for the NUL, 2 for ".x") keeps the bytes after the NUL.
  // Without it the string would end at the NUL and name the file that exists. The s suffix does
  // the same for the expected text.
  EXPECT_EQ(call("fs.read", {S(std::string("notes/a.txt\0.x", 14))}), "! open notes/a.txt\0.x: Invalid argument"s);
}

TEST_F(Files, SizesStopAtTheLimit) {
  std::string exact(kFileLimit, 'x');
  ASSERT_EQ(call("fs.write", {S("big"), S(exact)}), "= \"big\"");
  // Calls RunTask directly so that the size can be compared without building a display of the
  // whole value.
  auto read = call.host().RunTask("fs.read", {S("big")});
  ASSERT_TRUE(read);
  EXPECT_EQ(value::asString(*read)->size(), kFileLimit);
  // Written past the host, since fs.write itself would refuse a file one byte over the limit.
  root.write("bigger", exact + "y");
  EXPECT_EQ(call("fs.read", {S("bigger")}), "! file exceeds 16 MiB");
  // Both the name and the size are bad here; the size error shows that the content is measured
  // before the name is judged.
  EXPECT_EQ(call("fs.write", {S("../bad"), S(exact + "y")}), "! file exceeds 16 MiB");
}

TEST_F(Files, WritesMakePrivateDirectoriesAndFiles) {
  ::umask(022);
  // With a umask of 022, the usual creation modes 0777 and 0666 would come out as 0755 and 0644,
  // so 0700 and 0600 show that the task asks for the tighter modes itself.
  ASSERT_EQ(call("fs.write", {S("d1/d2/f.txt"), S("x")}), "= \"d1/d2/f.txt\"");
  EXPECT_EQ(modeOf(root / "d1"), 0700u);
  EXPECT_EQ(modeOf(root / "d1/d2"), 0700u);
  EXPECT_EQ(modeOf(root / "d1/d2/f.txt"), 0600u);
  // TempDir::write sets 0644 with chmod, whatever the umask; the 0600 afterwards shows that
  // replacing a file does not keep its old mode.
  root.write("open.txt", "old", 0644);
  ASSERT_EQ(call("fs.write", {S("open.txt"), S("new")}), "= \"open.txt\"");
  EXPECT_EQ(modeOf(root / "open.txt"), 0600u);
  EXPECT_EQ(root.read("open.txt"), "new");
  // A failed rename (onto a directory) leaves no temporary file.
  EXPECT_EQ(call("fs.write", {S("d1"), S("x")}).rfind("! rename d1: ", 0), 0u);
  // Hidden names are listed as well, so a temporary file left in the tree would show up here.
  EXPECT_EQ(call("fs.list"), "= [\"d1/d2/f.txt\" \"open.txt\"]");
}

TEST_F(Files, LinksOutsideAreRefusedAndNothingIsMadeThere) {
  outside.write("secret.txt", "secret");
  ASSERT_EQ(::symlink(outside.path().c_str(), (root / "out").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "secret.txt").c_str(), (root / "leak.txt").c_str()), 0);
  const char* leaves = "! file path leaves the granted directory";
  EXPECT_EQ(call("fs.read", {S("out/secret.txt")}), leaves);
  EXPECT_EQ(call("fs.read", {S("leak.txt")}), leaves);
  // Neither new nor deeper.txt exists. Refusing only after making the parent directories would
  // already have created new outside, which the exists check below would catch.
  EXPECT_EQ(call("fs.write", {S("out/new/deeper.txt"), S("x")}), leaves);
  EXPECT_EQ(call("fs.write", {S("out/secret.txt"), S("x")}), leaves);
  EXPECT_EQ(call("fs.delete", {S("out/secret.txt")}), leaves);
  // Delete works on what a link leads to, so even removing this link counts as reaching outside.
  EXPECT_EQ(call("fs.delete", {S("leak.txt")}), leaves);
  EXPECT_FALSE(std::filesystem::exists(outside / "new"));
  EXPECT_EQ(outside.read("secret.txt"), "secret");
}

TEST_F(Files, LinksInsideAreFollowed) {
  root.write("real/a.txt", "a");
  ASSERT_EQ(::symlink("real", (root / "alias").c_str()), 0);
  // This link holds an absolute path and the one above a relative one; both are followed because
  // they end inside the granted directory.
  ASSERT_EQ(::symlink((root / "real/a.txt").c_str(), (root / "link.txt").c_str()), 0);
  EXPECT_EQ(call("fs.read", {S("alias/a.txt")}), "= \"a\"");
  EXPECT_EQ(call("fs.read", {S("link.txt")}), "= \"a\"");
  EXPECT_EQ(call("fs.write", {S("alias/b.txt"), S("b")}), "= \"alias/b.txt\"");
  EXPECT_EQ(root.read("real/b.txt"), "b");
  // Deleting through a link removes its target, not the link.
  EXPECT_EQ(call("fs.delete", {S("link.txt")}), "= \"link.txt\"");
  EXPECT_FALSE(std::filesystem::exists(root / "real/a.txt"));
  // The link now dangles. is_symlink looks at the link itself, so it still answers true where
  // exists would not.
  EXPECT_TRUE(std::filesystem::is_symlink(root / "link.txt"));
  // Writing to a name that is a link replaces the link; its target stays.
  root.write("target.txt", "kept");
  ASSERT_EQ(::symlink("target.txt", (root / "points.txt").c_str()), 0);
  EXPECT_EQ(call("fs.write", {S("points.txt"), S("fresh")}), "= \"points.txt\"");
  EXPECT_FALSE(std::filesystem::is_symlink(root / "points.txt"));
  EXPECT_EQ(root.read("points.txt"), "fresh");
  EXPECT_EQ(root.read("target.txt"), "kept");
  // A link to the granted directory itself never deletes it.
  ASSERT_EQ(::symlink(".", (root / "self").c_str()), 0);
  // The name looks harmless as text, but it resolves to the granted directory and so gets the same
  // answer as ".".
  EXPECT_EQ(call("fs.delete", {S("self")}), "! file path must be a relative name");
  EXPECT_TRUE(std::filesystem::is_directory(root.path()));
  root.write("empty/.keep", "");
  EXPECT_EQ(call("fs.delete", {S("empty/.keep")}), "= \"empty/.keep\"");
  // Its only file was just deleted, so the directory itself can go; a second delete reports a
  // missing name rather than success.
  EXPECT_EQ(call("fs.delete", {S("empty")}), "= \"empty\"");
  EXPECT_EQ(call("fs.delete", {S("empty")}), "! lstat empty: No such file or directory");
}

TEST_F(Files, SpecialFilesAreRefusedWithoutBlocking) {
  // No one opens this pipe for writing, so an ordinary blocking open for reading would wait for a
  // writer that never comes.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call("fs.read", {S("pipe")}), "! read pipe: not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(call("fs.list"), "= []");
}

TEST(FilesLinkedRoot, AGrantedDirectoryBehindALinkWorks) {
  TempDir base;
  std::filesystem::create_directories(base / "real");
  ASSERT_EQ(::symlink((base / "real").c_str(), (base / "root").c_str()), 0);
  HostCalls call(newNativeHost(base / "root", {}, nullptr, testOptions()));
  EXPECT_EQ(call("fs.write", {S("sub/a.txt"), S("a")}), "= \"sub/a.txt\"");
  EXPECT_EQ(call("fs.read", {S("sub/a.txt")}), "= \"a\"");
  EXPECT_EQ(call("fs.list"), "= [\"sub/a.txt\"]");
  EXPECT_EQ(call("store.set", {S("app"), S("k"), S("1")}), "= \"k\"");
  EXPECT_EQ(call("store.get", {S("app"), S("k")}), "= \"1\"");
  EXPECT_EQ(call("fs.delete", {S("sub/a.txt")}), "= \"sub/a.txt\"");
  // A sibling of the real directory is still outside.
  base.write("sibling.txt", "s");
  // A relative link is resolved from the directory that holds it, here base/real, so it leads to
  // base/sibling.txt. Containment is measured against the real directory, not against the place
  // where the link root lies.
  ASSERT_EQ(::symlink("../sibling.txt", (base / "real/s.txt").c_str()), 0);
  EXPECT_EQ(call("fs.read", {S("s.txt")}), "! file path leaves the granted directory");
}

// A middle directory exchanged for a link to the outside while files are
// read: what is opened is always the file that the containment test saw,
// or nothing. Bounded rounds, both with openat2 and with the walk by hand.
TEST_F(Files, AMiddleDirectorySwappedForALinkNeverReadsOutside) {
  root.write("mid/f.txt", "inside");
  outside.write("f.txt", "outside");
  ASSERT_EQ(::symlink(outside.path().c_str(), (root / "swap").c_str()), 0);
  // The first exchange finds out whether the system supports RENAME_EXCHANGE; the second puts the
  // real directory back at mid. An exchange is atomic, so mid exists at every moment, either as
  // the directory or as the link.
  if (::renameat2(AT_FDCWD, (root / "mid").c_str(), AT_FDCWD, (root / "swap").c_str(), RENAME_EXCHANGE) != 0)
    GTEST_SKIP() << "no renameat2 exchange here: " << std::strerror(errno);
  ASSERT_EQ(::renameat2(AT_FDCWD, (root / "mid").c_str(), AT_FDCWD, (root / "swap").c_str(), RENAME_EXCHANGE), 0);
  for (bool byHand : {false, true}) {
    SCOPED_TRACE(byHand ? "by hand" : "openat2");
    // A global switch, so it is set before the swapper starts and put back after the join, lest
    // later tests inherit it.
    walkBeneathByHand = byHand;
    std::atomic<bool> done{false};
    std::thread swapper([&] {
      while (!done) ::renameat2(AT_FDCWD, (root / "mid").c_str(), AT_FDCWD, (root / "swap").c_str(), RENAME_EXCHANGE);
    });
    size_t inside = 0, outsideReads = 0;
    for (int round = 0; round < 4000; ++round) {
      auto read = FileRead(root.path(), "mid/f.txt");
      // A read that fails counts for neither side, since a refusal is a fair result while the link
      // is in place.
      if (read && *read == "inside") ++inside;
      if (read && *read != "inside") ++outsideReads;
    }
    done = true;
    // The thread holds references to done and to the fixture, so it must end before this round's
    // scope does.
    swapper.join();
    walkBeneathByHand = false;
    EXPECT_EQ(outsideReads, 0u);
    // Without this check the test would also pass if every read had failed.
    EXPECT_GT(inside, 0u) << "no read fell where the directory was in place";
  }
  EXPECT_EQ(outside.read("f.txt"), "outside");
}

// The served release's files: read, never replaced or removed, whichever
// way they are named; the same names below it are the program's own.
TEST(FilesSealed, SealedNamesAreReadOnly) {
  TempDir root;
  root.write("tavrine-release.json", "{}");
  HostOptions options = testOptions();
  // application.tvnc is never created here, yet writing it is refused below: the name is sealed
  // whether or not the file exists.
  options.sealedFiles = {"tavrine-release.json", "application.tvnc"};
  HostCalls call(newNativeHost(root.path(), {}, nullptr, std::move(options)));
  // Gives the granted directory a second name, so that "self/tavrine-release.json" differs as text
  // but reaches the sealed file.
  ASSERT_EQ(::symlink(".", (root / "self").c_str()), 0);
  ASSERT_EQ(::symlink("tavrine-release.json", (root / "alias.json").c_str()), 0);
  const char* sealed = "! file path names a read-only file of the served application";
  EXPECT_EQ(call("fs.read", {S("tavrine-release.json")}), "= \"{}\"");
  EXPECT_EQ(call("fs.write", {S("tavrine-release.json"), S("x")}), sealed);
  EXPECT_EQ(call("fs.write", {S(" ./tavrine-release.json"), S("x")}), sealed);
  EXPECT_EQ(call("fs.write", {S("self/tavrine-release.json"), S("x")}), sealed);
  EXPECT_EQ(call("fs.write", {S("application.tvnc"), S("x")}), sealed);
  EXPECT_EQ(call("fs.delete", {S("tavrine-release.json")}), sealed);
  // Delete follows the link to the sealed file and is refused, while the write further down
  // replaces only the link and is allowed.
  EXPECT_EQ(call("fs.delete", {S("alias.json")}), sealed);
  EXPECT_EQ(call("fs.delete", {S("self/tavrine-release.json")}), sealed);
  EXPECT_EQ(root.read("tavrine-release.json"), "{}");
  EXPECT_EQ(call("fs.write", {S("data/tavrine-release.json"), S("mine")}), "= \"data/tavrine-release.json\"");
  EXPECT_EQ(call("fs.delete", {S("data/tavrine-release.json")}), "= \"data/tavrine-release.json\"");
  EXPECT_EQ(call("fs.write", {S("notes.txt"), S("n")}), "= \"notes.txt\"");
  // Replacing the link is no write to its target.
  EXPECT_EQ(call("fs.write", {S("alias.json"), S("a")}), "= \"alias.json\"");
  EXPECT_EQ(root.read("tavrine-release.json"), "{}");
}

TEST_F(Files, ListingIsSortedPlainAndBounded) {
  std::filesystem::create_directories(root / "only/empty/dirs");
  EXPECT_EQ(call("fs.list"), "= []");
  root.write("b.txt", "");
  root.write(".hidden", "");
  root.write("a/z.txt", "");
  root.write("a/B.txt", "");
  ASSERT_EQ(::symlink("b.txt", (root / "c-link").c_str()), 0);
  ASSERT_EQ(call("store.set", {S("app"), S("a"), S("1")}), "= \"a\"");
  auto listed = call("fs.list");
  // The directory between .tavrine-storage and the key's file is not compared, so only the start
  // and the end of the list are matched.
  EXPECT_EQ(listed.rfind("= [\".hidden\" \".tavrine-storage/", 0), 0u) << listed;
  EXPECT_NE(listed.find("/YQ.json\" \"a/B.txt\" \"a/z.txt\" \"b.txt\"]"), std::string::npos) << listed;
  // The bound counts what is visited, not what is listed. Three nested directories, a, four plain
  // files and c-link make 9; .tavrine-storage, one directory in it and the key's file make 12,
  // although only five names are returned.
  EXPECT_TRUE(FileList(root.path(), 12));
  EXPECT_EQ(FileList(root.path(), 11).error().message, "file list exceeds 11 entries");
}

}  // namespace
}  // namespace tavrine::host::testing
