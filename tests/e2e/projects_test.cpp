// The package, new, release and ai commands, run as a user would.
#include <gtest/gtest.h>

#include <filesystem>

#include "bytecode/codec.h"
#include "e2e/run_command.h"
#include "packages/fixture.h"
#include "release/release.h"

namespace tavrine::testing {
namespace {

using packages::testing::TempDir;
using packages::testing::modeOf;
using packages::testing::readFile;
using packages::testing::writeFile;

// Expected contents of the starter files, compared byte for byte with what new writes. The first
// NewCommand test also pins their lengths, so a changed template needs both the text here and the
// number there changed.
const std::string kProjectMain =
    "# Your first Tavrine program.\ndef greeting [name]\n  \"Hello, {name}!\"\n\ndef view []\n  main\n"
    "    h1 (greeting \"Tavrine\")\n    p \"Edit main.tvn, then run it again.\"\n\napp Starter\n";
const std::string kReadme =
    "# Tavrine project\n\nCheck the program:\n\n    tavrine check main.tvn\n\nRun it:\n\n    tavrine run main.tvn\n\n"
    "Start the language server with `tavrine lsp` from an editor that supports LSP.\n\n"
    "Connect an LLM to this project with `tavrine mcp .`.\n";

// Checks a refusal given as plain text: status 1, nothing on standard output and exactly this one
// line on standard error. Failures of the release command are JSON and are checked in their own
// loop.
void expectError(const CommandResult& r, const std::string& line) {
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, line + "\n");
}

TEST(NewCommand, WritesTheStarterProject) {
  TempDir dir;
  const auto r = runTavrine({"new", "My App!"}, "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string project = dir / "My App!";
  EXPECT_EQ(r.out, "{\n  \"entry\": \"" + project + "/main.tvn\",\n  \"ok\": true,\n  \"project\": \"" + project + "\"\n}\n");
  EXPECT_EQ(kProjectMain.size(), 172u);
  EXPECT_EQ(kReadme.size(), 235u);
  EXPECT_EQ(readFile(project + "/main.tvn"), kProjectMain);
  EXPECT_EQ(readFile(project + "/README.md"), kReadme);
  // The package name is derived from the directory name: My App! is lowercased, its space becomes
  // a hyphen and the closing mark leaves nothing behind, giving local/my-app. The directory itself
  // keeps its spelling.
  EXPECT_EQ(readFile(project + "/tavrine.json"),
            "{\n  \"dependencies\": {},\n  \"entry\": \"main.tvn\",\n  \"name\": \"local/my-app\",\n  \"version\": \"0.1.0\"\n}\n");
  EXPECT_TRUE(readFile(project + "/tavrine.lock").starts_with("{\n  \"version\": 1,\n"));
  EXPECT_EQ(modeOf(project), 0755u);
  EXPECT_EQ(modeOf(project + "/main.tvn"), 0644u);
  EXPECT_EQ(modeOf(project + "/README.md"), 0644u);
  EXPECT_EQ(modeOf(project + "/tavrine.json"), 0644u);
  // Unlike the other files, the lock file is readable and writable by its owner alone.
  EXPECT_EQ(modeOf(project + "/tavrine.lock"), 0600u);
}

TEST(NewCommand, ProjectNames) {
  struct Case {
    const char* directory;
    const char* name;
  };
  // A name with nothing usable left falls back to app. In the second case the non-ASCII letter and
  // the trailing underscore disappear while the dot stays. In the third only the last path
  // component counts, its two spaces shrink to one hyphen, and the missing parent directory is
  // created on the way.
  for (const Case& c : {Case{"---", "local/app"}, Case{"Über.Tool_", "local/ber.tool"}, Case{"a b/C  D", "local/c-d"}}) {
    TempDir dir;
    const auto r = runTavrine({"new", c.directory}, "", dir.path());
    ASSERT_EQ(r.status, 0) << c.directory << ": " << r.err;
    EXPECT_NE(readFile(dir / c.directory + "/tavrine.json").find(std::string("\"name\": \"") + c.name + "\""),
              std::string::npos)
        << c.directory;
  }
}

TEST(NewCommand, Refusals) {
  TempDir dir;
  std::filesystem::create_directories(dir / "taken");
  expectError(runTavrine({"new", "taken"}, "", dir.path()), "project path already exists: " + (dir / "taken"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "taken"));
  expectError(runTavrine({"new", "  "}, "", dir.path()), "new project directory cannot be empty");
  // A regular file stands where a parent directory is needed. Only the status and the absence of a
  // result are checked, not the wording; exists returns false for a path below a file instead of
  // throwing.
  writeFile(dir / "file", "");
  const auto under = runTavrine({"new", "file/sub"}, "", dir.path());
  EXPECT_EQ(under.status, 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "file/sub"));
}

TEST(PackageCommand, LockPackVerify) {
  TempDir dir;
  // The steps build on one another: new makes the project, the first pack writes proj.tvnp, and
  // both the second pack and verify need that archive in place.
  ASSERT_EQ(runTavrine({"new", "proj"}, "", dir.path()).status, 0);
  const std::string project = dir / "proj";
  // Without a root argument the command takes its working directory. A new project has no
  // dependencies, hence 0 packages.
  const auto lock = runTavrine({"package", "lock"}, "", project);
  ASSERT_EQ(lock.status, 0) << lock.err;
  EXPECT_EQ(lock.out, "{\n  \"lock\": \"" + project + "/tavrine.lock\",\n  \"ok\": true,\n  \"packages\": 0\n}\n");

  const auto pack = runTavrine({"package", "pack"}, "", project);
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_TRUE(pack.out.starts_with("{\n  \"archive\": \"" + project + "/proj.tvnp\",\n  \"ok\": true,\n  \"package\": {\n"
                                   "    \"protocol\": \"tavrine.package/1\",\n    \"name\": \"local/proj\",\n"))
      << pack.out;
  expectError(runTavrine({"package", "pack"}, "", project), "package archive already exists: " + project + "/proj.tvnp");

  const auto verify = runTavrine({"package", "verify", "proj.tvnp"}, "", project);
  ASSERT_EQ(verify.status, 0) << verify.err;
  // verify prints the same report as pack, including the full archive path, although it was given
  // a relative one.
  EXPECT_EQ(verify.out, pack.out);
  // When -o is repeated the last one wins. Its relative path is resolved against the working
  // directory, not against the root proj named at the end.
  const auto other = runTavrine({"package", "pack", "-o", "a.tvnp", "-o", "b.tvnp", "proj"}, "", dir.path());
  ASSERT_EQ(other.status, 0) << other.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "b.tvnp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "a.tvnp"));
}

TEST(PackageCommand, CommandLineFaults) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // The directory is empty, so neither x nor y exists; that the message is about y shows the
  // argument count is checked before the root is looked at.
  for (const Case& c : {
           Case{{"package", "lock", "a", "b"}, "usage: tavrine package lock [ROOT]"},
           Case{{"package", "pack", "-o"}, "package pack -o requires an archive path"},
           Case{{"package", "pack", "x", "y"}, "unexpected package pack argument \"y\""},
           Case{{"package", "verify"}, "package verify requires exactly one archive"},
           Case{{"package", "verify", "a", "b"}, "package verify requires exactly one archive"},
           Case{{"package", "publish"}, "unknown package command \"publish\""},
       }) {
    expectError(runTavrine(c.args, "", dir.path()), c.line);
  }
}

