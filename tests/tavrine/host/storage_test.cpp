// The `store.` tasks: keys, limits, namespaces and the on-disk layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include "host_fixture.h"
#include "support/sha256.h"
#include "tavrine/host/file_tasks.h"

namespace tavrine::host::testing {
namespace {

// The tests store, list, read and delete values through one host over `root`, and look at the
// files behind them. Each namespace has a directory named by the SHA-256 of its name, and each key
// a `.json` file whose name encodes the key, so "a" lives in YQ.json. `dirOf` gives the namespace
// directory, which lets tests check modes or plant entries that `store.set` would not write.
class Storage : public ::testing::Test {
 protected:
  std::string dirOf(std::string_view ns) { return root / (".tavrine-storage/" + sha256::hex(ns)); }
  TempDir root;
  // Must stay below `root`: members are initialised in declaration order, and this one uses the
  // directory's path.
  HostCalls call{newNativeHost(root.path(), {}, nullptr, testOptions())};
};

TEST_F(Storage, ValuesAreKeptPerNamespaceInTheFixedLayout) {
  // A namespace nobody has written to lists as empty and is not an error.
  EXPECT_EQ(call("store.keys", {S("app")}), "= []");
  EXPECT_EQ(call("store.set", {S("app"), S("a"), S("{\"n\":1}")}), "= \"a\"");
  EXPECT_EQ(root.read(".tavrine-storage/" + sha256::hex("app") + "/YQ.json"), "{\"n\":1}");
  EXPECT_EQ(modeOf(dirOf("app")), 0700u);
  EXPECT_EQ(modeOf(dirOf("app") + "/YQ.json"), 0600u);
  EXPECT_EQ(call("store.set", {S("other"), S("a"), S("2")}), "= \"a\"");
  EXPECT_EQ(call("store.get", {S("app"), S("a")}), "= \"{\\\"n\\\":1}\"");
  EXPECT_EQ(call("store.get", {S("other"), S("a")}), "= \"2\"");
  // The slash in the key is encoded in the file name, so it makes no subdirectory, and
  // `store.keys` gives the key back unchanged.
  EXPECT_EQ(call("store.set", {S("app"), S("b/c?"), S("3")}), "= \"b/c?\"");
  EXPECT_EQ(call("store.keys", {S("app")}), "= [\"a\" \"b/c?\"]");
  EXPECT_EQ(call("store.delete", {S("app"), S("a")}), "= \"a\"");
  EXPECT_EQ(call("store.get", {S("app"), S("a")}), "! lstat storage key \"a\": No such file or directory");
  EXPECT_EQ(call("store.delete", {S("app"), S("a")}), "! lstat storage key \"a\": No such file or directory");
  // A namespace is taken as passed: blanks around it make another one.
  EXPECT_EQ(call("store.keys", {S(" app")}), "= []");
  // A second host over the same directory sees the stored values.
  HostCalls again(newNativeHost(root.path(), {}, nullptr, testOptions()));
  EXPECT_EQ(again("store.get", {S("app"), S("b/c?")}), "= \"3\"");
}

TEST_F(Storage, KeysValuesAndNamespacesAreChecked) {
  std::string key128(128, 'k');
  EXPECT_EQ(call("store.set", {S("app"), S(key128), S("1")}), "= \"" + key128 + "\"");
  EXPECT_EQ(call("store.set", {S("app"), S(key128 + "k"), S("1")}), "! storage key exceeds 128 bytes");
  EXPECT_EQ(call("store.get", {S("app"), S("")}), "! storage key is empty");
  // Blanks alone count as an empty namespace, although blanks around a name are kept as part of
  // it.
  EXPECT_EQ(call("store.get", {S(" \t"), S("k")}), "! storage namespace is empty");
  EXPECT_EQ(call("store.keys", {S("")}), "! storage namespace is empty");
  // With both empty, the namespace is reported, so it is checked before the key.
  EXPECT_EQ(call("store.delete", {S(""), S("")}), "! storage namespace is empty");
  std::string exact(kStoredValueLimit, 'v');
  EXPECT_EQ(call("store.set", {S("app"), S("big"), S(exact)}), "= \"big\"");
  auto read = call.host().RunTask("store.get", {S("app"), S("big")});
  ASSERT_TRUE(read);
  EXPECT_EQ(value::asString(*read)->size(), kStoredValueLimit);
  // The size is checked ahead of both names: all three arguments are bad here and the value is the
  // one reported.
  EXPECT_EQ(call("store.set", {S(""), S(""), S(exact + "v")}), "! stored value exceeds 2 MiB");
  // Planted on disk under the file name of key "bigger", past the check in `store.set`, so
  // `store.get` has to apply the limit itself.
  root.write(".tavrine-storage/" + sha256::hex("app") + "/YmlnZ2Vy.json", exact + "v");
  EXPECT_EQ(call("store.get", {S("app"), S("bigger")}), "! stored value exceeds 2 MiB");
}

TEST_F(Storage, StrayEntriesAreNotKeys) {
  ASSERT_EQ(call("store.set", {S("app"), S("a"), S("1")}), "= \"a\"");
  root.write(".tavrine-storage/" + sha256::hex("app") + "/notes.txt", "");
  root.write(".tavrine-storage/" + sha256::hex("app") + "/!!.json", "");
  root.write(".tavrine-storage/" + sha256::hex("app") + "/.json", "");
  std::filesystem::create_directories(dirOf("app") + "/Yg.json");
  // The link points at the real file of "a"; following it would list a second key.
  ASSERT_EQ(::symlink("YQ.json", (dirOf("app") + "/Yw.json").c_str()), 0);
  EXPECT_EQ(call("store.keys", {S("app")}), "= [\"a\"]");
}

TEST_F(Storage, AStorageDirectoryLinkedOutsideIsRefused) {
  TempDir outside;
  ASSERT_EQ(::symlink(outside.path().c_str(), (root / ".tavrine-storage").c_str()), 0);
  const char* leaves = "! file path leaves the granted directory";
  EXPECT_EQ(call("store.set", {S("app"), S("k"), S("1")}), leaves);
  // Nothing exists yet for "app" behind the link, so the listing is empty; once the directory is
  // created below, the same call is refused.
  EXPECT_EQ(call("store.keys", {S("app")}), "= []");
  std::filesystem::create_directories(outside / sha256::hex("app"));
  outside.write(sha256::hex("app") + "/aw.json", "planted");
  EXPECT_EQ(call("store.keys", {S("app")}), leaves);
  EXPECT_EQ(call("store.get", {S("app"), S("k")}), leaves);
  EXPECT_EQ(call("store.delete", {S("app"), S("k")}), leaves);
  // The refused delete left the outside file in place.
  EXPECT_EQ(outside.read(sha256::hex("app") + "/aw.json"), "planted");
}

}  // namespace
}  // namespace tavrine::host::testing
