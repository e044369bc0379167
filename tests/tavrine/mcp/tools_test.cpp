// The tools that read the project: project, format, test, run, and the
// tools waiting for the language service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "support/sha256.h"
#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/harness.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/tools/tools.h"
#include "value/strings.h"

namespace tavrine::mcp {
namespace {

using testing::parsed;
using testing::ScratchProject;
using testing::textAt;

// Runs the tools end to end against a scratch project: listing, formatting, testing, running,
// checking, symbols and renames. Each call builds its own server through callToolContext and
// closes the server's files, so state passes from one call to the next only through the project's
// files. A test usually writes sources, calls a tool, and then changes a file or the configuration
// to see the next outcome. A bad request comes back as an error message, whereas faulty source
// code mostly comes back as a result whose "ok" is false.
class Tools : public ::testing::Test {
 protected:
  ToolOutcome call(const std::string& name, const std::string& arguments = "{}", Config config = {}) {
    // A root of "." is taken to mean that no configuration was given, and the whole configuration
    // is replaced. Tests that set an option therefore start from project.config(); an option set
    // on a default Config would be lost here.
    if (config.root == ".") config = project.config();
    Server server(config, std::tmpfile(), std::tmpfile());
    Json args = parsed(arguments);
    ToolOutcome out = callToolContext(server, Cancellation(), name, &args);
    std::fclose(server.out);
    std::fclose(server.log);
    return out;
  }
  std::string failure(const std::string& name, const std::string& arguments = "{}", Config config = {}) {
    auto out = call(name, arguments, std::move(config));
    // Success gives "<succeeded>", so one helper serves both for expecting a certain refusal and
    // for expecting none.
    return out ? std::string("<succeeded>") : out.error().message;
  }
  ScratchProject project;
};

// The revision by its definition, computed by an outside program.
std::string independentRevision(const std::vector<std::pair<std::string, std::string>>& files) {
  // Each file adds its path, a zero byte, the hex digest of its text and another zero byte. Files
  // are taken in the order given, so the caller has to pass them in the project's own order.
  std::string input;
  for (const auto& [path, text] : files) {
    // The zero byte is built with a count because appending the literal "\0" would add nothing: it
    // reads as an empty C string.
    input += path + std::string(1, '\0') + sha256::hex(text) + std::string(1, '\0');
  }
  // mkstemp overwrites the six X characters in place, so the path must be a writable string of its
  // own.
  std::string file = (std::filesystem::temp_directory_path() / "tavrine-revision-XXXXXX").string();
  int fd = ::mkstemp(file.data());
  if (fd < 0) return "";
  (void)!::write(fd, input.data(), input.size());
  ::close(fd);
  std::FILE* p = ::popen(("sha256sum " + file).c_str(), "r");
  // Room for the 64 hex digits of a SHA-256 digest and a terminator. sha256sum prints the digest
  // ahead of the file name, so the first 64 bytes are all that is needed.
  char out[65] = {0};
  if (p) {
    // A short read empties the answer, so a failed command cannot pass for a digest.
    if (std::fread(out, 1, 64, p) != 64) out[0] = 0;
    ::pclose(p);
  }
  std::remove(file.c_str());
  return out;
}

TEST_F(Tools, ProjectListsProjectFilesWithTheirRevision) {
  project.write("main.tvn", "1\n");
  project.write("notes.txt", "ignored");
  project.write("README.MD", "# hi\n");
  project.write("build/x.tvn", "2\n");
  project.write("sub/node_modules/y.tvn", "3\n");
  project.write(".tavrine/z.tvn", "4\n");
  project.write("sub/tavrine.json", "{}");
  auto out = call("tavrine_project");
  ASSERT_TRUE(out) << out.error().message;
  // Two of the seven files remain, in byte order, which puts the capital R before m. Text files,
  // build, .tavrine and a nested node_modules are passed over, and so is a manifest in a
  // subdirectory.
  EXPECT_EQ(*encodeCompact(*member(*out, "files")),
            R"([{"bytes":5,"digest":")" + sha256::hex("# hi\n") + R"(","path":"README.MD"},{"bytes":2,"digest":")" +
                sha256::hex("1\n") + R"(","path":"main.tvn"}])");
  // The outside check runs only where the sha256sum command exists; elsewhere the revision is not
  // compared.
  if (std::system("command -v sha256sum > /dev/null") == 0) {
    EXPECT_EQ(textAt(*out, "revision"), independentRevision({{"README.MD", "# hi\n"}, {"main.tvn", "1\n"}}));
  }
  EXPECT_EQ(textAt(*out, "entry"), "main.tvn");
  // The manifest in sub does not count: only one at the project's root would make this true.
  EXPECT_EQ(*encodeCompact(*member(*out, "manifest")), R"({"present":false})");
  // With no manifest to name the project, the last part of its root path serves as the name.
  EXPECT_EQ(textAt(*out, "name"), project.root().substr(project.root().rfind('/') + 1));
  // The version is written out here, so a change of bytecode version has to be made in this test
  // as well.
  EXPECT_EQ(textAt(*out, "bytecodeVersion"), "1.64");
  EXPECT_EQ(failure("tavrine_project", R"({"x":1})"), "json: unknown field \"x\"");
}

