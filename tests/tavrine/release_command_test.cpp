// `release create` with the compile step given, as the compiler will give it.
#include <gtest/gtest.h>

#include <filesystem>

#include "bytecode/codec.h"
#include "packages/fixture.h"
#include "release/release.h"
#include "tavrine/projects/project_commands.h"

namespace tavrine::cmd {
namespace {

using packages::testing::TempDir;

// A cli application with one embedded source; `readsSources` makes it
// call the "source.read" intrinsic.
bytecode::Module application(bool readsSources) {
  bytecode::Module m;
  // The two variants differ in this constant alone, so when one command strips the first and keeps
  // the second, the intrinsic's name is what decided it.
  m.Constants.push_back(bytecode::Constant::string(readsSources ? "source.read" : "dicts.keys"));
  bytecode::Function main;
  main.Name = "main::main";
  main.Parameters = 1;
  main.Registers = 2;
  main.Code = {bytecode::Instruction{bytecode::Opcode::INTRINSIC, 1, 0, 1, 0},
               bytecode::Instruction{bytecode::Opcode::RETURN, 0, 0, 0, 0}};
  m.Functions.push_back(main);
  m.Application = bytecode::Application{"hello", "cli", 0, 0, 0, {}, 0, {}};
  // This is the module's only source entry, so after stripping `Sources` is empty, and the tests
  // can tell the two modes apart by that.
  m.Sources["main.tvn"] = "app hello\n";
  return m;
}

// The compile function of a build with a compiler, for one fixed module.
CompileSourceArtifact compilerOf(bytecode::Module m, std::vector<std::string>* seen = nullptr) {
  // The module is captured by value, so the function may outlive `compilerOf`'s argument. `seen`
  // is only a pointer: the caller's vector must live as long as the function is called.
  return [m, seen](const std::string& path, bool strip) -> Result<CompiledArtifact> {
    if (seen) seen->push_back(path + (strip ? " strip" : ""));
    // Each call starts from the full module: clearing the sources for one strip must not carry
    // over to a later call.
    bytecode::Module copy = m;
    // The sources go before encoding, so the bytes and the module handed back describe the same
    // program.
    if (strip) copy.Sources.clear();
    auto bytes = bytecode::Encode(copy);
    if (!bytes) return std::unexpected(bytes.error());
    return CompiledArtifact{*bytes, copy};
  };
}

// `words` is taken by value because the subcommand is put in front of it; the tests pass only what
// follows `release create`.
Result<std::string> create(std::vector<std::string> words, const CompileSourceArtifact& compile) {
  words.insert(words.begin(), "create");
  return runReleaseCommand(words, compile);
}

TEST(ReleaseCreate, DefaultDirectoryBesideTheFile) {
  TempDir dir;
  std::vector<std::string> seen;
  auto out = create({dir / "app.tvn"}, compilerOf(application(false), &seen));
  ASSERT_TRUE(out) << out.error().message;
  // One entry without " strip" shows that the compile step ran exactly once and was asked to keep
  // the sources.
  EXPECT_EQ(seen, (std::vector<std::string>{dir / "app.tvn"}));
  auto v = release::Verify(dir / "app.release");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->manifest.SourceMode, "embedded");
  // Only the end of the document is compared, so fields printed before `ok` can change without
  // breaking this test.
  EXPECT_TRUE(out->ends_with("  \"ok\": true,\n  \"release\": \"" + (dir / "app.release") + "\"\n}\n")) << *out;
}

TEST(ReleaseCreate, TheLastOutputWins) {
  TempDir dir;
  ASSERT_TRUE(create({dir / "app.tvn", "-o", dir / "one", "-o", dir / "two"}, compilerOf(application(false))));
  // The earlier `-o` must leave nothing behind: "one" is not even created.
  EXPECT_FALSE(std::filesystem::exists(dir / "one"));
  EXPECT_TRUE(release::Verify(dir / "two"));
}

TEST(ReleaseCreate, StrippingSources) {
  struct Case {
    bool readsSources;
    std::vector<std::string> flags;
    const char* mode;
  };
  // `--strip-unused-source` strips only a program that does not call "source.read"; adding
  // `--strip-source` strips even one that does.
  for (const Case& c : {Case{true, {"--strip-unused-source"}, "embedded"},
                        Case{false, {"--strip-unused-source"}, "stripped"},
                        Case{true, {"--strip-unused-source", "--strip-source"}, "stripped"},
                        Case{false, {}, "embedded"}}) {
    // Every case needs a fresh directory, since all of them write `app.release` and an existing
    // destination is refused.
    TempDir dir;
    std::vector<std::string> words = {dir / "app.tvn"};
    words.insert(words.end(), c.flags.begin(), c.flags.end());
    auto out = create(words, compilerOf(application(c.readsSources)));
    ASSERT_TRUE(out) << out.error().message;
    auto v = release::Verify(dir / "app.release");
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ(v->manifest.SourceMode, c.mode) << c.readsSources << " " << c.flags.size();
    // The manifest's mode is checked against the module itself, so a label that disagrees with the
    // stored sources fails.
    EXPECT_EQ(v->module.Sources.empty(), std::string(c.mode) == "stripped");
  }
}

TEST(ReleaseCreate, CommandLineFaults) {
  TempDir dir;
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  for (const Case& c : {Case{{}, "release create requires a Tavrine entry file"},
                        Case{{dir / "app.tvn", "-o"}, "release create -o requires a directory"},
                        Case{{dir / "app.tvn", "--strip"}, "unknown release create option \"--strip\""}}) {
    // The compile step given here would succeed, so each error comes from reading the words.
    auto out = create(c.words, compilerOf(application(false)));
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, c.error);
  }
  // An empty directory is enough to count as taken; a release is never merged into what is already
  // there.
  std::filesystem::create_directories(dir / "app.release");
  auto taken = create({dir / "app.tvn"}, compilerOf(application(false)));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().message, "release destination already exists: " + (dir / "app.release"));
  // The build's own chain reports the source road's error.
  auto missing = create({dir / "x.tvn"}, defaultCompileSourceArtifact());
  ASSERT_FALSE(missing);
  // Only the path is looked for, as the rest of the wording belongs to the compile chain.
  EXPECT_NE(missing.error().message.find("x.tvn"), std::string::npos) << missing.error().message;
}

TEST(ProjectName, FromTheDirectoryName) {
  struct Case {
    const char* base;
    const char* name;
  };
  // Letters are lowered and a space becomes a hyphen, with none left at the end: "My App!" gives
  // "my-app". The leading "Ü" and the final "_" vanish, and a name with nothing left becomes
  // "app". The Kelvin sign lowers to a plain "k", and inner dots stay, even doubled.
  for (const Case& c : {Case{"My App!", "my-app"}, Case{"---", "app"}, Case{"Über.Tool_", "ber.tool"},
                        Case{"", "app"}, Case{"KELVIN\u212A", "kelvink"}, Case{"a..b", "a..b"}}) {
    EXPECT_EQ(projectName(c.base), c.name) << c.base;
  }
}

}  // namespace
}  // namespace tavrine::cmd
