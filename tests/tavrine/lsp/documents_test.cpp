// Open documents, the project's file set, the application entry, the
// published diagnostics and the expansion request.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <filesystem>
#include <fstream>

#include "language/cache.h"
#include "packages/lock.h"
#include "phase0/syntax/reader.h"
#include "tavrine/lsp/harness.h"
#include "tavrine/lsp/releaser.h"

namespace tavrine::lsp {
namespace {

using testing::didOpen;
using testing::document;
using testing::exchange;
using testing::initializeAt;
using testing::jsonText;
using testing::notification;
using testing::request;
using testing::ScratchDirectory;

// A server over no input, for calling its parts directly.
struct Idle {
  testing::StringSource in{""};
  testing::RecordingSink out;
  lspServer server{in, out};
};

TEST(RelativeName, AgainstTheRootElseTheFileName) {
  struct Case {
    std::string root;
    std::string uri;
    std::string module;
  };
  const std::vector<Case> cases = {
      {"", "file:///w/src/a.tvn", "a.tvn"},
      // A document that is no file has a name of its own: never main.tvn,
      // never another buffer's, never a path below the root.
      {"", "untitled:Untitled-1", "untitled:Untitled-1.tvn"},
      {"/w", "untitled:Untitled-2", "untitled:Untitled-2.tvn"},
      {"/w", "untitled:/w/main.tvn", "untitled:%2Fw%2Fmain.tvn"},
      {"/w", "http://x/a%2Fb", "http:%2F%2Fx%2Fa%252Fb.tvn"},
      {"", "file:///", "main.tvn"},
      {"/w", "file:///w/src/a%20b.tvn", "src/a b.tvn"},
      {"/w/", "file:///w/a.tvn", "a.tvn"},
      {"/w", "file:///elsewhere/b.tvn", "b.tvn"},
      {"/w", "file:///wx/b.tvn", "b.tvn"},
      {"/w/src", "file:///w/a.tvn", "a.tvn"},
      {"/w", "file:///w/../w/c.tvn", "c.tvn"},
      {"/w", "untitled:x", "untitled:x.tvn"},
  };
  Idle idle;
  for (const Case& c : cases) {
    ProjectFiles project;
    project.root = c.root;
    EXPECT_EQ(idle.server.relativeName(c.uri, project), c.module) << c.root << " " << c.uri;
  }
}

TEST(ProjectFiles, WalksTheRootSkippingHiddenVendoredAndNonRegularFiles) {
  ScratchDirectory dir;
  dir.write("main.tvn", "main");
  dir.write("src/lib.tvn", "lib");
  dir.write("src/notes.txt", "no");
  dir.write("src/upper.TVN", "no");
  dir.write(".git/x.tvn", "no");
  dir.write("node_modules/x.tvn", "no");
  dir.write("vendor/x.tvn", "no");
  dir.write("deep/.cache/x.tvn", "no");
  dir.write("src/vendored/ok.tvn", "ok");
  ASSERT_EQ(::mkfifo(dir.path("src/pipe.tvn").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.path("src/dir.tvn").c_str(), 0700), 0);
  // One byte over the bound (sparse: nothing of it is on the disk).
  dir.write("src/huge.tvn", "");
  ASSERT_EQ(::truncate(dir.path("src/huge.tvn").c_str(), static_cast<off_t>(kMaxSourceFile) + 1), 0);
  // A link back to the root would make the walk endless if it were entered.
  std::filesystem::create_directory_symlink(dir.path(), dir.path("src/loop"));
  std::filesystem::create_symlink(dir.path("main.tvn"), dir.path("linked.tvn"));
  std::filesystem::create_symlink(dir.path("src/pipe.tvn"), dir.path("linked-pipe.tvn"));
  Idle idle;
  idle.server.rootPath = dir.path();
  idle.server.documents["file://" + dir.path("src/lib.tvn")] = "open";
  idle.server.documents["untitled:1"] = "scratch";
  const ProjectSnapshot kept = idle.server.projectFiles();
    const ProjectFiles& p = *kept;
  std::vector<std::string> modules;
  for (const auto& [path, text] : p.files) modules.push_back(path + "=" + text);
  // The open document wins over the disk; the unsaved buffer stands beside
  // the real main.tvn instead of over it.
  EXPECT_EQ(modules, (std::vector<std::string>{"linked.tvn=main", "main.tvn=main", "src/lib.tvn=open",
                                               "src/vendored/ok.tvn=ok", "untitled:1.tvn=scratch"}));
  EXPECT_EQ(p.uris.at("src/lib.tvn"), "file://" + dir.path("src/lib.tvn"));
  EXPECT_EQ(p.uris.at("main.tvn"), "file://" + dir.path("main.tvn"));
  EXPECT_EQ(p.uris.at("untitled:1.tvn"), "untitled:1");
  EXPECT_EQ(p.uris.at("src/vendored/ok.tvn"), "file://" + dir.path("src/vendored/ok.tvn"));
  EXPECT_FALSE(p.loaded);
}

// A module imported from a directory the walk passes over is read as
// `check` reads it, and so is what it imports in turn; nothing else there is.
TEST(ProjectFiles, ReadsWhatTheProjectImportsFromSkippedDirectories) {
  ScratchDirectory dir;
  dir.write("main.tvn", "use \"std/cli.tvn\"\nuse \"vendor/tools/lib\"\nuse \"pkg/json\"\nmain");
  dir.write("vendor/tools/lib.tvn", "use \"../../.hidden/deep\"\nlib");
  dir.write(".hidden/deep.tvn", "deep");
  dir.write("vendor/tools/unused.tvn", "no");
  dir.write("src/open.tvn", "src");
  Idle idle;
  idle.server.rootPath = dir.path();
  // An open document's imports count too, saved or not.
  idle.server.documents["file://" + dir.path("src/open.tvn")] = "use \"../vendor/side.tvn\"\nopen";
  dir.write("vendor/side.tvn", "side");
  const ProjectSnapshot kept = idle.server.projectFiles();
  std::vector<std::string> modules;
  for (const auto& [path, text] : kept->files) modules.push_back(path);
  EXPECT_EQ(modules, (std::vector<std::string>{".hidden/deep.tvn", "main.tvn", "src/open.tvn", "vendor/side.tvn",
                                               "vendor/tools/lib.tvn"}));
  EXPECT_EQ(kept->uris.at("vendor/tools/lib.tvn"), "file://" + dir.path("vendor/tools/lib.tvn"));
}

// Only a line that begins with "use " imports: not one where the word
// is indented, part of another word or not followed by a space; the first
// and the last line of a text count like any other.
TEST(ProjectFiles, AnImportIsALineThatBeginsWithUse) {
  ScratchDirectory dir;
  for (const char* name : {"first", "middle", "last", "indented", "reuse", "glued", "user"})
    dir.write(std::string("vendor/") + name + ".tvn", name);
  Idle idle;
  idle.server.rootPath = dir.path();
  idle.server.documents["file://" + dir.path("main.tvn")] =
      "use \"vendor/first\"\nuser\n  use \"vendor/indented\"\nreuse \"vendor/reuse\"\n"
      "use\"vendor/glued\"\nmain use \"vendor/user\"\nuse \"vendor/middle\"\n\nuse \"vendor/last\"";
  const ProjectSnapshot kept = idle.server.projectFiles();
  std::vector<std::string> modules;
  for (const auto& [path, text] : kept->files) modules.push_back(path);
  EXPECT_EQ(modules,
            (std::vector<std::string>{"main.tvn", "vendor/first.tvn", "vendor/last.tvn", "vendor/middle.tvn"}));
}

TEST(ProjectFiles, BeforeInitializeOnlyOpenDocumentsCount) {
  Idle idle;
  idle.server.documents["file:///nowhere/dir/a.tvn"] = "a";
  idle.server.documents["http://x/b.tvn"] = "b";
  const ProjectSnapshot kept = idle.server.projectFiles();
    const ProjectFiles& p = *kept;
  ASSERT_EQ(p.files.size(), 2u);
  EXPECT_EQ(p.files.at("a.tvn"), "a");
  EXPECT_EQ(p.files.at("http:%2F%2Fx%2Fb.tvn"), "b");
}

// app (main.tvn, src/view.tvn) depending on acme/lib, locked.
void writeLockedProject(const ScratchDirectory& dir) {
  dir.write("app/tavrine.json",
            R"({"name": "acme/app", "version": "0.1.0", "entry": "main.tvn", )"
            R"("dependencies": {"acme/lib": {"version": "1.0.0", "path": "../lib"}}})");
  dir.write("app/main.tvn", "use \"pkg/acme/lib/main\"\n\ndef run []\n  main.greet 1\n");
  dir.write("app/src/view.tvn", "def view []\n  1\n");
  dir.write("lib/tavrine.json", R"({"name": "acme/lib", "version": "1.0.0", "entry": "main.tvn", "dependencies": {}})");
  dir.write("lib/main.tvn", "export [greet]\n\ndef greet [n]\n  n\n");
  ASSERT_TRUE(packages::UpdateLock(dir.path("app")));
}

TEST(ProjectFiles, ALoadedProjectNamesOpenDocumentsAgainstItsOwnRoot) {
  ScratchDirectory dir;
  writeLockedProject(dir);
  Idle idle;
  // The editor opened a subdirectory of the project.
  idle.server.rootPath = dir.path("app/src");
  idle.server.documents[dir.uri("app/src/view.tvn")] = "def view []\n  2\n";
  const ProjectSnapshot kept = idle.server.projectFiles();
    const ProjectFiles& p = *kept;
  EXPECT_TRUE(p.loaded);
  EXPECT_EQ(p.root, dir.path("app"));
  std::vector<std::string> modules;
  for (const auto& [path, text] : p.files) modules.push_back(path);
  // One entry for the open file, with its live text, not a second "view.tvn".
  EXPECT_EQ(modules, (std::vector<std::string>{"main.tvn", "pkg/acme/lib/main.tvn", "src/view.tvn"}));
  EXPECT_EQ(p.files.at("src/view.tvn"), "def view []\n  2\n");
  EXPECT_EQ(p.uris.at("src/view.tvn"), dir.uri("app/src/view.tvn"));
  EXPECT_EQ(p.uris.at("main.tvn"), dir.uri("app/main.tvn"));
  EXPECT_FALSE(p.uris.at("pkg/acme/lib/main.tvn").empty());
}

TEST(ProjectFiles, AProjectThatDoesNotLoadFallsBackToTheWalk) {
  ScratchDirectory dir;
  dir.write("tavrine.json", R"({"name": "acme/app", "version": "0.1.0", "entry": "main.tvn", "dependencies": {}})");
  dir.write("main.tvn", "x");  // no lock: the project does not load
  Idle idle;
  idle.server.rootPath = dir.path();
  const ProjectSnapshot kept = idle.server.projectFiles();
    const ProjectFiles& p = *kept;
  EXPECT_FALSE(p.loaded);
  EXPECT_EQ(p.files.size(), 1u);
  EXPECT_EQ(p.files.at("main.tvn"), "x");
}

TEST(Rename, RefusesEditsIntoPackageSources) {
  ScratchDirectory dir;
  writeLockedProject(dir);
  const std::string uri = dir.uri("app/main.tvn");
  auto e = exchange(request(1, "initialize", "{\"rootUri\":" + jsonText(dir.uri("app")) + "}") +
                    request(2, "textDocument/rename",
                            "{\"textDocument\":{\"uri\":" + jsonText(uri) +
                                "},\"position\":{\"line\":3,\"character\":8},\"newName\":\"hello\"}"));
  ASSERT_TRUE(e.result) << e.result.error().message;
  EXPECT_EQ(testing::member(e.reply(2), {"error"}),
            R"({"code":-32602,"message":"rename crosses into read-only package source pkg/acme/lib/main.tvn"})");
  // Without a lock the walk reads the same tree, and "pkg/" still names a
  // dependency's sources: the edit into it is refused just the same.
  ASSERT_EQ(::unlink(dir.path("app/tavrine.lock").c_str()), 0);
  std::filesystem::create_directories(dir.path("app/pkg/acme/lib"));
  std::filesystem::copy_file(dir.path("lib/main.tvn"), dir.path("app/pkg/acme/lib/main.tvn"));
  e = exchange(request(1, "initialize", "{\"rootUri\":" + jsonText(dir.uri("app")) + "}") +
               request(2, "textDocument/rename",
                       "{\"textDocument\":{\"uri\":" + jsonText(uri) +
                           "},\"position\":{\"line\":3,\"character\":8},\"newName\":\"hello\"}"));
  EXPECT_EQ(testing::member(e.reply(2), {"error"}),
            R"({"code":-32602,"message":"rename crosses into read-only package source pkg/acme/lib/main.tvn"})");
  // A symbol of the project's own is renamed as usual.
  e = exchange(request(1, "initialize", "{\"rootUri\":" + jsonText(dir.uri("app")) + "}") +
               request(2, "textDocument/rename",
                       "{\"textDocument\":{\"uri\":" + jsonText(uri) +
                           "},\"position\":{\"line\":2,\"character\":5},\"newName\":\"go\"}"));
  EXPECT_EQ(testing::member(e.reply(2), {"result", "changes", uri}),
            R"([{"newText":"go","range":{"end":{"character":7,"line":2},"start":{"character":4,"line":2}}}])");
}

TEST(ApplicationEntry, PrefersMainThenTheFirstPathByBytes) {
  struct Case {
    std::map<std::string, std::string> texts;
    std::string entry;
  };
  const std::vector<Case> cases = {
      {{{"main.tvn", "app a\n"}, {"b.tvn", "app b\n"}}, "main.tvn"},
      {{{"main.tvn", "def f []\n  1\n"}, {"b.tvn", "app b\n"}, {"B.tvn", "app c\n"}}, "B.tvn"},
      {{{"main.tvn", "def app []\n  1\n"}, {"z/a.tvn", "app a\n"}}, "z/a.tvn"},
      {{{"main.tvn", "def f []\n  app\n"}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::vector<phase0::ParseResult> parses;
    parses.reserve(c.texts.size());
    std::map<std::string, const phase0::Module*> modules;
    for (const auto& [path, text] : c.texts) {
      parses.push_back(phase0::Parse(text));
      modules[path] = &*parses.back().module;
    }
    EXPECT_EQ(applicationEntry(modules), c.entry);
  }
}

std::vector<std::string> diagnosticsFor(const testing::Exchange& e, const std::string& uri) {
  std::vector<std::string> out;
  for (const std::string& n : e.notifications("textDocument/publishDiagnostics")) {
    if (testing::member(n, {"params", "uri"}) == jsonText(uri)) out.push_back(testing::member(n, {"params", "diagnostics"}));
  }
  return out;
}

TEST(Publication, EachOpenDocumentGetsItsOwnModulesDiagnostics) {
  ScratchDirectory dir;
  // No application: each open document is analysed as its own entry.
  const std::string a = dir.uri("a.tvn");
  const std::string b = dir.uri("b.tvn");
  auto e = exchange(initializeAt(dir) + didOpen(a, "use \"b\"\n\ndef f []\n  b.g\n") +
                    didOpen(b, "def g []\n  \"unterminated\n"));
  ASSERT_TRUE(e.result) << e.result.error().message;
  const auto forA = diagnosticsFor(e, a);
  const auto forB = diagnosticsFor(e, b);
  // Once per publication; the first one is stopped when the second open
  // arrives while it runs.
  ASSERT_GE(forA.size(), 1u);
  ASSERT_LE(forA.size(), 2u);
  ASSERT_EQ(forB.size(), 1u);
  // b's reader error is reachable from a, but reported only to b.
  EXPECT_EQ(forA.back(), "[]");
  EXPECT_NE(forB[0].find("\"source\":\"tavrine\""), std::string::npos) << forB[0];
  EXPECT_NE(forB[0].find("\"severity\":1"), std::string::npos);
}

TEST(Publication, WithAnApplicationOneAnalysisServesEveryOpenModule) {
  ScratchDirectory dir;
  dir.write("main.tvn", "def helper []\n  1\n");
  const std::string entry = dir.uri("app.tvn");
  const std::string stray = dir.uri("stray.tvn");
  testing::StringSource in(initializeAt(dir) + didOpen(stray, "def s []\n  (\n") +
                           didOpen(entry, "app demo\n  main\n    1\n"));
  testing::RecordingSink out;
  lspServer server(in, out);
  while (!server.exitFlag) {
    auto m = readLSPMessage(server.input);
    if (!m) break;
    ASSERT_TRUE(server.handle(m->method, m->id, m->params));
  }
  // Opening the stray module (no app yet) analysed it alone; opening the
  // application made it the entry, and the stray module, not imported,
  // now gets nothing.
  ASSERT_TRUE(server.analysis);
  EXPECT_EQ(server.analysis->BuildCount(), 2u);
  ASSERT_EQ(out.writes.size(), 4u);
  const std::string last = out.writes.back() + out.writes[out.writes.size() - 2];
  EXPECT_NE(last.find("\"diagnostics\":[],\"uri\":" + jsonText(stray)), std::string::npos) << last;
  // The same state published again reuses the analysis.
  ASSERT_TRUE(server.publishDiagnostics());
  EXPECT_EQ(server.analysis->BuildCount(), 2u);
}

TEST(Documents, ChangesKeepTheLastTextAndCloseClearsOnce) {
  ScratchDirectory dir;
  const std::string a = dir.uri("a.tvn");
  const std::string b = dir.uri("b.tvn");
  auto change = [](const std::string& uri, const std::string& changes) {
    return notification("textDocument/didChange",
                        "{\"textDocument\":{\"uri\":" + jsonText(uri) + "},\"contentChanges\":" + changes + "}");
  };
  auto e = exchange(initializeAt(dir) + didOpen(a, "def f []\n  (\n") + didOpen(b, "def g []\n  1\n") +
                    change(a, R"([{"text":"def f []\n  (\n"},{"text":"def f []\n  2\n"}])") + change(a, "[]") +
                    change(dir.uri("new.tvn"), R"([{"text":"def n []\n  3\n"}])") +
                    notification("textDocument/didClose", document(b)) +
                    request(9, "textDocument/documentSymbol", document(dir.uri("new.tvn"))),
                    1);  // one byte at a time: no change waits behind another to supersede it
  ASSERT_TRUE(e.result) << e.result.error().message;
  // A publication still running when the next document message arrives
  // is stopped and sends nothing: at most one per message, in order, the
  // last of each document for its last text.
  const auto forA = diagnosticsFor(e, a);
  ASSERT_GE(forA.size(), 1u);
  ASSERT_LE(forA.size(), 5u);
  EXPECT_EQ(forA.back(), "[]");  // the second change's text is clean, and republished unchanged
  // Once the clean text is published, the faulty one never is again.
  const auto clean = std::find(forA.begin(), forA.end(), "[]");
  EXPECT_TRUE(std::all_of(clean, forA.end(), [](const std::string& d) { return d == "[]"; }));
  const auto forB = diagnosticsFor(e, b);
  EXPECT_GE(forB.size(), 1u);
  EXPECT_LE(forB.size(), 5u);  // at most four publications and the close
  EXPECT_EQ(forB.back(), "[]");
  // A change for a URI never opened stores it.
  EXPECT_NE(testing::result(e.reply(9)).find("\"name\":\"n\""), std::string::npos);
  // The close is the last message before the reply and names only b.
  const auto all = e.notifications("textDocument/publishDiagnostics");
  EXPECT_EQ(testing::member(all.back(), {"params", "uri"}), jsonText(b));
}

TEST(MacroStack, RelatedInformationNamesInvocationThenDefinition) {
  const language::Files files = {{"main.tvn", "ab\ncd\n"}, {"lib.tvn", "xyz\n"}, {"std/infix.tvn", "q"}};
  const std::map<std::string, std::string> uris = {{"main.tvn", "file:///w/main.tvn"}, {"lib.tvn", "file:///w/lib.tvn"}};
  auto span = [](int32_t s, int32_t e, int32_t line, int32_t sc, int32_t ec) {
    return phase0::Span{{s, line, sc}, {e, line, ec}};
  };
  const std::vector<phase0::MacroDiagnosticFrame> stack = {
      {"twice", {"lib.tvn", span(0, 3, 1, 1, 4)}, {"main.tvn", span(3, 5, 2, 1, 3)}},
      {"outer", {"std/infix.tvn", span(0, 1, 1, 1, 2)}, {"main.tvn", span(0, 2, 1, 1, 3)}},
  };
  EXPECT_EQ(encodeJson(macroStackRelatedInformation(stack, files, uris)),
            R"([{"location":{"range":{"end":{"character":2,"line":1},"start":{"character":0,"line":1}},)"
            R"("uri":"file:///w/main.tvn"},"message":"macro twice invoked here"},)"
            R"({"location":{"range":{"end":{"character":3,"line":0},"start":{"character":0,"line":0}},)"
            R"("uri":"file:///w/lib.tvn"},"message":"macro twice defined here"},)"
            R"({"location":{"range":{"end":{"character":2,"line":0},"start":{"character":0,"line":0}},)"
            R"("uri":"file:///w/main.tvn"},"message":"macro outer invoked here"}])");
}

TEST(Expand, RendersTheProgramOrRefusesWithInvalidParams) {
  ScratchDirectory dir;
  dir.write("main.tvn", "def f []\n  1\n");
  auto e = exchange(initializeAt(dir) +
                    request(2, "tavrine/expand", "{\"textDocument\":{\"uri\":" + jsonText(dir.uri("main.tvn")) + "}}") +
                    request(3, "tavrine/expand", "{\"textDocument\":{\"uri\":" + jsonText(dir.uri("none.tvn")) + "}}") +
                    request(4, "tavrine/expand", R"({"textDocument":{"uri":7}})") +
                    request(5, "tavrine/expand", "{\"textDocument\":{\"uri\":" + jsonText(dir.uri("main.tvn")) +
                                                     "},\"all\":true,\"trace\":true}"));
  ASSERT_TRUE(e.result) << e.result.error().message;
  EXPECT_EQ(testing::result(e.reply(2)), R"({"entry":"main.tvn","modules":[{"path":"main.tvn","source":"def f []\n  1\n"}]})");
  EXPECT_EQ(testing::member(e.reply(3), {"error"}),
            R"({"code":-32602,"message":"document is not in the Tavrine workspace: none.tvn"})");
  EXPECT_EQ(testing::member(e.reply(4), {"error", "code"}), "-32602");
  EXPECT_EQ(testing::member(e.reply(5), {"result", "entry"}), "\"main.tvn\"");
}

}  // namespace
}  // namespace tavrine::lsp

namespace tavrine::lsp {
namespace {

TEST(Publication, ADiagnosticInsideAnExpansionNamesEachFrame) {
  testing::ScratchDirectory dir;
  dir.write("lib.tvn", "macro inner [x y]\n  syntax\n    x\nmacro outer [x]\n  syntax\n    inner x\n");
  const std::string main = dir.uri("main.tvn");
  auto e = testing::exchange(testing::initializeAt(dir) + testing::didOpen(main, "use \"lib\"\n  outer\nouter 1\n"));
  ASSERT_TRUE(e.result) << e.result.error().message;
  const auto published = e.notifications("textDocument/publishDiagnostics");
  ASSERT_EQ(published.size(), 1u);
  const std::string related = testing::member(published[0], {"params", "diagnostics"});
  std::vector<std::string> messages;
  for (size_t at = related.find("relatedInformation"); (at = related.find("\"message\":\"macro ", at)) != std::string::npos; ++at) {
    messages.push_back(related.substr(at + 11, related.find('"', at + 11) - at - 11));
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"macro lib.tvn::inner invoked here", "macro lib.tvn::inner defined here",
                                                "macro lib.tvn::outer invoked here", "macro lib.tvn::outer defined here"}))
      << related;
  EXPECT_NE(related.find("\"uri\":" + testing::jsonText(dir.uri("lib.tvn"))), std::string::npos) << related;
}

TEST(Expand, TracesEachMacroStep) {
  testing::ScratchDirectory dir;
  dir.write("lib.tvn", "macro twice [x]\n  syntax\n    do x x\n");
  dir.write("main.tvn", "use \"lib\"\n  twice\ndef f []\n  twice 1\n");
  auto e = testing::exchange(testing::initializeAt(dir) +
                             testing::request(2, "tavrine/expand",
                                              "{\"textDocument\":{\"uri\":" + testing::jsonText(dir.uri("main.tvn")) +
                                                  "},\"trace\":true}"));
  ASSERT_TRUE(e.result) << e.result.error().message;
  const std::string trace = testing::member(e.reply(2), {"result", "trace"});
  EXPECT_TRUE(trace.starts_with("[{\"definition\":{\"module\":\"lib.tvn\",\"span\":{\"end\":{")) << e.reply(2);
  EXPECT_NE(trace.find("\"depth\":"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"macro\":\"lib.tvn::twice\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"result\":\"do 1 1\\n\""), std::string::npos) << trace;
}

}  // namespace
}  // namespace tavrine::lsp

namespace tavrine::lsp {
namespace {

// Sets a file's modification time an hour back, so that the walk may keep
// what it read of it.
void age(const std::string& path) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// What the server's current snapshot holds under `module`, or "<none>".
std::string snapshotText(const lspServer& server, const std::string& module) {
  const ProjectSnapshot kept = server.projectFiles();
  auto found = kept->files.find(module);
  return found == kept->files.end() ? std::string("<none>") : found->second;
}

// Writes `text` over the file and puts its access and modification times
// back: with the same size, only its change time (or a watch) tells.
void rewriteKeepingTimes(testing::ScratchDirectory& dir, const std::string& relative, const std::string& text) {
  struct stat before {};
  ASSERT_EQ(::stat(dir.path(relative).c_str(), &before), 0);
  dir.write(relative, text);
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.path(relative).c_str(), times, 0), 0);
}

TEST(ProjectFiles, EveryRebuildSeesTheDiskAsItIsNow) {
  testing::ScratchDirectory dir;
  Idle idle;
  idle.server.rootPath = dir.path();
  auto text = [&](const std::string& module) { return snapshotText(idle.server, module); };
  dir.write("a.tvn", "one");
  age(dir.path("a.tvn"));
  EXPECT_EQ(text("a.tvn"), "one");
  // Rewritten in place with the same size and the old modification time:
  // only its change time tells.
  rewriteKeepingTimes(dir, "a.tvn", "two");
  EXPECT_EQ(text("a.tvn"), "two");
  // Replaced by another file renamed over it.
  dir.write("b.tmp", "six");
  age(dir.path("b.tmp"));
  std::filesystem::rename(dir.path("b.tmp"), dir.path("a.tvn"));
  EXPECT_EQ(text("a.tvn"), "six");
  // Written just now, twice within the same clock tick.
  dir.write("c.tvn", "new");
  EXPECT_EQ(text("c.tvn"), "new");
  dir.write("c.tvn", "wow");
  EXPECT_EQ(text("c.tvn"), "wow");
  std::filesystem::remove(dir.path("a.tvn"));
  EXPECT_EQ(text("a.tvn"), "<none>");
  EXPECT_EQ(text("c.tvn"), "wow");
}

// The walk is taken again without reading the disk while nothing below the
// root changed; every kind of change between two requests is still seen.
TEST(ProjectFiles, AChangeOnDiskBetweenTwoRequestsIsSeen) {
  testing::ScratchDirectory dir;
  testing::ScratchDirectory outside;
  Idle idle;
  idle.server.rootPath = dir.path();
  auto text = [&](const std::string& module) { return snapshotText(idle.server, module); };
  dir.write("lib/a.tvn", "one");
  age(dir.path("lib/a.tvn"));
  EXPECT_EQ(text("lib/a.tvn"), "one");
  EXPECT_EQ(text("lib/a.tvn"), "one");
  // Edited in a subdirectory, same size, old times put back.
  rewriteKeepingTimes(dir, "lib/a.tvn", "two");
  EXPECT_EQ(text("lib/a.tvn"), "two");
  // A new directory, then a file in it once it is watched.
  std::filesystem::create_directories(dir.path("new"));
  EXPECT_EQ(text("new/b.tvn"), "<none>");
  dir.write("new/b.tvn", "bee");
  EXPECT_EQ(text("new/b.tvn"), "bee");
  // A directory removed.
  std::filesystem::remove_all(dir.path("lib"));
  EXPECT_EQ(text("lib/a.tvn"), "<none>");
  // The root moved away and another directory put at its path.
  std::filesystem::rename(dir.path(), dir.path() + ".old");
  std::filesystem::create_directories(dir.path());
  dir.write("d.tvn", "dee");
  EXPECT_EQ(text("d.tvn"), "dee");
  EXPECT_EQ(text("new/b.tvn"), "<none>");
  std::filesystem::remove_all(dir.path() + ".old");
  // A file that is a link to one outside the root, whose target changes.
  outside.write("c.tvn", "see");
  std::filesystem::create_symlink(outside.path("c.tvn"), dir.path("c.tvn"));
  EXPECT_EQ(text("c.tvn"), "see");
  outside.write("c.tvn", "sea");
  EXPECT_EQ(text("c.tvn"), "sea");
  // A second name for a file, outside the root, through which it is written.
  std::filesystem::remove(dir.path("c.tvn"));
  dir.write("e.tvn", "eel");
  std::filesystem::create_hard_link(dir.path("e.tvn"), outside.path("e.tvn"));
  EXPECT_EQ(text("e.tvn"), "eel");
  {
    std::ofstream(outside.path("e.tvn"), std::ios::binary | std::ios::trunc) << "elk";
  }
  EXPECT_EQ(text("e.tvn"), "elk");
}

}  // namespace
}  // namespace tavrine::lsp