TEST_F(Tools, ProjectLoadRefusals) {
  Config small = project.config();
  small.maxFileBytes = 4;
  project.write("a.tvn", "1234");
  EXPECT_EQ(failure("tavrine_project", "{}", small), "<succeeded>");  // exactly the limit
  project.write("b.tvn", "12365");
  // One byte more than the limit of 4 fails the whole load, and the message names the file.
  EXPECT_EQ(failure("tavrine_project", "{}", small), "workspace file exceeds 4 bytes: b.tvn");
  // Each bad file is removed before the next is written, so that the next refusal can only come
  // from the new one.
  std::filesystem::remove(project.path("b.tvn"));
  project.write("bad.tvn", "\xff");
  EXPECT_EQ(failure("tavrine_project"), "workspace file is oversized or invalid UTF-8: bad.tvn");
  std::filesystem::remove(project.path("bad.tvn"));
  project.write("bad.txt", "\xff");
  std::filesystem::create_symlink("a.tvn", project.path("link.txt"));
  // Neither invalid bytes nor a symbolic link matter in a .txt file, which is not part of the
  // project.
  EXPECT_EQ(failure("tavrine_project"), "<succeeded>");
  std::filesystem::create_symlink("a.tvn", project.path("link.tvn"));
  // The link is refused although its target is a good source inside the same project.
  EXPECT_EQ(failure("tavrine_project"), "workspace path is not a regular file: link.tvn");
}

// A document the tools cannot load whole never fails them: it is left out,
// unread past the limit, and the project's listing says why.
TEST_F(Tools, DocumentsThatCannotLoadAreLeftOutWithTheReason) {
  project.write("main.tvn", "def helper [n]\n  n\n");
  project.write("a_test.tvn", "test \"t\"\n  true\n");
  // 10 MiB is well past the limit of 2097152 bytes, which is 2 MiB.
  project.write("README.md", std::string(10 * 1024 * 1024, 'x'));
  project.write("notes.md", "\xff\n");
  std::filesystem::create_symlink("main.tvn", project.path("linked.markdown"));
  project.write("small.md", "# hi\n");
  // Each of these tools loads the workspace, so each would fail if one bad document could stop the
  // load.
  for (const auto& [tool, arguments] : std::vector<std::pair<std::string, std::string>>{
           {"tavrine_project", "{}"},
           {"tavrine_check", "{}"},
           {"tavrine_symbols", R"({"query":"helper"})"},
           {"tavrine_format", R"({"path":"main.tvn"})"},
           {"tavrine_test", "{}"}}) {
    EXPECT_EQ(failure(tool, arguments), "<succeeded>") << tool;
  }
  auto out = call("tavrine_project");
  ASSERT_TRUE(out) << out.error().message;
  // Entries are sorted by path in byte order, so the capital R comes first, and each has its own
  // reason.
  EXPECT_EQ(*encodeCompact(*member(*out, "leftOut")),
            R"([{"path":"README.md","reason":"larger than the 2097152-byte file limit"},)"
            R"({"path":"linked.markdown","reason":"not a regular file"},)"
            R"({"path":"notes.md","reason":"not valid UTF-8"}])");
  const std::string files = *encodeCompact(*member(*out, "files"));
  // A good document beside the bad ones is still listed, so leaving out is decided file by file.
  EXPECT_NE(files.find(R"("path":"small.md")"), std::string::npos) << files;
  EXPECT_EQ(files.find("README.md"), std::string::npos) << files;
  // A source still has to load whole.
  project.write("big.tvn", std::string(3 * 1024 * 1024, ' '));
  // 3 MiB of source is an error where 10 MiB of Markdown was not: without one of its sources the
  // project would be incomplete.
  EXPECT_EQ(failure("tavrine_project"), "workspace file exceeds 2097152 bytes: big.tvn");
}

