// Reading manifests, finding the project root and collecting sources.
#include <gtest/gtest.h>
#include <unistd.h>

#include "packages/manifest.h"
#include "packages/root.h"
#include "packages/source_files.h"
#include "packages/fixture.h"

namespace tavrine::packages {
namespace {

using testing::TempDir;
using testing::writeFile;

// Writes one manifest per row into its own directory and reads it back. The rejected rows depart
// from a valid manifest in one respect, so the message can be traced to that departure.
TEST(Manifest, EveryValidationMessage) {
  struct Case {
    std::string text;
    std::string error;  // empty: accepted
  };
  // Holds the required members without the outer braces, so a row can add members before the
  // closing brace or text after it. For example, "{" + good + "} ]" is a complete object followed
  // by a stray bracket, which must be refused, while trailing blanks and newlines are accepted.
  const std::string good = R"("name": "acme/app", "version": "1.0.0", "entry": "main.tvn")";
  // Null dependencies and a capitalised "Dependencies" key are both accepted, but an unknown key
  // is an error, so a misspelt member cannot pass unnoticed.
  for (const Case& c : {
           Case{"{" + good + "}", ""},
           Case{"{" + good + "}\n \t\n", ""},
           Case{"{" + good + R"(, "dependencies": null})", ""},
           Case{"{" + good + R"(, "Dependencies": {}})", ""},
           Case{"{" + good + R"(, "extra": 1})", "read tavrine.json: json: unknown field \"extra\""},
           Case{"{" + good + "} {}", "read tavrine.json: JSON contains trailing data"},
           Case{"{" + good + "} ]", "read tavrine.json: JSON contains trailing data"},
           Case{"{" + good, "read tavrine.json: "},
           Case{R"({"name": "acme", "version": "1.0.0", "entry": "main.tvn"})",
                "package name \"acme\" must contain at least two lowercase path segments"},
           Case{R"({"name": "acme/app", "version": "1.0", "entry": "main.tvn"})",
                "package version \"1.0\" must be an exact semantic version"},
           Case{R"({"name": "acme/app", "version": "1.0.0", "entry": "../main.tvn"})",
                "package entry \"../main.tvn\" must be a relative .tvn path"},
           Case{R"({"name": "acme/app", "version": "1.0.0", "entry": "main.TVN"})",
                "package entry \"main.TVN\" must be a relative .tvn path"},
           Case{"{" + good + R"(, "dependencies": {"Bad": {"version": "1.0.0", "path": "x"}}})",
                "invalid dependency name \"Bad\""},
           Case{"{" + good + R"(, "dependencies": {"acme/lib": {"version": "^1.0.0", "path": "x"}}})",
                "dependency acme/lib version must be exact"},
           Case{"{" + good + R"(, "dependencies": {"acme/lib": {"version": "1.0.0"}}})",
                "dependency acme/lib must declare exactly one of path or registry"},
           Case{"{" + good +
                    R"(, "dependencies": {"acme/lib": {"version": "1.0.0", "path": "x", "registry": "https://r.example"}}})",
                "dependency acme/lib must declare exactly one of path or registry"},
           Case{"{" + good + R"(, "dependencies": {"acme/lib": {"version": "1.0.0", "registry": "http://r.example"}}})",
                "dependency acme/lib registry must use HTTPS (HTTP is allowed only for loopback development)"},
           Case{"{" + good + R"(, "dependencies": {"acme/lib": {"version": "1.0.0", "registry": "https://r.example/?a"}}})",
                "dependency acme/lib registry must be an absolute URL without credentials, query, or fragment"},
           Case{"{" + good + R"(, "dependencies": {"acme/lib": {"version": "1.0.0", "path": "/abs"}}})",
                "dependency acme/lib path must be relative"},
       }) {
    TempDir dir;
    writeFile(dir / "tavrine.json", c.text);
    auto m = readManifest(dir.path());
    if (c.error.empty()) {
      // The streamed text is evaluated only when the expectation fails, so m.error() is not
      // touched on a successful result.
      EXPECT_TRUE(m) << c.text << ": " << m.error().message;
    } else {
      // ASSERT leaves the test here if the manifest was accepted, because the next line needs an
      // error to look at. The remaining rows are then not run.
      ASSERT_FALSE(m) << c.text;
      // Compared as a prefix: the row with the unclosed object fixes just "read tavrine.json: "
      // and leaves the parser's own wording open.
      EXPECT_TRUE(m.error().message.starts_with(c.error)) << c.text << "\n" << m.error().message;
    }
  }
}

// A missing file gets the same "read tavrine.json: " start as a malformed one. The prefix stops
// after "open ", before the path and the system's reason, which depend on the machine.
TEST(Manifest, MissingFileNamesTheManifest) {
  TempDir dir;
  auto m = readManifest(dir.path());
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().message.starts_with("read tavrine.json: open ")) << m.error().message;
}

TEST(Manifest, EntryAndRegistryAreStoredNormalised) {
  TempDir dir;
  writeFile(dir / "tavrine.json", R"({"NAME": "acme/app", "version": "1.0.0", "entry": ".\\src\\..\\main.tvn",
    "dependencies": {"acme/lib": {"version": "1.0.0", "registry": "HTTPS://R.Example/x/"}}})");
  auto m = readManifest(dir.path());
  ASSERT_TRUE(m) << m.error().message;
  // The key was written "NAME", so member names match whatever their case.
  EXPECT_EQ(m->Name, "acme/app");
  EXPECT_EQ(m->Entry, "main.tvn");
  // The scheme and host are lowercased and the trailing slash is dropped, so differently spelt
  // addresses of one registry compare equal once stored.
  EXPECT_EQ(m->Dependencies.at("acme/lib").Registry, "https://r.example/x");
}