namespace tavrine::lsp {
namespace {

// The definition at a position, as the reply's JSON.
std::string definitionAt(const lspServer& server, const std::string& uri, int64_t line, int64_t character) {
  PositionParams p;
  p.textDocument.uri = uri;
  p.position = {line, character};
  return encodeJson(server.definition(p));
}

std::string locationAt(const testing::ScratchDirectory& dir, const std::string& module, int line, int from, int to) {
  auto position = [](int l, int c) { return "{\"character\":" + std::to_string(c) + ",\"line\":" + std::to_string(l) + "}"; };
  return "{\"range\":{\"end\":" + position(line, to) + ",\"start\":" + position(line, from) + "},\"uri\":" +
         jsonText(dir.uri(module)) + "}";
}

// Requests share one snapshot while nothing changes; an edit of an open
// document, and a change on disk of a file that is not open, are each seen
// by the very next request.
TEST(ProjectFiles, TheSnapshotFollowsEveryEditAndEveryChangeOnDisk) {
  testing::ScratchDirectory dir;
  dir.write("main.tvn", "use \"lib\"\n\ndef run []\n  lib.f 1\n");
  dir.write("lib.tvn", "def f [x]\n  x\n");
  age(dir.path("main.tvn"));
  age(dir.path("lib.tvn"));
  Idle idle;
  idle.server.rootPath = dir.path();
  const std::string main = dir.uri("main.tvn");
  ASSERT_TRUE(idle.server.didOpen(DocumentParams{{main, "use \"lib\"\n\ndef run []\n  lib.f 1\n"}}));
  const ProjectSnapshot first = idle.server.projectFiles();
  EXPECT_EQ(idle.server.projectFiles(), first);
  EXPECT_EQ(definitionAt(idle.server, main, 3, 6), locationAt(dir, "lib.tvn", 0, 4, 5));
  EXPECT_EQ(idle.server.projectFiles(), first);
  // The open document edited: the call now names another function.
  DidChangeParams edit{{main, ""}, {{"use \"lib\"\n\ndef run []\n  lib.g 1\n"}}};
  ASSERT_TRUE(idle.server.didChange(std::move(edit)));
  EXPECT_EQ(definitionAt(idle.server, main, 3, 6), "null");
  // lib.tvn written on disk with the function the document now calls,
  // same size and old times: only the watch tells.
  rewriteKeepingTimes(dir, "lib.tvn", "def g [x]\n  x\n");
  EXPECT_EQ(definitionAt(idle.server, main, 3, 6), locationAt(dir, "lib.tvn", 0, 4, 5));
  // The document closed: the disk's main.tvn, which still calls f, counts.
  ASSERT_TRUE(idle.server.didClose(DocumentParams{{main, ""}}));
  EXPECT_EQ(definitionAt(idle.server, main, 3, 6), "null");
  // The snapshot a request holds stays as it was.
  EXPECT_EQ(first->files.at("lib.tvn"), "def f [x]\n  x\n");
  EXPECT_EQ(first->files.at("main.tvn"), "use \"lib\"\n\ndef run []\n  lib.f 1\n");
}

// A locked project is read again only when something below its root
// changed: its own sources, its manifest or lock, or a package snapshot.
TEST(ProjectFiles, ALoadedProjectIsReadAgainWhenItsFilesChange) {
  ScratchDirectory dir;
  writeLockedProject(dir);
  Idle idle;
  idle.server.rootPath = dir.path("app");
  auto text = [&](const std::string& module) {
    const ProjectSnapshot p = idle.server.projectFiles();
    auto found = p->files.find(module);
    return (p->loaded ? "loaded " : "walked ") + (found == p->files.end() ? std::string("<none>") : found->second);
  };
  EXPECT_EQ(text("src/view.tvn"), "loaded def view []\n  1\n");
  const ProjectSnapshot first = idle.server.projectFiles();
  EXPECT_EQ(idle.server.projectFiles(), first);
  // A source edited in place, same size, old times put back.
  rewriteKeepingTimes(dir, "app/src/view.tvn", "def view []\n  2\n");
  EXPECT_EQ(text("src/view.tvn"), "loaded def view []\n  2\n");
  // A new source in a new directory.
  dir.write("app/src/deep/more.tvn", "def more []\n  3\n");
  EXPECT_EQ(text("src/deep/more.tvn"), "loaded def more []\n  3\n");
  // A package snapshot altered: the load fails its digest and the project
  // is walked instead.
  std::string snapshotFile;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path("app/.tavrine/packages")))
    if (entry.path().filename() == "main.tvn") snapshotFile = entry.path().string();
  ASSERT_FALSE(snapshotFile.empty());
  {
    std::filesystem::permissions(snapshotFile, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    std::ofstream(snapshotFile) << "export [greet]\n\ndef greet [n]\n  0\n";
  }
  EXPECT_EQ(text("pkg/acme/lib/main.tvn"), "walked <none>");
  // The lock written anew over the altered snapshot's package.
  std::filesystem::remove_all(dir.path("app/.tavrine"));
  ASSERT_TRUE(packages::UpdateLock(dir.path("app")));
  EXPECT_EQ(text("pkg/acme/lib/main.tvn"), "loaded export [greet]\n\ndef greet [n]\n  n\n");
  // The manifest removed: the directory is walked.
  std::filesystem::remove(dir.path("app/tavrine.json"));
  EXPECT_EQ(text("src/view.tvn"), "walked def view []\n  2\n");
}

}  // namespace
}  // namespace tavrine::lsp

