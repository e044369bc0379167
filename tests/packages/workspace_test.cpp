// Loading locked projects, and the source workspace over them and over
// loose files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "packages/fixture.h"
#include "packages/lock.h"
#include "packages/source_workspace.h"
#include "packages/vendor.h"
#include "packages/workspace.h"

namespace tavrine::packages {
namespace {

using testing::TempDir;
using testing::readFile;
using testing::writeFile;
using testing::writeManifest;

// The path is relative to the directory of the manifest that contains it, here from app to its
// sibling lib.
const std::string kLibDep = R"({"acme/lib": {"version": "1.0.0", "path": "../lib"}})";

// app (main.tvn, ui/view.tvn) -> acme/lib (main.tvn, util/text.tvn), locked.
void writeLockedProject(const TempDir& dir) {
  writeManifest(dir / "app", "acme/app", "0.1.0", kLibDep);
  writeFile(dir / "app/main.tvn", "app main");
  writeFile(dir / "app/ui/view.tvn", "app view");
  writeManifest(dir / "lib", "acme/lib");
  writeFile(dir / "lib/main.tvn", "lib main");
  writeFile(dir / "lib/util/text.tvn", "lib text");
  // Locking comes last because it stores the files as they are at that moment. A failed ASSERT
  // ends only this helper: the calling test is marked as failed but carries on.
  ASSERT_TRUE(UpdateLock(dir / "app"));
}

// Writes a lock whose root part agrees with the manifest from writeLockedProject, so loading gets
// past the comparison with tavrine.json and the outcome depends on the packages passed in. Root
// dependencies are recorded as name and version, without the path.
std::string lockWith(const std::string& packages) {
  return R"({"version": 1, "root": {"name": "acme/app", "version": "0.1.0", "entry": "main.tvn",
    "dependencies": {"acme/lib": "1.0.0"}}, "packages": )" + packages + "}";
}

TEST(Workspace, LoadsOwnAndLockedSources) {
  TempDir dir;
  writeLockedProject(dir);
  writeFile(dir / "lib/main.tvn", "edited checkout");  // no effect until relocked
  auto ws = LoadWorkspace(dir / "app");
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_EQ(ws->Root, dir / "app");
  EXPECT_EQ(ws->Entry, "main.tvn");
  std::vector<std::string> paths;
  // The keys are taken in the container's own order, so the comparison below also pins that
  // Sources iterates in sorted order.
  for (const auto& [path, text] : ws->Sources) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{"main.tvn", "pkg/acme/lib/main.tvn", "pkg/acme/lib/util/text.tvn",
                                             "ui/view.tvn"}));
  EXPECT_EQ(ws->Sources.at("pkg/acme/lib/main.tvn"), "lib main");
  // Paths leads from a source key back to the file on disk: the app's own files stay in the
  // project, while locked ones live in the snapshots directory.
  EXPECT_EQ(ws->Paths.at("ui/view.tvn"), dir / "app/ui/view.tvn");
  // The added slash keeps a sibling directory whose name merely begins the same way from matching.
  EXPECT_TRUE(ws->Paths.at("pkg/acme/lib/util/text.tvn").starts_with(snapshotsDirectory(dir / "app") + "/"));
  EXPECT_EQ(readFile(ws->Paths.at("pkg/acme/lib/util/text.tvn")), "lib text");
}

