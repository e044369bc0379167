// One host serving many runs at once, as `serve` does: tasks of every
// family from several threads, each thread on its own copy of the host.
#include <gtest/gtest.h>

#include <thread>

#include "host_fixture.h"
#include "http_server.h"

namespace tavrine::host::testing {
namespace {

TEST(Concurrency, OneHostServesManyThreads) {
  TempDir root;
  TestHTTPServer server;
  SourceMap sources{{"main.tvn", "main"}};
  NativeHost host = newNativeHost(root.path(), {"a"}, &sources, testOptions());
  // Each thread writes only to its own list, so no lock is needed; the lists are compared after
  // the joins.
  std::vector<std::string> failures[4];
  std::vector<std::thread> threads;
  // Each thread copies t and host but refers to failures and server, which must therefore stay
  // alive until the joins.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t, host]() mutable {
      HostCalls call(host);
      auto expect = [&](std::string got, std::string want) {
        if (got != want) failures[t].push_back(got + " instead of " + want);
      };
      std::string id = std::to_string(t);
      // Files and store keys are named by thread and overwritten in each round, so reading back
      // another value means threads disturbed each other. The answers of fs.list and store.keys
      // depend on how far the other threads are, so they are dropped.
      for (int i = 0; i < 5; ++i) {
        // Thread 2 in round 3 has "2-3", which makes p2-3.tvn a path that no other round creates.
        std::string n = id + "-" + std::to_string(i);
        expect(call("fs.write", {S("t" + id + "/f.txt"), S(n)}), "= \"t" + id + "/f.txt\"");
        expect(call("fs.read", {S("t" + id + "/f.txt")}), "= \"" + n + "\"");
        expect(call("store.set", {S("app"), S("k" + id), S(n)}), "= \"k" + id + "\"");
        expect(call("store.get", {S("app"), S("k" + id)}), "= \"" + n + "\"");
        expect(call("project.create", {S("p" + n + ".tvn"), S(n)}), "= \"p" + n + ".tvn\"");
        expect(call("project.read", {S("main.tvn")}), "= \"main\"");
        expect(call("proc.run", {S("echo"), V({S(n)})}),
               "= {:arguments [\"" + n + "\"] :exit-code 0 :program \"echo\" :stderr \"\" :stdout \"" + n + "\\n\"}");
        expect(call("http.get", {S(server.url("/status/200"))}),
               "= {:body \"status\" :ok true :status 200 :url \"" + server.url("/status/200") + "\"}");
        expect(call("argv.read"), "= [\"a\"]");
        (void)call("fs.list");
        (void)call("store.keys", {S("app")});
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& f : failures) EXPECT_EQ(f, std::vector<std::string>{});
  // main.tvn and 4 times 5 created files make 21. The original host sees them all, so the copies
  // must share one project.
  EXPECT_EQ(value::asList(*host.RunTask("project.paths", {}))->items.size(), 21u);
}

}  // namespace
}  // namespace tavrine::host::testing