namespace tavrine::lsp {
namespace {

// The search for a manifest above the root is made again only when a
// directory on its way gains or loses a manifest, or is moved.
TEST(ProjectFiles, AManifestAppearingAboveTheRootIsSeen) {
  ScratchDirectory dir;
  dir.write("ws/app/main.tvn", "def main []\n  1\n");
  Idle idle;
  idle.server.rootPath = dir.path("ws/app");
  auto shown = [&] {
    const ProjectSnapshot p = idle.server.projectFiles();
    std::string out = p->loaded ? "loaded" : "walked";
    for (const auto& [module, text] : p->files) out += " " + module;
    return out;
  };
  EXPECT_EQ(shown(), "walked main.tvn");
  const ProjectSnapshot first = idle.server.projectFiles();
  // Other entries beside the directories searched change nothing.
  dir.write("ws/notes.txt", "x");
  dir.write("elsewhere.tvn", "x");
  EXPECT_EQ(idle.server.projectFiles(), first);
  auto lockAt = [&](const std::string& where) {
    dir.write(where + "/tavrine.json",
              R"({"name": "acme/ws", "version": "0.1.0", "entry": "app/main.tvn", "dependencies": {}})");
    ASSERT_TRUE(packages::UpdateLock(dir.path(where)));
  };
  lockAt("ws");
  EXPECT_EQ(shown(), "loaded app/main.tvn");
  std::filesystem::remove(dir.path("ws/tavrine.json"));
  EXPECT_EQ(shown(), "walked main.tvn");
  // A directory of the way moved aside and another put in its place.
  std::filesystem::rename(dir.path("ws"), dir.path("old"));
  dir.write("ws/app/main.tvn", "def main []\n  2\n");
  dir.write("ws/app/more.tvn", "def more []\n  2\n");
  EXPECT_EQ(shown(), "walked main.tvn more.tvn");
  lockAt("ws");
  EXPECT_EQ(shown(), "loaded app/main.tvn app/more.tvn");
}

}  // namespace
}  // namespace tavrine::lsp