TEST_F(Tools, CleanWorkspacePath) {
  project.write("dir/a.tvn", "1\n");
  std::filesystem::create_directory_symlink(project.path("dir"), project.path("linked"));
  const Config c = project.config();
  struct Case {
    std::string path;
    bool mustExist;
    std::string error;  // empty: accepted
  };
  // A new file in a real directory is accepted unless it must exist. Spellings such as ./a.tvn or
  // dir/../a.tvn are refused even though they stay inside the root, since only the normalized form
  // of a path is taken. linked/a.tvn does exist, but it is reached through a linked directory, and
  // that is refused for the parent rather than for the file.
  const std::vector<Case> cases = {
      {"dir/a.tvn", true, ""},       {"dir/new.tvn", false, ""},
      {"", false, "workspace path must be a normalized relative path"},
      {"./a.tvn", false, "workspace path must be a normalized relative path"},
      {"a//b.tvn", false, "workspace path must be a normalized relative path"},
      {"dir/", false, "workspace path must be a normalized relative path"},
      {"dir/../a.tvn", false, "workspace path must be a normalized relative path"},
      {"../a.tvn", false, "workspace path must be a normalized relative path"},
      {"/etc/passwd", false, "workspace path must be a normalized relative path"},
      {"a\\b.tvn", false, "workspace path must be a normalized relative path"},
      {"linked/a.tvn", false, "workspace path parent is not a real directory"},
      {"dir", false, "workspace path is not a regular file"},
      {"missing.tvn", true, "inspect workspace path missing.tvn: no such file or directory"},
  };
  for (const Case& k : cases) {
    auto r = cleanWorkspacePath(c, k.path, k.mustExist);
    EXPECT_EQ(r ? std::string() : r.error().message, k.error) << k.path;
  }
}

TEST_F(Tools, FormatReachesItsFixedPoint) {
  project.write("main.tvn", "def  f [x]\n    x\n");
  auto first = call("tavrine_format", R"({"path":"main.tvn"})");
  ASSERT_TRUE(first) << first.error().message;
  // The digest describes the text before formatting, and edit.expected below holds that same text,
  // so a client can tell whether the file has changed since.
  EXPECT_EQ(textAt(*first, "digest"), sha256::hex("def  f [x]\n    x\n"));
  const std::string canonical = textAt(*first, "content");
  EXPECT_EQ(textAt(*first, "edit.expected"), "def  f [x]\n    x\n");
  // Formatting the formatter's own output must change nothing. The digests before and after are
  // then equal, which is how a caller can see that a file is already formatted.
  project.write("main.tvn", canonical);
  auto again = call("tavrine_format", R"({"path":"main.tvn"})");
  ASSERT_TRUE(again);
  EXPECT_EQ(textAt(*again, "content"), canonical);
  EXPECT_EQ(textAt(*again, "digest"), textAt(*again, "resultDigest"));
  EXPECT_EQ(failure("tavrine_format", R"({"path":"new.tvn"})"), "source file does not exist: new.tvn");
  // Given content, the tool formats that text and the file need not exist; without it, the same
  // path was refused just above.
  EXPECT_EQ(failure("tavrine_format", R"({"path":"new.tvn","content":"1\n"})"), "<succeeded>");
  // The digest sent is not that of the file, so the request counts as made for an older text.
  EXPECT_EQ(failure("tavrine_format",
                    R"({"path":"main.tvn","expectedDigest":")" + value::lowerString("X") + R"("})"),
            "source digest is stale for main.tvn");
  auto broken = call("tavrine_format", R"({"path":"main.tvn","content":"f \"open\n"})");
  // An unterminated string is a fault in the source, not in the request: the call succeeds and
  // reports it through "ok" and the diagnostics.
  ASSERT_TRUE(broken);
  EXPECT_FALSE(member(*broken, "ok")->asBool());
  EXPECT_EQ(textAt(*broken, "diagnostics"), "<none>");
  EXPECT_NE(encodeCompact(*member(*broken, "diagnostics"))->find(R"("path":"main.tvn")"), std::string::npos);
}

