// Tool definitions by mode and the validation of arguments and results.
#include <gtest/gtest.h>

#include <cstdio>

#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/harness.h"
#include "tavrine/mcp/registry.h"
#include "tavrine/mcp/schemas.h"

namespace tavrine::mcp {
namespace {

// Checks which tools each server mode offers, and how arguments and results are held against the
// tools' schemas. names reduces the definitions for a configuration to their names in listing
// order, which the mode tests compare with fixed lists and with toolOffered. Refusals are tested
// at two stages: validateToolArguments, which looks at mode and schema, and callToolContext, which
// still applies the mode when the first stage is skipped. Output schemas are looser than argument
// schemas, so that failures pass them too.
std::vector<std::string> names(const Config& config) {
  std::vector<std::string> out;
  for (const Json& d : toolDefinitions(config)) out.emplace_back(*textOf(*member(d, "name")));
  return out;
}

TEST(MCPSchemas, ToolsByMode) {
  Config plain;
  EXPECT_EQ(names(plain), (std::vector<std::string>{"tavrine_apply_edits", "tavrine_check", "tavrine_docs_search",
                                                     "tavrine_format", "tavrine_project", "tavrine_rename_plan",
                                                     "tavrine_symbols", "tavrine_test", "tavrine_undo_edit"}));
  Config run;
  run.allowRun = true;
  EXPECT_EQ(names(run).size(), 10u);
  // The list is alphabetical: allowing runs puts tavrine_run between tavrine_rename_plan at 5 and
  // tavrine_symbols at 7.
  EXPECT_EQ(names(run)[6], "tavrine_run");
  Config readOnly;
  readOnly.readOnly = true;
  EXPECT_EQ(names(readOnly), (std::vector<std::string>{"tavrine_check", "tavrine_docs_search", "tavrine_format",
                                                        "tavrine_project", "tavrine_rename_plan", "tavrine_symbols",
                                                        "tavrine_test"}));
  // The null arguments are never complained about, because the mode is checked ahead of them.
  auto refused = validateToolArguments(readOnly, "tavrine_apply_edits", nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "tool \"tavrine_apply_edits\" is not available");
  // Every output schema requires "ok" alone, so a failure's structured
  // content ("ok" and "error") passes the client's check.
  for (const Json& d : toolDefinitions(run)) {
    auto encoded = encodeCompact(*member(*member(d, "outputSchema"), "required"));
    EXPECT_EQ(*encoded, R"(["ok"])");
    EXPECT_TRUE(validateMCPSchemaValue(testing::parsed(R"({"ok":false,"error":"x"})"), *member(d, "outputSchema"),
                                       "$result"));
  }
}

// A call that skips the argument check still meets its mode's refusal, and
// every tool a mode leaves out of tools/list is refused in it.
TEST(MCPSchemas, ToolsRefusedOutsideTheirModes) {
  Config readOnly;
  readOnly.readOnly = true;
  Config plain;
  struct Case {
    std::string tool;
    const Config* config;
    std::string refusal;
  };
  // tavrine_run is refused for the missing permission in read-only mode as well, so its message is
  // the same in both configurations.
  const std::vector<Case> cases = {
      {"tavrine_apply_edits", &readOnly, "tavrine_apply_edits is unavailable in read-only mode"},
      {"tavrine_undo_edit", &readOnly, "tavrine_undo_edit is unavailable in read-only mode"},
      {"tavrine_run", &plain, "tavrine_run requires --allow-run"},
      {"tavrine_run", &readOnly, "tavrine_run requires --allow-run"},
  };
  for (const Case& c : cases) {
    Server server(*c.config, std::tmpfile(), std::tmpfile());
    Json arguments = jsonObject();
    ToolOutcome out = callToolContext(server, Cancellation(), c.tool, &arguments);
    // The temporary files are closed before the expectation; the outcome no longer needs the
    // server.
    std::fclose(server.out);
    std::fclose(server.log);
    // A tool that runs when it should not gives "<ran>", which matches none of the refusals.
    EXPECT_EQ(out ? std::string("<ran>") : out.error().message, c.refusal) << c.tool;
  }
  size_t refused = 0;
  for (const Config* config : {&plain, &readOnly}) {
    const std::vector<std::string> listed = names(*config);
    for (const ToolRow& tool : mcpTools()) {
      const bool shown = std::find(listed.begin(), listed.end(), tool.name) != listed.end();
      // The listing and toolOffered have to agree on each tool, or a client could be shown a tool
      // that its mode does not offer.
      EXPECT_EQ(shown, toolOffered(*config, tool)) << tool.name;
      if (!shown) ++refused;
    }
  }
  // The plain mode leaves out tavrine_run, and read-only mode leaves out that and the two edit
  // tools: 1 + 3 = 4, the number of cases above. A new tool with a mode restriction changes the
  // sum and needs its own cases.
  EXPECT_EQ(refused, cases.size());
}

TEST(MCPSchemas, ArgumentRefusals) {
  Config config;
  struct Case {
    std::string tool;
    std::string arguments;
    std::string refusal;  // empty: accepted
  };
  // An integer is judged by value, not spelling: 20.0 passes and 2.5 does not, while the string
  // "3" is not converted. Null stands for no arguments, but an array is refused. Messages give the
  // full path to the bad value, down to the index in a list. The overlay holding 5 is accepted at
  // this stage; the check tool's own decoding refuses it later.
  const std::vector<Case> cases = {
      {"tavrine_docs_search", R"({"query":"x","limit":0})", "$arguments.limit is below its minimum"},
      {"tavrine_docs_search", R"({"query":"x","limit":21})", "$arguments.limit is above its maximum"},
      {"tavrine_docs_search", R"({"query":"x","limit":2.5})", "$arguments.limit must be integer"},
      {"tavrine_docs_search", R"({"query":"x","limit":"3"})", "$arguments.limit must be integer"},
      {"tavrine_docs_search", R"({"query":"x","limit":20.0})", ""},
      {"tavrine_docs_search", R"({"query":"x","kind":"music"})", "$arguments.kind is not an allowed value"},
      {"tavrine_docs_search", R"({})", "$arguments.query is required"},
      {"tavrine_docs_search", R"({"query":"x","extra":true})", "$arguments.extra is not allowed"},
      {"tavrine_project", R"([])", "$arguments must be object"},
      {"tavrine_project", "null", ""},
      {"tavrine_apply_edits", R"({"revision":"r","edits":[{"path":"a","start":0,"end":0,"replacement":""}]})",
       "$arguments.edits[0].expected is required"},
      {"tavrine_apply_edits",
       R"({"revision":"r","edits":[{"path":"a","start":-1,"end":0,"expected":"","replacement":""}]})",
       "$arguments.edits[0].start is below its minimum"},
      {"tavrine_check", R"({"overlays":{"a.tvn":5}})", ""},
      // A null content is refused here, before the tool's own decoding.
      {"tavrine_format", R"({"path":"a.tvn","content":null})", "$arguments.content must be string"},
  };
  for (const Case& c : cases) {
    Json arguments = testing::parsed(c.arguments);
    auto r = validateToolArguments(config, c.tool, &arguments);
    EXPECT_EQ(r ? std::string() : r.error().message, c.refusal) << c.tool << " " << c.arguments;
  }
}

TEST(MCPSchemas, ResultsAreCheckedAsSent) {
  // The result lacks "ok", the one field that output schemas require.
  EXPECT_EQ(validateMCPToolOutput("tavrine_project", testing::parsed(R"({"entry":"x"})")).error().message,
            "$result.ok is required");
  // Unlike arguments, results may carry fields that the schema does not name.
  EXPECT_TRUE(validateMCPToolOutput("tavrine_project", testing::parsed(R"({"ok":true,"extra":1})")));
  // A field that the schema does name must still have its type: the string "3" is no integer.
  EXPECT_EQ(validateMCPToolOutput("tavrine_test", testing::parsed(R"({"ok":true,"passed":"3"})")).error().message,
            "$result.passed must be integer");
  // A name with no tool behind it has no schema to break, so its result passes.
  EXPECT_TRUE(validateMCPToolOutput("no_such_tool", testing::parsed(R"({"ok":true})")));
  Json unsupported = testing::parsed(R"({"type":"null"})");
  // The value is null and the schema asks for null, yet this is refused: a type the validator does
  // not implement is an error, not a match.
  EXPECT_EQ(validateMCPSchemaValue(jsonNull(), unsupported, "$x").error().message,
            "$x uses unsupported schema type \"null\"");
}

}  // namespace
}  // namespace tavrine::mcp
