// Resources and documentation search over the embedded corpus and the
// project's files.
#include <gtest/gtest.h>

#include <cstdio>

#include "mcpdocs/corpus.h"
#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/harness.h"
#include "tavrine/mcp/resources.h"
#include "tavrine/mcp/tools/tools.h"

namespace tavrine::mcp {
namespace {

using testing::parsed;
using testing::ScratchProject;
using testing::textAt;

// Checks resource listing, resource reading and documentation search against a scratch project and
// the embedded corpus. SetUp fills the project and starts a server on two temporary files, which
// TearDown closes. The project starts with a manifest but no lock, which keeps its workspace from
// loading, so a test that needs workspace resources takes the manifest away first. The search
// tests do without the fixture: they call the scorer directly, or the tool through callToolContext
// with a server of their own.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    project.write("src/app.tvn", "1\n");
    project.write("tavrine.json", "{}");
    project.write("notes.MD", "# n\n");
    project.write("build/hidden.tvn", "2\n");
    server = std::make_unique<Server>(project.config(), std::tmpfile(), std::tmpfile());
  }
  void TearDown() override {
    std::fclose(server->out);
    std::fclose(server->log);
  }
  std::string readError(const std::string& uri) {
    // A URI that reads gives "<read>", so a refusal that goes missing shows as a plain mismatch
    // instead of an access to an error that is not there.
    auto r = readResource(*server, uri);
    return r ? std::string("<read>") : r.error().message;
  }
  ScratchProject project;
  std::unique_ptr<Server> server;
};

TEST_F(Resources, ListingOrderAndTypes) {
  // The project has a manifest without a lock: the workspace cannot load,
  // so the listing fails as a whole.
  EXPECT_FALSE(listResources(*server));
  project.write("tavrine.lock", "{}");
  // With manifest and lock both gone the project counts as one without a manifest, and its
  // workspace loads.
  std::filesystem::remove(project.path("tavrine.json"));
  std::filesystem::remove(project.path("tavrine.lock"));
  auto listed = listResources(*server);
  ASSERT_TRUE(listed) << listed.error().message;
  const auto corpus = *mcpdocs::Load();
  // Three fixed entries come first, then the corpus documents, the workspace index and two project
  // files; build/hidden.tvn is not counted. The size is asserted because the last index used
  // below, workspace + 2, is the final element.
  ASSERT_EQ(listed->size(), 3 + corpus->Documents.size() + 1 + 2);
  EXPECT_EQ(textAt((*listed)[0], "uri"), "tavrine://docs/index");
  EXPECT_EQ(textAt((*listed)[3], "uri"), mcpdocs::mcpKnowledgeURI(corpus->Documents[0]));
  const size_t workspace = 3 + corpus->Documents.size();
  EXPECT_EQ(textAt((*listed)[workspace], "uri"), "tavrine://workspace/index");
  EXPECT_EQ(textAt((*listed)[workspace + 1], "uri"), "tavrine://workspace/notes.MD");
  EXPECT_EQ(textAt((*listed)[workspace + 1], "mimeType"), "text/markdown");
  // The slash inside a workspace path is listed as %2F, so the whole path stays one segment of the
  // URI.
  EXPECT_EQ(textAt((*listed)[workspace + 2], "uri"), "tavrine://workspace/src%2Fapp.tvn");
  EXPECT_EQ(mcpWorkspaceMIME("tavrine.lock"), "application/json");
}