TEST_F(Tools, TestsRunThroughTheRunner) {
  project.write("a_test.tvn", "test \"adds\"\n  = 2 (+ 1 1)\n\ntest \"fails\"\n  false\n\ntest \"fails too\"\n  false\n");
  project.write("sub/b_test.tvn", "test \"second\"\n  true\n");
  auto all = call("tavrine_test");
  ASSERT_TRUE(all) << all.error().message;
  // "adds" and "second" pass, "fails" and "fails too" do not: 2 passed, 2 failed, none skipped.
  // Failing tests make "ok" false but do not fail the call.
  EXPECT_EQ(*encodeCompact(jsonList({*member(*all, "passed"), *member(*all, "failed"), *member(*all, "skipped")})),
            "[2,2,0]");
  EXPECT_FALSE(member(*all, "ok")->asBool());
  EXPECT_EQ(textAt(*all, "stdout"), "");
  EXPECT_EQ(textAt(*all, "stderr"), "");
  auto fast = call("tavrine_test", R"({"failFast":true})");
  ASSERT_TRUE(fast);
  // Of the two failing tests only the first is counted, because the run stops there.
  EXPECT_EQ(member(*fast, "failed")->asInt(), 1);
  // "SEC" selects the test named "second", so the filter ignores case.
  auto filtered = call("tavrine_test", R"({"filter":"SEC","path":"sub/b_test.tvn"})");
  ASSERT_TRUE(filtered) << filtered.error().message;
  EXPECT_EQ(member(*filtered, "passed")->asInt(), 1);
  // A filter that selects nothing is an error, so a mistyped name cannot look like a run without
  // failures.
  EXPECT_EQ(failure("tavrine_test", R"({"filter":"zebra"})"), "no tests match filter \"zebra\"");
  EXPECT_EQ(failure("tavrine_test", R"({"path":"sub"})"), "workspace path is not a regular file");
  Config small = project.config();
  small.maxOutputBytes = 40;
  // A test result over the limit is refused whole, where the output of tavrine_run is cut to fit
  // by boundOutput.
  EXPECT_EQ(failure("tavrine_test", "{}", small), "test result exceeds output limit");
}

TEST_F(Tools, RunsBehindTheServersCapabilityGate) {
  project.write("exit.tvn",
                "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]]\n"
                "  cli.response (join args \",\") \"warn\\n\" 3\n");
  project.write("clock.tvn",
                "use \"std/cli.tvn\"\nuse \"std/time.tvn\"\n\napp clock-reader\n  capabilities [time]\n  cli\n"
                "    main main\n\nasync def main [args: Vector[String]]\n  let now (await time.sleep 1)\n"
                "  match now\n    Ok value\n      cli.response \"ok\\n\" \"\" 0\n    Error message\n"
                "      cli.response \"\" message 4\n");
  project.write("site.tvn",
                "use \"std/server\"\n\napp Site\n  server\n    main handle\n\n"
                "async def handle [request: server.Request] -> Result[server.Response, String]\n"
                "  Ok (server.text 200 \"hi\")\n");
  project.write("pad.tvn",
                "app Term\n  tui\n    model\n      :last \"k\"\n    update step\n    view show\n"
                "def step [model event]\n  assoc model \"last\" event\n"
                "def show [model]\n  terminal 2 1\n    text 1 0 (get model \"last\") \"red\"\n");
  Config run = project.config();
  run.allowRun = true;
  auto exited = call("tavrine_run", R"({"entry":"exit.tvn","arguments":["a","b"]})", run);
  ASSERT_TRUE(exited) << exited.error().message;
  // Exit code 3 makes "ok" false, yet the call itself succeeds, so the client still gets the code
  // and both streams.
  EXPECT_FALSE(member(*exited, "ok")->asBool());
  EXPECT_EQ(member(*exited, "exitCode")->asInt(), 3);
  EXPECT_EQ(textAt(*exited, "stdout"), "a,b");
  EXPECT_EQ(textAt(*exited, "stderr"), "warn\n");
  auto refused = call("tavrine_run", R"({"entry":"clock.tvn"})", run);
  ASSERT_TRUE(refused) << refused.error().message;
  // The program did start under tavrine_run, so a capability that was not granted shows in its
  // error stream and not as a failure of the tool.
  EXPECT_EQ(textAt(*refused, "stderr"), "MCP server did not allow capability time");
  run.allowedCapability = {"time"};
  // The same file now gets past its sleep and takes the Ok branch, so granting the capability is
  // the only difference between the two runs.
  auto allowed = call("tavrine_run", R"({"entry":"clock.tvn"})", run);
  ASSERT_TRUE(allowed);
  EXPECT_EQ(textAt(*allowed, "stdout"), "ok\n");
  // Allowing runs is not enough for a server application; this kind is refused outright.
  EXPECT_EQ(failure("tavrine_run", R"({"entry":"site.tvn"})", run), "server applications cannot run through MCP 0.1");
  auto pad = call("tavrine_run", R"({"entry":"pad.tvn"})", run);
  ASSERT_TRUE(pad) << (pad ? "" : pad.error().message);
  EXPECT_EQ(textAt(*pad, "surface"), "tui");
  // A terminal application answers with a snapshot of its screen.
  EXPECT_NE(member(*pad, "snapshot"), nullptr);
  // With no configuration passed, the project's own is used, which does not allow runs.
  EXPECT_EQ(failure("tavrine_run", R"({"entry":"exit.tvn"})"), "tavrine_run requires --allow-run");
}

