// The registry client against a local registry run by Debian's python3.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "packages/archive.h"
#include "packages/fixture.h"
#include "packages/lock.h"
#include "packages/registry_fetch.h"
#include "packages/workspace.h"

namespace tavrine::packages {
namespace {

using testing::TempDir;
using testing::writeFile;
using testing::writeManifest;

// The server process, stopped when the test ends.
class Registry {
 public:
  // Forks the server with a pipe as its standard output and waits for the port number on the first
  // line. A failed pipe, fork or exec leaves port_ at 0, which the caller has to check.
  explicit Registry(const std::string& archives) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    // After dup2 both original descriptors are surplus and are closed. _exit is reached only if
    // execl fails, and it ends the child without running the exit handlers inherited from the test
    // program.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = testing::toolPath("registry_server.py");
      ::execl(testing::kPython, testing::kPython, script.c_str(), archives.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end by now; otherwise a child that died early would never
    // produce end of file and the read would block for good. Reading single bytes stops exactly at
    // the newline.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (!line.empty()) port_ = std::stoi(line);
  }
  // The guard matters because kill with -1 would signal every process the user may signal. waitpid
  // then reaps the child, so no zombie is left behind.
  ~Registry() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  std::string address(const std::string& mode, const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_) + "/" + mode;
  }

 private:
  pid_t pid_ = -1;
  // Stays 0 until the server has reported a port.
  int port_ = 0;
};

class RegistryTest : public ::testing::Test {
 protected:
  // Builds packages under src, packs them to archives/<name>/<version>.tvnp and starts the server
  // on that directory. A skip or failed ASSERT here keeps the test body from running, so the
  // bodies can use registry_ without checking it.
  void SetUp() override {
    if (!testing::havePython()) GTEST_SKIP() << "no /usr/bin/python3";
    // acme/lib 1.0.0 depends on acme/base 2.0.0.
    writeManifest(dir_ / "src/base", "acme/base", "2.0.0");
    writeFile(dir_ / "src/base/main.tvn", "base");
    writeManifest(dir_ / "src/lib", "acme/lib", "1.0.0", R"({"acme/base": {"version": "2.0.0", "path": "../base"}})");
    writeFile(dir_ / "src/lib/main.tvn", "lib");
    ASSERT_TRUE(Pack(dir_ / "src/base", dir_ / "archives/acme/base/2.0.0.tvnp"));
    ASSERT_TRUE(Pack(dir_ / "src/lib", dir_ / "archives/acme/lib/1.0.0.tvnp"));
    // Packing accepts an entry other than main.tvn; the refusal comes when it is fetched as a
    // dependency.
    writeManifest(dir_ / "src/odd", "acme/odd", "1.0.0", "{}", "odd.tvn");
    writeFile(dir_ / "src/odd/odd.tvn", "odd");
    ASSERT_TRUE(Pack(dir_ / "src/odd", dir_ / "archives/acme/odd/1.0.0.tvnp"));
    writeFile(dir_ / "archives/acme/junk/1.0.0.tvnp", "not an archive");
    registry_ = std::make_unique<Registry>(dir_ / "archives");
    ASSERT_NE(registry_->port(), 0);
  }

  // Returns an empty string on success, so comparing with "" asserts that the fetch worked. The
  // package is fixed to acme/lib; other packages need a direct call.
  std::string fetchError(const std::string& registry, const std::string& version = "1.0.0",
                         FetchLimits limits = {}) {
    auto got = fetchRegistryArchive(registry, "acme/lib", version, limits);
    return got ? "" : got.error().message;
  }