// Encodes a minimal module: one function with one parameter, one register and a single RETURN. It
// is only packed and verified here, not executed; hello and cli are the values that come back as
// application and surface in the manifest.
std::string releaseArtifact() {
  bytecode::Module m;
  bytecode::Function main;
  main.Name = "main::main";
  main.Parameters = 1;
  main.Registers = 1;
  main.Code = {bytecode::Instruction{bytecode::Opcode::RETURN, 0, 0, 0, 0}};
  m.Functions.push_back(main);
  m.Application = bytecode::Application{"hello", "cli", 0, 0, 0, {}, 0, {}};
  return *bytecode::Encode(m);
}

TEST(ReleaseCommand, VerifyPrintsTheManifest) {
  TempDir dir;
  // The release is made through the library rather than the command, so this test exercises only
  // the verify command.
  auto made = release::Create(dir / "app.release", releaseArtifact());
  ASSERT_TRUE(made) << made.error().message;
  const auto r = runTavrine({"release", "verify", "app.release"}, "", dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Just the beginning and end of the output are compared; the manifest fields between them are
  // left open.
  EXPECT_TRUE(r.out.starts_with("{\n  \"manifest\": {\n    \"protocol\": \"tavrine.release/1\",\n"
                                "    \"application\": \"hello\",\n    \"surface\": \"cli\",\n    \"capabilities\": [],\n"))
      << r.out;
  EXPECT_TRUE(r.out.ends_with("  },\n  \"ok\": true,\n  \"release\": \"" + (dir / "app.release") + "\"\n}\n")) << r.out;
}

TEST(ReleaseCommand, FailuresAreCompactJSON) {
  TempDir dir;
  writeFile(dir / "plain", "");
  writeFile(dir / "app.tvn", "app x\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The error texts are pasted into a JSON string below, so quotes inside them are written already
  // escaped. The last case is a compile error: app x names no view function, and the diagnostic
  // passes through with its source position.
  for (const Case& c : {
           Case{{"release", "verify", "a", "b"}, "release verify requires exactly one directory"},
           Case{{"release", "verify", "plain"}, "release path is not a directory: " + (dir / "plain")},
           Case{{"release", "publish"}, "unknown release command \\\"publish\\\""},
           Case{{"release", "create"}, "release create requires a Tavrine entry file"},
           Case{{"release", "create", "app.tvn", "--fast"}, "unknown release create option \\\"--fast\\\""},
           Case{{"release", "create", "app.tvn"}, "app.tvn:1:1: unknown view function app.tvn::view"},
       }) {
    const auto r = runTavrine(c.args, "", dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "{\"error\":\"" + c.error + "\",\"ok\":false}\n");
  }
}

// A source program becomes a release that verifies and runs; the strip
// flags decide whether its sources travel with it.
TEST(ReleaseCommand, CreatesFromSource) {
  TempDir dir;
  // The program answers with status 4, so seeing 4 from exec shows that the program's own status
  // comes through, which neither 0 nor the 1 of a failed command could show.
  writeFile(dir / "tool.tvn",
            "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]]\n"
            "  cli.response (join args \",\") \"\" 4\n");
  // With no -o the release takes the source's name with its extension replaced: tool.tvn becomes
  // tool.release.
  const auto made = runTavrine({"release", "create", "tool.tvn"}, "", dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_NE(made.out.find("\"release\": \"" + (dir / "tool.release") + "\""), std::string::npos) << made.out;
  ASSERT_TRUE(release::Verify(dir / "tool.release"));
  const auto ran = runTavrine({"exec", "tool.release", "--", "a", "b"}, "", dir.path());
  EXPECT_EQ(ran.status, 4) << ran.err;
  EXPECT_EQ(ran.out, "a,b");

  struct Case {
    std::string flag;
    bool keepsSources;
  };
  for (const Case& c : {Case{"", true}, Case{"--strip-source", false}, Case{"--strip-unused-source", false}}) {
    // The flag is part of the output name, giving out, out--strip-source and
    // out--strip-unused-source, so the three releases do not collide in the shared directory.
    std::vector<std::string> args{"release", "create", "tool.tvn", "-o", "out" + c.flag};
    // The empty flag stands for no option and must not be passed on as an empty argument.
    if (!c.flag.empty()) args.push_back(c.flag);
    const auto r = runTavrine(args, "", dir.path());
    ASSERT_EQ(r.status, 0) << c.flag << ": " << r.err;
    auto module = bytecode::Decode(readFile(dir / ("out" + c.flag + "/application.tvnc")));
    ASSERT_TRUE(module) << c.flag;
    EXPECT_EQ(module->Sources.count("tool.tvn") == 1, c.keepsSources) << c.flag;
  }
}

// Gives each test a fresh home directory with a models file in it and runs the command from a
// project directory below, with HOME pointing there, so the real home of whoever runs the tests is
// not consulted.
class AICommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base URL ends in a slash, which the expected outputs no longer have. The key contains a
    // marker word that the import test searches for in the written configuration.
    writeFile(home_ / ".pi/agent/models.json", R"({"providers": {"local": {"baseUrl": "http://127.0.0.1:8080/v1/",
      "api": "openai-completions", "apiKey": "sk-SECRET-<&>", "models": [{"id": "qwen", "name": "Qwen"}]}}})");
    std::filesystem::create_directories(home_ / "project");
  }
  CommandResult ai(std::vector<std::string> args) {
    args.insert(args.begin(), "ai");
    return runTavrine(args, "", home_ / "project", {"HOME=" + home_.path()});
  }
  TempDir home_;
};

