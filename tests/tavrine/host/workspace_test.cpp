// The `project.` tasks over the in-memory workspace.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host_fixture.h"

namespace tavrine::host::testing {
namespace {

// The tests give a host its starting files as a SourceMap and then work on them through the
// `project.` tasks. A path is first cleaned and filtered, and the cleaned form is the key under
// which a file is found, created or deleted. Copies of a host act on the same files, also from
// several threads. `project.run` hands the entry and the current files to a compiler callback
// taken from the host options, and answers with the application's name and surface.
TEST(Workspace, PathsAreCleanedAndFiltered) {
  // Outer blanks go and backslashes turn into slashes before the checks, so "\root.tvn" is refused
  // as absolute. The `std/` rule looks at the cleaned path: "x/../std/y.tvn" becomes "std/y.tvn"
  // and is refused. The suffix is case-sensitive and must end the whole path, which rules out
  // "A.TVN" and "a.tvn/b".
  const struct {
    const char* path;
    const char* clean;  // nullptr: refused
  } cases[] = {
      {"main.tvn", "main.tvn"},      {" lib\\util.tvn ", "lib/util.tvn"}, {"./a//b/../c.tvn", "a/c.tvn"},
      {"a.b.tvn", "a.b.tvn"},        {"std/x.tvn", nullptr},              {"x/../std/y.tvn", nullptr},
      {"A.TVN", nullptr},            {"notes.md", nullptr},               {"/abs.tvn", nullptr},
      {"../up.tvn", nullptr},        {"", nullptr},                       {".tvn", ".tvn"},
      {"a.tvn/b", nullptr},          {"\\root.tvn", nullptr},
  };
  for (const auto& c : cases) {
    auto clean = nativeWorkspacePath(c.path);
    if (c.clean) {
      EXPECT_EQ(clean, std::optional<std::string>(c.clean)) << c.path;
    } else {
      EXPECT_EQ(clean, std::nullopt) << c.path;
    }
  }
  SourceMap sources{{"main.tvn", "m"}, {"lib\\util.tvn", "u"}, {"std/math.tvn", "s"}, {"README.md", "r"}};
  TempDir root;
  HostCalls call(newNativeHost(root.path(), {}, &sources, testOptions()));
  EXPECT_EQ(call("project.paths"), "= [\"lib/util.tvn\" \"main.tvn\"]");
}

TEST(Workspace, ReadWriteCreateDelete) {
  SourceMap sources{{"main.tvn", "main"}};
  TempDir root;
  NativeHost host = newNativeHost(root.path(), {}, &sources, testOptions());
  HostCalls call(host);
  HostCalls copy(host);  // copies of one host share its workspace
  // The steps build on each other, so their order matters. Success echoes the path as it was
  // passed (".\main.tvn"), while errors about missing or existing files name the cleaned one:
  // reading "lib//new.tvn" complains about "lib/new.tvn".
  const struct {
    const char* task;
    std::vector<Value> args;
    const char* answer;
  } steps[] = {
      {"project.read", {S(" ./main.tvn ")}, "= \"main\""},
      {"project.write", {S(".\\main.tvn"), S("changed")}, "= \".\\\\main.tvn\""},
      {"project.read", {S("main.tvn")}, "= \"changed\""},
      {"project.write", {S("other.tvn"), S("x")}, "! workspace file does not exist: other.tvn"},
      {"project.create", {S("lib/./new.tvn"), S("new")}, "= \"lib/./new.tvn\""},
      {"project.create", {S("lib/new.tvn"), S("again")}, "! workspace file already exists: lib/new.tvn"},
      {"project.paths", {}, "= [\"lib/new.tvn\" \"main.tvn\"]"},
      {"project.create", {S("a.tvn"), S("")}, "= \"a.tvn\""},
      {"project.paths", {}, "= [\"a.tvn\" \"lib/new.tvn\" \"main.tvn\"]"},
      {"project.delete", {S("lib/new.tvn")}, "= \"lib/new.tvn\""},
      {"project.read", {S("lib//new.tvn")}, "! workspace file does not exist: lib/new.tvn"},
      {"project.delete", {S("lib/new.tvn")}, "! workspace file does not exist: lib/new.tvn"},
      {"project.read", {S("std/math.tvn")}, "! invalid workspace path: std/math.tvn"},
      {"project.write", {S("../x.tvn"), S("")}, "! invalid workspace path: ../x.tvn"},
      {"project.create", {S("A.TVN"), S("")}, "! invalid workspace path: A.TVN"},
      {"project.delete", {S("/main.tvn")}, "! invalid workspace path: /main.tvn"},
  };
  // Even steps go through `call` and odd ones through `copy`, so the write of step 1 is read back
  // in step 2 by the other host object. Inserting a step shifts this alternation.
  for (size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ((i % 2 ? copy : call)(steps[i].task, steps[i].args), steps[i].answer) << i;
  // Files on disk are never touched.
  EXPECT_EQ(call("fs.list"), "= []");
}

TEST(Workspace, OneOfRacingCreatesWins) {
  TempDir root;
  NativeHost host = newNativeHost(root.path(), {}, nullptr, testOptions());
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  // Eight threads try the same 50 paths, 400 attempts in all. Each works on its own copy of the
  // host, and the listing after each attempt reads the workspace while others are creating.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t, host]() mutable {
      for (int round = 0; round < 50; ++round) {
        auto r = host.RunTask("project.create", {S("race/" + std::to_string(round) + ".tvn"), S(std::to_string(t))});
        if (r) ++created;
        (void)host.RunTask("project.paths", {});
      }
    });
  for (auto& t : threads) t.join();
  // One success per path: the other seven attempts must fail, whichever thread comes first.
  EXPECT_EQ(created.load(), 50);
  auto paths = host.RunTask("project.paths", {});
  ASSERT_TRUE(paths);
  EXPECT_EQ(value::asList(*paths)->items.size(), 50u);
}

TEST(Workspace, RunCompilesASnapshotWithTheInjectedCompiler) {
  SourceMap sources{{"app.tvn", "app"}, {"broken.tvn", "oops"}};
  TempDir root;
  HostCalls plain(newNativeHost(root.path(), {}, &sources, testOptions()));
  EXPECT_EQ(plain("project.run", {S("app.tvn")}), "! project.run is not available in this build");
  // The entry path is checked before the missing compiler is reported.
  EXPECT_EQ(plain("project.run", {S("../app.tvn")}), "! invalid workspace entry: ../app.tvn");

  HostOptions o = testOptions();
  // The callback records into this by reference, so it has to outlive the host that the options
  // are moved into.
  std::vector<std::string> seen;
  o.compileApplication = [&seen](std::string_view entry, const SourceMap& files) -> Result<bytecode::Module> {
    seen.push_back(std::string(entry) + " of " + std::to_string(files.size()));
    // The lookup by `entry` works because the callback receives the cleaned path: " .\app.tvn"
    // arrives as "app.tvn". A compile failure is passed on as the task's own message.
    if (files.at(std::string(entry)) == "oops") return fail("broken.tvn:1:1: expected an expression");
    bytecode::Module m;
    m.Application = bytecode::Application{.Name = "editor", .Surface = "gui"};
    return m;
  };
  HostCalls call(newNativeHost(root.path(), {}, &sources, std::move(o)));
  EXPECT_EQ(call("project.run", {S(" .\\app.tvn")}), "= {:entry \"app.tvn\" :name \"editor\" :surface \"gui\"}");
  EXPECT_EQ(call("project.run", {S("broken.tvn")}), "! broken.tvn:1:1: expected an expression");
  EXPECT_EQ(call("project.create", {S("new.tvn"), S("n")}), "= \"new.tvn\"");
  EXPECT_EQ(call("project.run", {S("new.tvn")}), "= {:entry \"new.tvn\" :name \"editor\" :surface \"gui\"}");
  // Each run sees the files as they are at that moment: two at first, three once "new.tvn" has
  // been created.
  EXPECT_EQ(seen, (std::vector<std::string>{"app.tvn of 2", "broken.tvn of 2", "new.tvn of 3"}));
}

}  // namespace
}  // namespace tavrine::host::testing