namespace tavrine::lsp {
namespace {

// The parse of a text edited away is let go once the change is published
// (not before: freeing a large one is slow), and is never parsed from the
// cache again; the new text's parse is what the cache keeps.
TEST(Documents, TheParseOfATextEditedAwayGoesOnceTheChangeIsPublished) {
  testing::ScratchDirectory dir;
  Idle idle;
  idle.server.rootPath = dir.path();
  const std::string main = dir.uri("main.tvn");
  const std::string before = "def f [x: Int] -> Int\n  x\n";
  const std::string after = "def f [x: Int] -> Int\n  + x 1\n";
  ASSERT_TRUE(idle.server.didOpen(DocumentParams{{main, before}}));
  std::weak_ptr<const phase0::ParseResult> edited = language::parseLanguage(before);
  ASSERT_FALSE(edited.expired());
  ASSERT_TRUE(idle.server.didChange(DidChangeParams{{main, ""}, {{after}}}));
  EXPECT_TRUE(edited.expired());
  const uint64_t misses = language::parseLanguageMisses();
  const language::ParsePtr now = language::parseLanguage(after);
  EXPECT_EQ(language::parseLanguageMisses(), misses);
  (void)language::parseLanguage(before);
  EXPECT_EQ(language::parseLanguageMisses(), misses + 1);
}

}  // namespace
}  // namespace tavrine::lsp