TEST(FindRoot, NearestManifestAbove) {
  TempDir dir;
  // An empty object is enough: the search goes by the presence of tavrine.json, not by what it
  // declares.
  writeFile(dir / "proj/tavrine.json", "{}");
  writeFile(dir / "proj/a/b/file.tvn", "");
  EXPECT_EQ(FindRoot(dir / "proj/a/b/file.tvn"), dir / "proj");
  EXPECT_EQ(FindRoot(dir / "proj/a/b"), dir / "proj");
  // The starting path need not exist; its existing parents are still searched.
  EXPECT_EQ(FindRoot(dir / "proj/missing/x.tvn"), dir / "proj");
  // This also relies on there being no tavrine.json in the directories above the temporary one.
  EXPECT_EQ(FindRoot(dir.path()), std::nullopt);
}

TEST(SourceFiles, SkippedDirectoriesAndNestedDependencies) {
  TempDir dir;
  // Each file holds its own relative path as text, so a lookup can show that a key and its
  // contents belong together. The vendor directory is skipped below deep/ as well as at the top,
  // and the .tvn ending is case-sensitive.
  for (const char* f : {"main.tvn", "ui/view.tvn", "vendor/v.tvn", ".git/g.tvn", "node_modules/n.tvn",
                        ".tavrine/packages/x/main.tvn", ".tavrine-git/t.tvn", "libs/dep/main.tvn",
                        "libs/other.tvn", "notes.txt", "x.TVN", "x.tvn.bak", "deep/vendor/z.tvn"})
    writeFile(dir / f, f);
  // libs/dep lies inside the root and belongs to another package, so its main.tvn is left out
  // while libs/other.tvn beside it stays. The second path points outside the root and excludes
  // nothing.
  DependencyMap deps = {{"acme/dep", Dependency{"1.0.0", "libs/dep", ""}},
                        {"acme/far", Dependency{"1.0.0", "../elsewhere", ""}}};
  auto got = readSourceFiles(dir.path(), deps);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(sortedFileNames(*got), (std::vector<std::string>{"libs/other.tvn", "main.tvn", "ui/view.tvn"}));
  EXPECT_EQ(got->at("ui/view.tvn"), "ui/view.tvn");

  // The package directory itself may have any name.
  auto vendorRoot = readSourceFiles(dir / "vendor", {});
  ASSERT_TRUE(vendorRoot);
  // Keys are relative to the directory passed in, hence v.tvn and not vendor/v.tvn.
  EXPECT_EQ(sortedFileNames(*vendorRoot), (std::vector<std::string>{"v.tvn"}));
}

TEST(SourceFiles, LinksAreFollowedOnlyInsideTheRoot) {
  TempDir dir;
  writeFile(dir / "secret/id_rsa", "PRIVATE KEY");
  writeFile(dir / "pkg/real.tvn", "inside");
  writeFile(dir / "pkg/sub/other.tvn", "other");
  // The target is relative to the link's own directory, so it resolves to pkg/real.tvn. The link
  // becomes a source under its own name with the target's text.
  ASSERT_EQ(::symlink("real.tvn", (dir / "pkg/alias.tvn").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir / "pkg/linkdir").c_str()), 0);  // never entered
  auto inside = readSourceFiles(dir / "pkg", {});
  ASSERT_TRUE(inside) << inside.error().message;
  // other.tvn appears once, under sub; following linkdir would have added linkdir/other.tvn.
  EXPECT_EQ(sortedFileNames(*inside), (std::vector<std::string>{"alias.tvn", "real.tvn", "sub/other.tvn"}));
  EXPECT_EQ(inside->at("alias.tvn"), "inside");

  // Added after the first collection, which had to succeed. One link that leaves the root fails
  // the whole collection instead of being skipped.
  ASSERT_EQ(::symlink((dir / "secret/id_rsa").c_str(), (dir / "pkg/sub/main.tvn").c_str()), 0);
  auto leaving = readSourceFiles(dir / "pkg", {});
  ASSERT_FALSE(leaving);
  EXPECT_EQ(leaving.error().message, "source sub/main.tvn is a symbolic link leaving the root");
  EXPECT_EQ(leaving.error().message.find("PRIVATE"), std::string::npos);
}

TEST(SourceFiles, RefusesWhatIsNotARegularFile) {
  TempDir dir;
  // The .tvn ending makes the pipe a candidate source. Nothing opens its write end, so even a
  // plain blocking open for reading would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe.tvn").c_str(), 0644), 0);
  auto got = readSourceFiles(dir.path(), {});
  ASSERT_FALSE(got);  // a FIFO would block the read forever
  EXPECT_NE(got.error().message.find("is not a regular file"), std::string::npos) << got.error().message;
}

TEST(SourceFiles, AnInvalidCollectedPathIsNamed) {
  TempDir dir;
  // On POSIX a backslash is an ordinary character, so this is one file in the root. As a source
  // path it reads a/../../b.tvn, which climbs out of the root, and the error quotes the name as
  // found on disk.
  writeFile(dir / "a\\..\\..\\b.tvn", "");
  auto got = readSourceFiles(dir.path(), {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "invalid source path a\\..\\..\\b.tvn");
}

}  // namespace
}  // namespace tavrine::packages
