// Locking projects: graph resolution, snapshots and the lock file.
#include <gtest/gtest.h>

#include <filesystem>

#include "packages/digest.h"
#include "packages/fixture.h"
#include "packages/lock.h"
#include "packages/vendor.h"

namespace tavrine::packages {
namespace {

using testing::TempDir;
using testing::modeOf;
using testing::readFile;
using testing::writeFile;
using testing::writeManifest;

// One member of a JSON object, without the braces, so callers can join several: pathDep("acme/a",
// "../a") gives "acme/a": {"version": "1.0.0", "path": "../a"}.
std::string pathDep(const std::string& name, const std::string& path, const std::string& version = "1.0.0") {
  return "\"" + name + "\": {\"version\": \"" + version + "\", \"path\": \"" + path + "\"}";
}

// app -> a, b; a -> c; b -> c (both at 1.0.0, from one directory).
void writeDiamond(const TempDir& dir, const std::string& bVersionOfC = "1.0.0") {
  writeManifest(dir / "app", "acme/app", "0.1.0", "{" + pathDep("acme/a", "../a") + ", " + pathDep("acme/b", "../b") + "}");
  writeManifest(dir / "a", "acme/a", "1.0.0", "{" + pathDep("acme/c", "../c") + "}");
  writeManifest(dir / "b", "acme/b", "1.0.0", "{" + pathDep("acme/c", "../c", bVersionOfC) + "}");
  // c always declares 1.0.0, whatever version b asks for, so another bVersionOfC sets b against a.
  writeManifest(dir / "c", "acme/c");
  // Each package gets its own text, "def a" and so on. The app gets no main.tvn, since its own
  // sources are not read.
  for (const char* p : {"a", "b", "c"}) writeFile(dir / (std::string(p) + "/main.tvn"), std::string("def ") + p);
}

TEST(Lock, NoDependencies) {
  TempDir dir;
  writeManifest(dir.path(), "acme/app", "0.1.0");  // no main.tvn: locking never reads own sources
  auto lock = UpdateLock(dir.path());
  ASSERT_TRUE(lock) << lock.error().message;
  // Without dependencies the list is written as null and the root has no "dependencies" key. The
  // text is compared whole because the lock file must come out the same each time.
  EXPECT_EQ(readFile(dir / "tavrine.lock"),
            "{\n  \"version\": 1,\n  \"root\": {\n    \"name\": \"acme/app\",\n    \"version\": \"0.1.0\",\n"
            "    \"entry\": \"main.tvn\"\n  },\n  \"packages\": null\n}\n");
  // With nothing to snapshot, the store's directory is not created either.
  EXPECT_FALSE(std::filesystem::exists(dir / ".tavrine"));
  EXPECT_EQ(modeOf(dir / "tavrine.lock"), 0600u);
}

TEST(Lock, DiamondLocksTheSharedPackageOnce) {
  TempDir dir;
  writeDiamond(dir);
  auto lock = UpdateLock(dir / "app");
  ASSERT_TRUE(lock) << lock.error().message;
  ASSERT_TRUE(lock->Packages);
  std::vector<std::string> names;
  for (const auto& p : *lock->Packages) names.push_back(p.Name);
  // Sorted by name, with c listed once though two packages need it. Other tests rely on this order
  // and take a at index 0 and c at index 2.
  EXPECT_EQ(names, (std::vector<std::string>{"acme/a", "acme/b", "acme/c"}));
  const LockedPackage& a = lock->Packages->at(0);
  EXPECT_EQ(a.Dependencies, (VersionMap{{"acme/c", "1.0.0"}}));
  EXPECT_EQ(a.Files, (std::vector<std::string>{"main.tvn"}));
  // The digest covers the name, version, dependency versions and sources, and it also names the
  // snapshot's directory. Equal content therefore always finds the same snapshot.
  EXPECT_EQ(a.Digest, packageDigest("acme/a", "1.0.0", {{"acme/c", "1.0.0"}}, {{"main.tvn", "def a"}}));
  const std::string snapshot = snapshotsDirectory(dir / "app") + "/" + a.Digest;
  EXPECT_EQ(readFile(snapshot + "/main.tvn"), "def a");
  EXPECT_EQ(modeOf(snapshot), 0700u);
  EXPECT_EQ(modeOf(snapshot + "/main.tvn"), 0644u);
  const std::string text = readFile(dir / "app/tavrine.lock");
  EXPECT_NE(text.find("\"dependencies\": {\n      \"acme/a\": \"1.0.0\",\n      \"acme/b\": \"1.0.0\"\n    }"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("../"), std::string::npos) << "the lock names no directory";
}

TEST(Lock, RelockWritesIdenticalBytes) {
  TempDir dir;
  writeDiamond(dir);
  ASSERT_TRUE(UpdateLock(dir / "app"));
  const std::string first = readFile(dir / "app/tavrine.lock");
  // The second run meets the snapshots of the first and has to accept them as they are.
  ASSERT_TRUE(UpdateLock(dir / "app"));
  EXPECT_EQ(readFile(dir / "app/tavrine.lock"), first);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(snapshotsDirectory(dir / "app")))
    left.push_back(e.path().filename());
  // One directory for each of a, b and c; a fourth would be a leftover from writing a snapshot.
  EXPECT_EQ(left.size(), 3u) << "no temporary directory stays behind";
}

TEST(Lock, ResolutionFailures) {
  struct Case {
    const char* name;
    void (*setup)(const TempDir&);
    std::string error;
  };
  // Each setup builds a whole project with one thing wrong. The expected text is only the start of
  // the message, because some messages go on with the scratch directory's path or the system's own
  // words.
  const Case cases[] = {
      {"version clash", [](const TempDir& d) { writeDiamond(d, "2.0.0"); },
       "package acme/c requires both 1.0.0 and 2.0.0"},
      {"cycle",
       [](const TempDir& d) {
         // The app stands outside the loop: a needs b and b needs a.
         writeManifest(d / "app", "acme/app", "0.1.0", "{" + pathDep("acme/a", "../a") + "}");
         writeManifest(d / "a", "acme/a", "1.0.0", "{" + pathDep("acme/b", "../b") + "}");
         writeManifest(d / "b", "acme/b", "1.0.0", "{" + pathDep("acme/a", "../a") + "}");
         writeFile(d / "a/main.tvn", "");
         writeFile(d / "b/main.tvn", "");
       },
       "package dependency cycle includes acme/a"},
      {"two places",
       [](const TempDir& d) {
         writeDiamond(d);
         // Replaces b's manifest so that c comes from a second directory. Nothing is ever written
         // to c2, so the conflict has to be reported from the paths, without reading a package
         // there.
         writeManifest(d / "b", "acme/b", "1.0.0", "{" + pathDep("acme/c", "../c2") + "}");
       },
       "package acme/c resolves from both path:"},
      {"other name",
       [](const TempDir& d) {
         writeManifest(d / "app", "acme/app", "0.1.0", "{" + pathDep("acme/a", "../a") + "}");
         writeManifest(d / "a", "acme/other");
         writeFile(d / "a/main.tvn", "");
       },
       "dependency acme/a contains package acme/other"},
      {"other version",
       [](const TempDir& d) {
         writeManifest(d / "app", "acme/app", "0.1.0", "{" + pathDep("acme/a", "../a") + "}");
         writeManifest(d / "a", "acme/a", "1.2.0");
         writeFile(d / "a/main.tvn", "");
       },
       "dependency acme/a requires 1.0.0 but source declares 1.2.0"},
      {"entry elsewhere",
       [](const TempDir& d) {
         writeManifest(d / "app", "acme/app", "0.1.0", "{" + pathDep("acme/a", "../a") + "}");
         writeManifest(d / "a", "acme/a", "1.0.0", "{}", "src/main.tvn");
         // The entry file exists, so the refusal is about its place and not about a missing file.
         writeFile(d / "a/src/main.tvn", "");
       },
       "dependency acme/a entry must be main.tvn in package format 1"},
      {"no main",
       [](const TempDir& d) {
         writeManifest(d / "app", "acme/app", "0.1.0", "{" + pathDep("acme/a", "../a") + "}");
         writeManifest(d / "a", "acme/a");
         writeFile(d / "a/other.tvn", "");
       },
       "dependency acme/a does not contain main.tvn"},
      {"bad dependency manifest",
       [](const TempDir& d) {
         writeManifest(d / "app", "acme/app", "0.1.0", "{" + pathDep("acme/a", "../a") + "}");
         writeManifest(d / "a", "acme/a", "1.0");
       },
       "dependency acme/a: package version \"1.0\" must be an exact semantic version"},
      {"link leaving a dependency",
       [](const TempDir& d) {
         writeManifest(d / "app", "acme/app", "0.1.0", "{" + pathDep("acme/a", "../a") + "}");
         writeManifest(d / "a", "acme/a");
         writeFile(d / "secret", "KEY");
         // The target is a real file one level above the package. Following the link would copy
         // content from outside the dependency into its snapshot.
         std::filesystem::create_symlink(d / "secret", d / "a/main.tvn");
       },
       "dependency acme/a: source main.tvn is a symbolic link leaving the root"},
      {"missing dependency directory",
       [](const TempDir& d) {
         writeManifest(d / "app", "acme/app", "0.1.0", "{" + pathDep("acme/a", "../nowhere") + "}");
       },
       "dependency acme/a: read tavrine.json: open "},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.setup(dir);
    auto lock = UpdateLock(dir / "app");
    ASSERT_FALSE(lock) << c.name;
    EXPECT_TRUE(lock.error().message.starts_with(c.error)) << c.name << ": " << lock.error().message;
    // A failed lock must leave the project as it was, with neither a lock file nor a store, even
    // when some packages had already been resolved.
    EXPECT_FALSE(std::filesystem::exists(dir / "app/tavrine.lock")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "app/.tavrine")) << c.name;
  }
}

TEST(Lock, NestedPathDependencyIsNotPartOfItsParent) {
  TempDir dir;
  writeManifest(dir / "app", "acme/app", "0.1.0", "{" + pathDep("acme/ui", "libs/ui") + "}");
  writeFile(dir / "app/main.tvn", "app");
  writeManifest(dir / "app/libs/ui", "acme/ui", "1.0.0", "{" + pathDep("acme/icons", "icons") + "}");
  writeFile(dir / "app/libs/ui/main.tvn", "ui");
  writeManifest(dir / "app/libs/ui/icons", "acme/icons");
  writeFile(dir / "app/libs/ui/icons/main.tvn", "icons");
  auto lock = UpdateLock(dir / "app");
  ASSERT_TRUE(lock) << lock.error().message;
  ASSERT_EQ(lock->Packages->size(), 2u);
  // Sorted by name, acme/icons comes first, so ui is at index 1.
  const LockedPackage& ui = lock->Packages->at(1);
  EXPECT_EQ(ui.Name, "acme/ui");
  // icons lies inside ui's directory but is a package of its own. Its main.tvn must not be listed,
  // or a change to icons would also change ui's digest.
  EXPECT_EQ(ui.Files, (std::vector<std::string>{"main.tvn"}));
}

TEST(Lock, AnEditedSnapshotIsCorrupt) {
  TempDir dir;
  writeDiamond(dir);
  auto lock = UpdateLock(dir / "app");
  ASSERT_TRUE(lock);
  // Index 2 is acme/c.
  const std::string digest = lock->Packages->at(2).Digest;
  const std::string snapshot = snapshotsDirectory(dir / "app") + "/" + digest;
  std::filesystem::permissions(snapshot + "/main.tvn", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  // The checkout of c is untouched, so locking again gives the same digest and finds this
  // directory, whose content no longer matches its name.
  writeFile(snapshot + "/main.tvn", "tampered");
  const std::string before = readFile(dir / "app/tavrine.lock");
  auto again = UpdateLock(dir / "app");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message,
            "vendored snapshot " + digest + " is corrupt; remove " + snapshot + " and relock");
  // The earlier lock file stays as it was; the error leaves the repair to the user.
  EXPECT_EQ(readFile(dir / "app/tavrine.lock"), before);
}

TEST(Lock, AnUnreadableSnapshot) {
  TempDir dir;
  writeDiamond(dir);
  auto lock = UpdateLock(dir / "app");
  ASSERT_TRUE(lock);
  const std::string digest = lock->Packages->at(0).Digest;
  const std::string snapshot = snapshotsDirectory(dir / "app") + "/" + digest;
  // A dangling link cannot be read at all, so the error speaks of reading and not of a corrupt
  // snapshot.
  std::filesystem::create_symlink("/nowhere", snapshot + "/broken.tvn");
  auto again = UpdateLock(dir / "app");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().message.starts_with("read vendored snapshot " + digest + ": ")) << again.error().message;
}