namespace tavrine::lsp {
namespace {

// An open document's text is taken over by the snapshot made next and
// copied from there by the ones after: through edits, a change of another
// document, two documents standing for one module and a close, every
// snapshot holds the texts of its moment, and each document reads as its
// last text.
TEST(Documents, EachSnapshotHoldsTheTextsOfItsMoment) {
  testing::ScratchDirectory dir;
  Idle idle;
  lspServer& server = idle.server;
  server.rootPath = dir.path();
  const std::string a = dir.uri("a.tvn");
  const std::string b = dir.uri("b.tvn");
  // Outside the root, both are named by their file name alone.
  const std::string outside = "file:///elsewhere/x.tvn";
  const std::string alsoOutside = "file:///other/x.tvn";
  auto change = [&](const std::string& uri, const std::string& text) {
    server.applyChange(DidChangeParams{{uri, ""}, {{text}}});
  };
  auto open = [&](const std::string& uri, const std::string& text) {
    server.documents[uri] = text;
    ++server.documentsVersion;
  };
  open(a, "a1");
  const ProjectSnapshot first = server.projectFiles();
  change(a, "a2");
  open(b, "b1");
  const ProjectSnapshot second = server.projectFiles();
  change(b, "b2");
  const ProjectSnapshot third = server.projectFiles();
  open(outside, "x1");
  const ProjectSnapshot fourth = server.projectFiles();
  open(alsoOutside, "x2");
  const ProjectSnapshot fifth = server.projectFiles();
  change(a, "a3");
  const ProjectSnapshot sixth = server.projectFiles();
  ASSERT_TRUE(server.didClose(DocumentParams{{b, ""}}));
  const ProjectSnapshot seventh = server.projectFiles();
  auto texts = [](const ProjectSnapshot& s) {
    std::string out;
    for (const auto& [module, text] : s->files) out += module + "=" + text + " ";
    return out;
  };
  EXPECT_EQ(texts(first), "a.tvn=a1 ");
  EXPECT_EQ(texts(second), "a.tvn=a2 b.tvn=b1 ");
  EXPECT_EQ(texts(third), "a.tvn=a2 b.tvn=b2 ");
  EXPECT_EQ(texts(fourth), "a.tvn=a2 b.tvn=b2 x.tvn=x1 ");
  EXPECT_EQ(texts(sixth).substr(0, 18), "a.tvn=a3 b.tvn=b2 ");
  EXPECT_EQ(texts(seventh).substr(0, 9), "a.tvn=a3 ");
  EXPECT_EQ(texts(fifth).substr(0, 18), "a.tvn=a2 b.tvn=b2 ");
  // Of two documents of one module, the snapshot holds one; each still
  // reads as its own text, in every later snapshot too.
  EXPECT_EQ(fifth->files.at("x.tvn"), sixth->files.at("x.tvn"));
  for (const auto& [uri, want] : std::vector<std::pair<std::string, std::string>>{
           {a, "a3"}, {outside, "x1"}, {alsoOutside, "x2"}}) {
    ASSERT_TRUE(server.documentText(uri)) << uri;
    EXPECT_EQ(*server.documentText(uri), want) << uri;
    EXPECT_EQ(server.source(uri), want) << uri;
  }
  EXPECT_FALSE(server.documentText(b));
}

}  // namespace
}  // namespace tavrine::lsp

namespace tavrine::lsp {
namespace {

// What is handed to the releaser is freed on its thread, never on the
// caller's, and all of it by the time the releaser is destroyed.
struct Noted {
  Noted(std::mutex* l, std::vector<std::thread::id>* f) : lock(l), freedOn(f) {}
  Noted(const Noted&) = delete;
  std::mutex* lock;
  std::vector<std::thread::id>* freedOn;
  ~Noted() {
    std::lock_guard guard(*lock);
    freedOn->push_back(std::this_thread::get_id());
  }
};

TEST(Releaser, FreesOnItsOwnThreadAndEverythingBeforeItEnds) {
  std::mutex lock;
  std::vector<std::thread::id> freedOn;
  std::vector<std::weak_ptr<const void>> handed;
  {
    Releaser releaser;
    releaser.hand(nullptr);
    for (int i = 0; i < 100; ++i) {
      auto held = std::make_shared<const Noted>(&lock, &freedOn);
      handed.push_back(held);
      releaser.hand(std::move(held));
    }
  }
  for (const auto& w : handed) EXPECT_TRUE(w.expired());
  ASSERT_EQ(freedOn.size(), 100u);
  for (const std::thread::id id : freedOn) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace tavrine::lsp