TEST_F(AICommand, ListsWithoutCredentialValues) {
  // Without --select the command only lists candidates, and --name and --approve have no effect.
  // The models file gives no reasoning, contextWindow or maxTokens, so the values expected for
  // them are defaults. Comparing the whole output also proves that the key is not printed, only
  // that one exists.
  const auto r = ai({"import-pi", "--name", "ignored", "--approve"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"candidates\": [\n    {\n      \"provider\": \"local\",\n      \"model\": \"qwen\",\n"
            "      \"name\": \"Qwen\",\n      \"api\": \"openai-completions\",\n      \"endpoint\": \"http://127.0.0.1:8080/v1\",\n"
            "      \"reasoning\": false,\n      \"contextWindow\": 128000,\n      \"maxTokens\": 16384,\n"
            "      \"hasCredential\": true\n    }\n  ],\n"
            "  \"notice\": \"No credential values were read into this response.\",\n  \"ok\": true,\n  \"source\": \"" +
                home_.path() + "/.pi/agent/models.json\"\n}\n");
}

TEST_F(AICommand, Imports) {
  // The options mix the accepted spellings: one dash or two, a value after an equals sign or as
  // the next argument, and a boolean with an explicit value.
  const auto r = ai({"import-pi", "-select=local/qwen", "--name", "coder", "--approve=true", "--root", "."});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string config = home_ / "project/.tavrine/ai.json";
  EXPECT_EQ(r.out, "{\n  \"default\": \"coder\",\n  \"endpoint\": \"http://127.0.0.1:8080/v1\",\n  \"model\": \"qwen\",\n"
                   "  \"name\": \"coder\",\n  \"ok\": true,\n  \"path\": \"" + config + "\",\n  \"provider\": \"local\",\n"
                   "  \"scope\": {\n    \"network\": [\n      \"http://127.0.0.1:8080/v1\"\n    ],\n"
                   "    \"source\": \"exact request snapshots supplied by an explicit llm task\",\n    \"tools\": []\n  },\n"
                   "  \"transport\": \"pi-ai@1.2.0\"\n}\n");
  EXPECT_EQ(modeOf(home_ / "project/.tavrine"), 0700u);
  EXPECT_EQ(modeOf(config), 0600u);
  // The key must not be copied into the project; the configuration records pi-models as the source
  // instead.
  EXPECT_EQ(readFile(config).find("SECRET"), std::string::npos);
  EXPECT_NE(readFile(config).find("\"source\": \"pi-models\""), std::string::npos);

  // A second import adds to the same configuration, and the default stays with the first name,
  // coder, not the newly imported other.
  const auto second = ai({"import-pi", "--select", "local/qwen", "--name", "other", "--approve"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(second.out.starts_with("{\n  \"default\": \"coder\",\n")) << second.out;
}

TEST_F(AICommand, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::string usage =
      "usage: tavrine ai import-pi [--models PATH] [--auth PATH] [--select PROVIDER/MODEL --name NAME --approve] "
      "[--root ROOT] [--replace]";
  // A boolean flag does not consume the next argument, so extra after --approve is still
  // positional. With --select given, a missing name is reported before a missing approval. Flag
  // errors show one dash even when two were typed.
  for (const Case& c : {
           Case{{"list"}, usage},
           Case{{"import-pi", "extra"}, "unexpected positional arguments"},
           Case{{"import-pi", "--approve", "extra"}, "unexpected positional arguments"},
           Case{{"import-pi", "--select", "local/qwen"}, "--name is required when --select is used"},
           Case{{"import-pi", "--select", "local/qwen", "--name", "x"},
                "import requires --approve after reviewing that source snapshots will be sent to the selected endpoint"},
           Case{{"import-pi", "--frob"}, "flag provided but not defined: -frob"},
           Case{{"import-pi", "--models"}, "flag needs an argument: -models"},
           Case{{"import-pi", "--approve=maybe"}, "invalid boolean value \"maybe\" for -approve: parse error"},
           Case{{"import-pi", "-h"}, "flag: help requested"},
           Case{{"import-pi", "--models", "none.json"}, "read Pi models: open none.json: No such file or directory"},
       }) {
    expectError(ai(c.args), c.line);
  }
  // None of the refused calls may leave a configuration directory behind, including those that had
  // already selected a model.
  EXPECT_FALSE(std::filesystem::exists(home_ / "project/.tavrine"));
  // An empty HOME is treated like an unset one.
  const auto noHome = runTavrine({"ai", "import-pi"}, "", home_.path(), {"HOME="});
  EXPECT_EQ(noHome.status, 1);
  EXPECT_EQ(noHome.err, "$HOME is not defined\n");
}

}  // namespace
}  // namespace tavrine::testing