  // Declared before registry_ and therefore destroyed after it: the server stops before the
  // directory it serves from goes away.
  TempDir dir_;
  std::unique_ptr<Registry> registry_;
};

TEST_F(RegistryTest, FetchesBelowThePrefixWithItsHeaders) {
  // The last address ends in a slash and must lead to the same archive as the first.
  for (const std::string& registry : {registry_->address("prefix"), registry_->address("accept"),
                                      registry_->address("prefix") + "/"}) {
    auto got = fetchRegistryArchive(registry, "acme/lib", "1.0.0");
    ASSERT_TRUE(got) << registry << ": " << got.error().message;
    EXPECT_EQ(got->archive.Name, "acme/lib");
    EXPECT_EQ(got->sources.at("main.tvn"), "lib");
  }
}

TEST_F(RegistryTest, Refusals) {
  const std::string at = "fetch acme/lib@1.0.0: ";
  EXPECT_EQ(fetchError(registry_->address("prefix"), "3.0.0"),
            "fetch acme/lib@3.0.0: registry returned 404 Not Found: no such package");
  EXPECT_EQ(fetchError(registry_->address("long")), at + "registry returned 404 Not Found: " + std::string(4093, 'y'));
  // The archive's own name and version are compared with the request, so a server answering 2.0.0
  // with the 1.0.0 archive is refused.
  EXPECT_EQ(fetchError(registry_->address("wrong"), "2.0.0"), "fetch acme/lib@2.0.0: archive declares acme/lib@1.0.0");
  // The limit is 64 * 1024 * 1024 bytes.
  EXPECT_EQ(fetchError(registry_->address("huge")), at + "package archive exceeds 67108864 bytes");
  auto odd = fetchRegistryArchive(registry_->address("prefix"), "acme/odd", "1.0.0");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, "fetch acme/odd@1.0.0: dependency entry must be main.tvn");
  auto junk = fetchRegistryArchive(registry_->address("prefix"), "acme/junk", "1.0.0");
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().message, "fetch acme/junk@1.0.0: decode package archive: zip: not a valid zip file");
}

TEST_F(RegistryTest, Redirects) {
  // chain9 still succeeds, while chain10 in the table below is refused on its way to chain0.
  // Together they pin the redirect limit from both sides.
  EXPECT_EQ(fetchError(registry_->address("chain9")), "");
  EXPECT_EQ(fetchError(registry_->address("case", "localhost")), "");
  const std::string base = "http://127.0.0.1:" + std::to_string(registry_->port());
  const std::string rest = "/v1/packages/acme/lib/1.0.0.tvnp";
  struct Case {
    const char* mode;
    std::string target;
    const char* cause;
  };
  // An origin is scheme, host and port: tohttps changes the scheme and otherport adds one to the
  // port. The userinfo row keeps all three and is refused all the same, with its target printed
  // without any user part.
  const Case cases[] = {
      {"chain10", base + "/chain0" + rest, "package registry redirect limit exceeded"},
      {"tohttps", "https://127.0.0.1:" + std::to_string(registry_->port()) + "/prefix" + rest,
       "package registry redirect changed origin"},
      {"otherport", "http://127.0.0.1:" + std::to_string(registry_->port() + 1) + "/prefix" + rest,
       "package registry redirect changed origin"},
      {"userinfo", base + "/prefix" + rest, "package registry redirect changed origin"},
      {"file", "file:///etc/passwd", "package registry redirect changed origin"},
  };
  for (const Case& c : cases) {
    const std::string error = fetchError(registry_->address(c.mode));
    // The message names the redirect target that was refused, not the address first requested.
    EXPECT_EQ(error, "fetch acme/lib@1.0.0: GET \"" + c.target + "\": " + c.cause) << c.mode;
    EXPECT_EQ(error.find("hunter2"), std::string::npos);
  }
}

TEST_F(RegistryTest, OneDeadlineForTheWholeExchange) {
  const auto start = std::chrono::steady_clock::now();
  // The limit is 500 ms, while the check below allows ten seconds, so a slow machine does not fail
  // the test but an exchange without a deadline does.
  const std::string error = fetchError(registry_->address("stall"), "1.0.0", FetchLimits{std::chrono::milliseconds(500)});
  EXPECT_TRUE(error.starts_with("fetch acme/lib@1.0.0: GET \"" + registry_->address("stall"))) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(RegistryTest, LockFetchesDependenciesFromTheSameRegistry) {
  const std::string app = dir_ / "app";
  // The app names only acme/lib. That package's manifest gives acme/base as the path ../base,
  // which means nothing inside a fetched archive, so acme/base has to come from the registry too.
  writeManifest(app, "acme/app", "0.1.0",
                R"({"acme/lib": {"version": "1.0.0", "registry": ")" + registry_->address("prefix") + "/\"}}");
  writeFile(app + "/main.tvn", "app");
  auto lock = UpdateLock(app);
  ASSERT_TRUE(lock) << lock.error().message;
  // Packages are in name order, so acme/base comes before acme/lib although it was reached through
  // it.
  ASSERT_EQ(lock->Packages->size(), 2u);
  EXPECT_EQ(lock->Packages->at(0).Name, "acme/base");
  registry_.reset();  // builds never contact the registry
  auto ws = LoadWorkspace(app);
  ASSERT_TRUE(ws) << ws.error().message;
  EXPECT_EQ(ws->Sources.at("pkg/acme/base/main.tvn"), "base");
}

}  // namespace
}  // namespace tavrine::packages