TEST(MCPRunOutput, BoundingKeepsTheOutputFirst) {
  struct Case {
    std::string out, err, wantOut, wantErr;
    bool truncated;
  };
  // Both streams share 10 bytes and the output is served first. In the first case it takes 8,
  // which leaves 2 for the errors: "ab" and the mark. In the second it uses all 10, and the errors
  // shrink to the mark alone. Empty errors get no mark, and 5 + 5 bytes fit exactly. The mark
  // itself is not counted.
  const std::vector<Case> cases = {
      {"12365678", "abcde", "12365678", "ab\u2026", true},
      {"123656789012", "abc", "1236567890\u2026", "\u2026", true},
      {"123656789012", "", "1236567890\u2026", "", true},
      {"12365", "abcde", "12365", "abcde", false},
  };
  // Each case is copied because boundOutput shortens both strings in place.
  for (Case c : cases) {
    bool truncated = false;
    boundOutput(c.out, c.err, 10, truncated);
    EXPECT_EQ(c.out, c.wantOut);
    EXPECT_EQ(c.err, c.wantErr);
    EXPECT_EQ(truncated, c.truncated);
  }
  // The capability is the part of the task name before the dot, except for tasks that need none,
  // such as argv.list and font.load.
  EXPECT_EQ(mcpTaskCapability("http.get"), "http");
  EXPECT_EQ(mcpTaskCapability("argv.list"), "");
  EXPECT_EQ(mcpTaskCapability("font.load"), "");
}

TEST_F(Tools, CheckWithOverlays) {
  const std::string app =
      "use \"std/cli.tvn\"\n\napp tool\n  cli\n    main main\n\ndef main [args: Vector[String]]\n"
      "  cli.response \"hi\" \"\" 0\n";
  project.write("main.tvn", app);
  project.write("a_test.tvn", "test \"t\"\n  = 2 (+ 1 1)\n");
  // A test module is checked as one, not as an application.
  auto clean = call("tavrine_check", R"({"entry":"a_test.tvn"})");
  ASSERT_TRUE(clean) << clean.error().message;
  EXPECT_TRUE(member(*clean, "ok")->asBool());
  EXPECT_EQ(*encodeCompact(*member(*clean, "diagnostics")), "[]");
  // An overlay with a syntax error: measured in the overlay's text, the
  // file on disk untouched. The third character follows an accented letter
  // and a character above U+FFFF.
  auto broken = call("tavrine_check", R"({"overlays":{"main.tvn":"\u00e9\ud83d\ude00)\n"}})");
  ASSERT_TRUE(broken) << broken.error().message;
  EXPECT_FALSE(member(*broken, "ok")->asBool());
  const std::string diagnostics = *encodeCompact(*member(*broken, "diagnostics"));
  // The position is that of the closing parenthesis. Column counts characters from 1, so the
  // accented letter is 1, the emoji 2 and the parenthesis 3. The UTF-16 column counts code units
  // from 0: one for the letter and two for the emoji put the parenthesis at 3 as well.
  EXPECT_NE(diagnostics.find(R"("start":{"column":3,"line":1,"utf16Column":3})"), std::string::npos) << diagnostics;
  EXPECT_EQ(project.read("main.tvn"), app);
  // The entry exists only as an overlay, so overlays can add files to the project as well as
  // replace them.
  auto added = call("tavrine_check", R"({"entry":"extra.tvn","overlays":{"extra.tvn":"test \"t\"\n  true\n"}})");
  ASSERT_TRUE(added);
  EXPECT_TRUE(member(*added, "ok")->asBool()) << *encodeCompact(*added);
  EXPECT_EQ(textAt(*added, "entry"), "extra.tvn");
  // The ending is compared with its case, unlike that of README.MD, which the project listing
  // accepts.
  EXPECT_EQ(failure("tavrine_check", R"({"overlays":{"x.TVN":"1"}})"), "overlay path must end in .tvn: x.TVN");
  EXPECT_EQ(failure("tavrine_check", R"({"overlays":{"pkg/x.tvn":"1"}})"),
            "package dependency sources cannot be overlaid: pkg/x.tvn");
  // The argument schema lets this value through, so the tool's decoding is what refuses it, and it
  // names the exact field.
  EXPECT_EQ(failure("tavrine_check", R"({"overlays":{"x.tvn":5}})"), "json: field \"overlays.x.tvn\" must be a string, not an integer");
  EXPECT_EQ(failure("tavrine_check", R"({"entry":"other.tvn"})"), "entry other.tvn is not in the workspace or overlays");
}