// Every row locks a fresh, valid project, alters one thing and expects loading to fail. Several
// rows also pin which check comes first, since their locks would fail a later one too.
TEST(Workspace, Failures) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
    // project through their argument.
    void (*change)(const TempDir&);
    // Compared as a prefix, so the rows ending in "open " leave out the path and the system's
    // reason.
    std::string error;
  };
  const Case cases[] = {
      {"no lock", [](const TempDir& d) { std::filesystem::remove(d / "app/tavrine.lock"); },
       "read tavrine.lock: open "},
      {"strict lock", [](const TempDir& d) { writeFile(d / "app/tavrine.lock", R"({"version": 1, "extra": true})"); },
       "read tavrine.lock: json: unknown field \"extra\"; run `tavrine package lock`"},
      {"lock version", [](const TempDir& d) { writeFile(d / "app/tavrine.lock", R"({"version": 2})"); },
       "unsupported package lock version 2"},
      {"manifest version changed",
       [](const TempDir& d) { writeManifest(d / "app", "acme/app", "0.2.0", kLibDep); },
       "tavrine.lock does not match tavrine.json; run `tavrine package lock`"},
      {"entry changed",
       [](const TempDir& d) { writeManifest(d / "app", "acme/app", "0.1.0", kLibDep, "ui/view.tvn"); },
       "tavrine.lock does not match tavrine.json; run `tavrine package lock`"},
      {"dependency version changed",
       [](const TempDir& d) {
         // The manifest now asks for 1.0.1 while the lock still records 1.0.0.
         writeManifest(d / "app", "acme/app", "0.1.0", R"({"acme/lib": {"version": "1.0.1", "path": "../lib"}})");
       },
       "tavrine.lock does not match tavrine.json; run `tavrine package lock`"},
      {"entry missing", [](const TempDir& d) { std::filesystem::remove(d / "app/main.tvn"); },
       "package entry main.tvn does not exist"},
      {"reserved namespace", [](const TempDir& d) { writeFile(d / "app/pkg/x.tvn", ""); },
       "root source path pkg/x.tvn uses reserved pkg/ namespace"},
      {"edited snapshot",
       [](const TempDir& d) {
         // The snapshot's directory name is not known here, so the test walks the directory; with
         // one dependency there is one snapshot. The lock keeps the digest of the old text, which
         // no longer fits.
         for (const auto& e : std::filesystem::directory_iterator(snapshotsDirectory(d / "app")))
           writeFile(e.path().string() + "/main.tvn", "tampered");
       },
       "locked package acme/lib content digest mismatch"},
      {"unsorted files",
       [](const TempDir& d) {
         // Sixty-four letters a have the form of a digest but do not belong to this package. The
         // file list must therefore be rejected before any snapshot is opened or hashed.
         writeFile(d / "app/tavrine.lock", lockWith(R"([{"name": "acme/lib", "version": "1.0.0", "digest": ")" +
                                                    std::string(64, 'a') + R"(", "files": ["b.tvn", "a.tvn"]}])"));
       },
       "locked package acme/lib: locked file list must contain sorted unique .tvn paths"},
      {"repeated file",
       [](const TempDir& d) {
         // Sorted means strictly increasing, so two equal neighbours fail just as a wrong order
         // does.
         writeFile(d / "app/tavrine.lock", lockWith(R"([{"name": "acme/lib", "version": "1.0.0", "digest": ")" +
                                                    std::string(64, 'a') + R"(", "files": ["main.tvn", "main.tvn"]}])"));
       },
       "locked package acme/lib: locked file list must contain sorted unique .tvn paths"},
      {"unclean file",
       [](const TempDir& d) {
         // The path would clean to main.tvn, but a lock must already hold the clean form; it is
         // not corrected on reading.
         writeFile(d / "app/tavrine.lock", lockWith(R"([{"name": "acme/lib", "version": "1.0.0", "digest": ")" +
                                                    std::string(64, 'a') + R"(", "files": ["./main.tvn"]}])"));
       },
       "locked package acme/lib: locked file list must contain sorted unique .tvn paths"},
      {"missing snapshot file",
       [](const TempDir& d) {
         // Name, version and file all exist in the real snapshot, and still the file cannot be
         // opened: the digest takes part in locating a snapshot, and nothing is stored for this
         // one.
         writeFile(d / "app/tavrine.lock", lockWith(R"([{"name": "acme/lib", "version": "1.0.0", "digest": ")" +
                                                    std::string(64, 'a') + R"(", "files": ["main.tvn"]}])"));
       },
       "locked package acme/lib: open "},
      {"bad digest",
       [](const TempDir& d) {
         // Same length as in the rows above but in capitals: a digest has to be lowercase
         // hexadecimal.
         writeFile(d / "app/tavrine.lock", lockWith(R"([{"name": "acme/lib", "version": "1.0.0", "digest": ")" +
                                                    std::string(64, 'A') + R"(", "files": ["main.tvn"]}])"));
       },
       "invalid locked package acme/lib"},
      {"duplicate package",
       [](const TempDir& d) {
         std::string lock = readFile(d / "app/tavrine.lock");
         const size_t start = lock.find("    {");
         // Adding 5 moves past the four spaces and the brace, so the copied block includes its
         // closing line. The search relies on the indentation of the lock file as written.
         const size_t end = lock.find("    }", start) + 5;
         // Inserts a comma and a second copy right after the first package, which keeps the JSON
         // valid and leaves the duplicate as the one thing to object to.
         lock.insert(end, ",\n" + lock.substr(start, end - start));
         writeFile(d / "app/tavrine.lock", lock);
       },
       "duplicate package acme/lib in lock"},
      {"root dependency missing", [](const TempDir& d) { writeFile(d / "app/tavrine.lock", lockWith("null")); },
       "root dependency acme/lib@1.0.0 is missing from lock"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeLockedProject(dir);
    c.change(dir);
    auto ws = LoadWorkspace(dir / "app");
    ASSERT_FALSE(ws) << c.name;
    EXPECT_TRUE(ws.error().message.starts_with(c.error)) << c.name << ": " << ws.error().message;
  }
}