TEST_F(Resources, Reading) {
  std::filesystem::remove(project.path("tavrine.json"));
  // Reading takes the escaped and the plain slash alike, and the answer repeats the URI in the
  // spelling that was asked for.
  for (const std::string uri : {"tavrine://workspace/src%2Fapp.tvn", "tavrine://workspace/src/app.tvn"}) {
    auto read = readResource(*server, uri);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(textAt(*read, "text"), "1\n");
    EXPECT_EQ(textAt(*read, "uri"), uri);
    EXPECT_EQ(textAt(*read, "mimeType"), "text/x-tavrine");
  }
  auto cli = readResource(*server, "tavrine://stdlib/cli");
  ASSERT_TRUE(cli);
  EXPECT_NE(textAt(*cli, "text").find("record Response"), std::string::npos);
  auto hello = readResource(*server, "tavrine://docs/example%3Ahello");
  ASSERT_TRUE(hello) << hello.error().message;
  auto index = readResource(*server, "tavrine://examples/index");
  ASSERT_TRUE(index);
  EXPECT_NE(textAt(*index, "text").find(R"("uri":"tavrine://examples/hello")"), std::string::npos);
  auto workspace = readResource(*server, "tavrine://workspace/index");
  ASSERT_TRUE(workspace);
  // The project has no main.tvn, so this entry is a default and not a file that was found.
  EXPECT_EQ(textAt(parsed(textAt(*workspace, "text")), "entry"), "main.tvn");
  EXPECT_EQ(readError("tavrine://stdlib/cli.tvn"), "language resource does not exist");
  EXPECT_EQ(readError("tavrine://docs/no-such"), "documentation resource does not exist");
  EXPECT_EQ(readError("tavrine://docs/%zz"), "invalid documentation URI");
  EXPECT_EQ(readError("tavrine://workspace/%zzx"), "invalid workspace URI");
  // The path is judged after decoding: ..%2Fetc has become ../etc by the time it is refused.
  EXPECT_EQ(readError("tavrine://workspace/..%2Fetc"), "workspace path must be a normalized relative path");
  EXPECT_EQ(readError("tavrine://workspace/build%2Fhidden.tvn"), "workspace resource does not exist");
  EXPECT_EQ(readError("tavrine://"), "unsupported resource URI");
  EXPECT_EQ(readError("file:///etc/passwd"), "unsupported resource URI");
}

TEST(MCPSearch, Scores) {
  const std::string passage = std::string(250, 'x') + "needle";
  EXPECT_EQ(mcpSearchScore({"needle"}, passage, "title needle", "normative", "implemented"), -28);
  // Only the status differs from the call above, and it moves the score by 30, from -28 to 2.
  EXPECT_EQ(mcpSearchScore({"needle"}, passage, "title needle", "normative", "proposed"), 2);
  // One term found nowhere leaves the passage without a score, even though the other term matches.
  EXPECT_EQ(mcpSearchScore({"needle", "absent"}, passage, "", "normative", "implemented"), std::nullopt);
  EXPECT_EQ(mcpSearchScore({"x"}, passage, "", "test-backed", "implemented"), -5);
}

TEST(MCPSearch, QueriesLimitsAndKinds) {
  ScratchProject project;
  Server server(project.config(), std::tmpfile(), std::tmpfile());
  auto search = [&](const std::string& arguments) {
    Json args = parsed(arguments);
    // This route does not apply the tool's argument schema, so the limit refusal below is the
    // tool's own and is worded differently from the schema's.
    return callToolContext(server, Cancellation(), "tavrine_docs_search", &args);
  };
  // Both arguments are bad here; the query is checked before the limit.
  EXPECT_EQ(search(R"({"query":"   ","limit":50})").error().message, "query cannot be empty");
  EXPECT_EQ(search(R"({"query":"x","limit":21})").error().message, "limit must be between 1 and 20");
  auto some = search(R"({"query":"  Command  Line "})");
  ASSERT_TRUE(some);
  // The query comes back exactly as sent, outer and doubled spaces included.
  EXPECT_EQ(textAt(*some, "query"), "  Command  Line ");
  const auto* results = value::asList(*member(*some, "results"));
  ASSERT_TRUE(results && !results->items.empty());
  // The request named no limit, and at most 8 rows may come back.
  EXPECT_LE(results->items.size(), 8u);
  auto codes = search(R"({"query":"indentation","kind":"diagnostic"})");
  ASSERT_TRUE(codes);
  for (const Json& row : value::asList(*member(*codes, "results"))->items) {
    EXPECT_TRUE(textAt(row, "title").starts_with("P0")) << textAt(row, "title");
    EXPECT_EQ(textAt(row, "uri"), "tavrine://docs/source:diagnostics");
  }
  auto modules = search(R"({"query":"response","kind":"stdlib"})");
  ASSERT_TRUE(modules);
  for (const Json& row : value::asList(*member(*modules, "results"))->items)
    EXPECT_TRUE(textAt(row, "uri").starts_with("tavrine://stdlib/")) << textAt(row, "uri");
  std::fclose(server.out);
  std::fclose(server.log);
}

}  // namespace
}  // namespace tavrine::mcp