TEST_F(Tools, SymbolsAndRenamePlans) {
  project.write("main.tvn", "def helper [x: Int] -> Int\n  + x 1\n\nhelper 2\n");
  auto mine = call("tavrine_symbols", R"({"query":"helper"})");
  ASSERT_TRUE(mine) << mine.error().message;
  EXPECT_NE(encodeCompact(*member(*mine, "symbols"))->find(R"("name":"helper")"), std::string::npos);
  // With an empty query in a project whose symbols do not fill the limit,
  // the standard library's symbols follow.
  auto library = call("tavrine_symbols", R"({"query":"crsp","limit":3})");
  ASSERT_TRUE(library);
  EXPECT_NE(encodeCompact(*member(*library, "symbols"))->find(R"("name":"cli.response")"), std::string::npos)
      << *encodeCompact(*member(*library, "symbols"));
  // The letters c, r, s and p occur in this order in cli.response, with others between them; that
  // is enough for a match.
  EXPECT_TRUE(isMCPSubsequence("crsp", "cli.response"));
  EXPECT_EQ(failure("tavrine_symbols", R"({"offset":0})"), "path and offset must be supplied together");
  // The source is 45 bytes long, so offset 999 lies past its end.
  EXPECT_EQ(failure("tavrine_symbols", R"({"path":"main.tvn","offset":999})"), "symbol position is outside main.tvn");
  // Offset 36 is where the call "helper 2" starts: 27 bytes for the first line, 8 for the second
  // and 1 for the blank one.
  auto at = call("tavrine_symbols", R"({"path":"main.tvn","offset":36})");
  ASSERT_TRUE(at) << at.error().message;
  EXPECT_NE(member(*at, "references"), nullptr);

  // The revision is taken from the workspace as it stands now; the plan is accepted only while the
  // files still match it.
  const std::string revision = loadWorkspace(project.config())->revision;
  auto plan = call("tavrine_rename_plan",
                   R"({"path":"main.tvn","offset":36,"newName":"assist","revision":")" + revision + R"("})");
  ASSERT_TRUE(plan) << plan.error().message;
  // The plan covers the definition at 4 to 10 and the call at 36 to 42, in order of position. The
  // end is exclusive, so end minus start is the six letters of "helper".
  EXPECT_EQ(*encodeCompact(*member(*plan, "edits")),
            R"([{"end":10,"expected":"helper","path":"main.tvn","replacement":"assist","start":4},)"
            R"({"end":42,"expected":"helper","path":"main.tvn","replacement":"assist","start":36}])");
  // The revision covers documents too, so saving a note makes the plan stale although no source
  // has changed.
  project.write("notes.md", "saved by an editor\n");
  EXPECT_EQ(failure("tavrine_rename_plan",
                    R"({"path":"main.tvn","offset":36,"newName":"assist","revision":")" + revision + R"("})"),
            "project revision is stale");
  EXPECT_EQ(failure("tavrine_frobnicate"), "unknown Tavrine tool \"tavrine_frobnicate\"");
}

}  // namespace
}  // namespace tavrine::mcp