// A store, or a ".tavrine", that is a link would take the snapshots out of
// the project: refused before anything is written through it, as the
// agent server refuses it.
TEST(Lock, ALinkedSnapshotDirectoryIsRefused) {
  for (const char* linked : {".tavrine/packages", ".tavrine"}) {
    SCOPED_TRACE(linked);
    TempDir dir;
    writeDiamond(dir);
    std::filesystem::create_directories(dir / "elsewhere");
    const std::string link = dir / (std::string("app/") + linked);
    // For .tavrine/packages this makes a real .tavrine to hold the link; for .tavrine alone the
    // parent is the app directory, which already exists.
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    std::filesystem::create_directory_symlink(dir / "elsewhere", link);
    auto lock = UpdateLock(dir / "app");
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().message, "package store is not a real directory");
    // An empty target shows that the link was noticed before the first write, not after a snapshot
    // had gone through it.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
    EXPECT_FALSE(std::filesystem::exists(dir / "app/tavrine.lock"));
  }
}

TEST(Lock, AChangedCheckoutGetsANewSnapshotBesideTheOld) {
  TempDir dir;
  writeDiamond(dir);
  writeFile(dir / "c/extra.tvn", "extra");
  auto first = UpdateLock(dir / "app");
  ASSERT_TRUE(first);
  // Name and version of c stay the same; only its set of files changes, and that alone must give
  // another digest.
  std::filesystem::remove(dir / "c/extra.tvn");
  auto second = UpdateLock(dir / "app");
  ASSERT_TRUE(second);
  const std::string old = first->Packages->at(2).Digest;
  EXPECT_NE(second->Packages->at(2).Digest, old);
  // Locking adds snapshots and does not remove those the new lock no longer names.
  EXPECT_TRUE(std::filesystem::exists(snapshotsDirectory(dir / "app") + "/" + old));
}

TEST(Lock, AtomicWriteLeavesTheOldFileOnFailure) {
  TempDir dir;
  writeFile(dir / "out.json", "old");
  // The file already exists, so a success here means it was replaced, and the new one has mode
  // 0600.
  ASSERT_TRUE(writeJSONAtomic(dir / "out.json", "new\n"));
  EXPECT_EQ(readFile(dir / "out.json"), "new\n");
  EXPECT_EQ(modeOf(dir / "out.json"), 0600u);
  // A directory in the target's place makes the rename fail.
  std::filesystem::create_directories(dir / "taken/x");
  EXPECT_FALSE(writeJSONAtomic(dir / "taken", "{}\n"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // Directory iteration has no fixed order. The exact list shows that neither the successful write
  // nor the failed one left a temporary file.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"out.json", "taken"}));
}

}  // namespace
}  // namespace tavrine::packages