// Builds a chain from app through acme/lib to acme/base, so the missing package is one that the
// root does not name itself. The message then names the package that needs it, unlike the one for
// a root dependency.
TEST(Workspace, PackageDependencyMissingFromLock) {
  TempDir dir;
  writeManifest(dir / "app", "acme/app", "0.1.0", kLibDep);
  writeFile(dir / "app/main.tvn", "");
  writeManifest(dir / "lib", "acme/lib", "1.0.0", R"({"acme/base": {"version": "1.0.0", "path": "../base"}})");
  writeFile(dir / "lib/main.tvn", "");
  writeManifest(dir / "base", "acme/base");
  writeFile(dir / "base/main.tvn", "");
  ASSERT_TRUE(UpdateLock(dir / "app"));
  // Drop acme/base from the lock by hand.
  std::string lock = readFile(dir / "app/tavrine.lock");
  const size_t base = lock.find("    {\n      \"name\": \"acme/base\"");
  // acme/base sorts before acme/lib, so erasing from one start to the next removes the block with
  // its comma and leaves valid JSON.
  const size_t next = lock.find("    {\n      \"name\": \"acme/lib\"");
  ASSERT_NE(base, std::string::npos);
  lock.erase(base, next - base);
  writeFile(dir / "app/tavrine.lock", lock);
  auto ws = LoadWorkspace(dir / "app");
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().message, "package acme/lib dependency acme/base@1.0.0 is missing from lock");
}

// Loading follows the file list in the lock and does not scan the snapshot. The added file
// therefore neither appears among the sources nor disturbs the digest.
TEST(Workspace, ExtraSnapshotFilesAreNeverRead) {
  TempDir dir;
  writeLockedProject(dir);
  for (const auto& e : std::filesystem::directory_iterator(snapshotsDirectory(dir / "app")))
    writeFile(e.path().string() + "/stray.tvn", "not listed");
  auto ws = LoadWorkspace(dir / "app");
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_FALSE(ws->Sources.contains("pkg/acme/lib/stray.tvn"));
}

TEST(Workspace, ASnapshotLinkIsRefused) {
  TempDir dir;
  writeLockedProject(dir);
  for (const auto& e : std::filesystem::directory_iterator(snapshotsDirectory(dir / "app"))) {
    const std::string file = e.path().string() + "/main.tvn";
    std::filesystem::remove(file);
    // Reading /dev/zero never reaches an end, so following the link would be no harmless slip. The
    // expected message begins with "open ", meaning the refusal comes before any content is read.
    ASSERT_EQ(::symlink("/dev/zero", file.c_str()), 0);
  }
  auto ws = LoadWorkspace(dir / "app");
  ASSERT_FALSE(ws);
  EXPECT_TRUE(ws.error().message.starts_with("locked package acme/lib: open ")) << ws.error().message;
}

TEST(SourceWorkspace, AProjectLoadsWhateverFileWasNamed) {
  TempDir dir;
  writeLockedProject(dir);
  // The file named serves to find the project; the entry still comes from the manifest, so it is
  // main.tvn and not ui/view.tvn.
  auto ws = LoadSourceWorkspace(dir / "app/ui/view.tvn");
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_EQ(ws->Root, dir / "app");
  EXPECT_EQ(ws->Entry, "main.tvn");
  EXPECT_TRUE(ws->Sources.contains("pkg/acme/lib/main.tvn"));
  // A project that does not verify never falls back to loose files.
  std::filesystem::remove(dir / "app/tavrine.lock");
  // main.tvn still exists and could be read as a loose file, which is why the failure shows that
  // the manifest decides.
  EXPECT_FALSE(LoadSourceWorkspace(dir / "app/main.tvn"));
}

// Without a manifest, hidden and vendor directories are collected too, unlike in a package, where
// vendor is skipped. The ending must still be exactly .tvn.
TEST(SourceWorkspace, LooseFiles) {
  TempDir dir;
  for (const char* f : {"prog/main.tvn", "prog/sub/mod.tvn", "prog/.hidden/notes.tvn", "prog/x.TVN",
                        "prog/x.tvn.bak", "prog/vendor/v.tvn"})
    writeFile(dir / f, f);
  // Given a directory, the entry is main.tvn and all sources below it are loaded.
  auto asDir = LoadSourceWorkspace(dir / "prog");
  ASSERT_TRUE(asDir) << asDir.error().message;
  EXPECT_EQ(asDir->Entry, "main.tvn");
  std::vector<std::string> paths;
  for (const auto& [path, text] : asDir->Sources) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{".hidden/notes.tvn", "main.tvn", "sub/mod.tvn", "vendor/v.tvn"}));
  auto asFile = LoadSourceWorkspace(dir / "prog/sub/mod.tvn");
  ASSERT_TRUE(asFile);
  // Given a file, its own directory becomes the root and its name the entry, so prog/main.tvn lies
  // outside this workspace.
  EXPECT_EQ(asFile->Root, dir / "prog/sub");
  EXPECT_EQ(asFile->Entry, "mod.tvn");
  EXPECT_FALSE(LoadSourceWorkspace(dir / "missing"));

  writeFile(dir / "secret.txt", "KEY");
  // The target sits beside prog and so outside the root. Loose files obey the same link rule as
  // packages, and the whole load fails with the same message.
  ASSERT_EQ(::symlink((dir / "secret.txt").c_str(), (dir / "prog/leak.tvn").c_str()), 0);
  auto leaking = LoadSourceWorkspace(dir / "prog");
  ASSERT_FALSE(leaking);
  EXPECT_EQ(leaking.error().message, "source leak.tvn is a symbolic link leaving the root");
}

}  // namespace
}  // namespace tavrine::packages
