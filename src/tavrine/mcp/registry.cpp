/*
 * Holds the agent server's tools as one constant table and answers which tools exist, which row a
 * name has and whether the configuration offers it. The table is checked at compile time by
 * complete, and findMCPTool depends on the ascending names which that check enforces. A row's
 * input function builds the argument schema, and its handler adapts the common call signature to
 * the function that does the work. The table itself holds no mutable state; handlers receive
 * theirs through the Server argument.
 */
#include "tavrine/mcp/registry.h"

#include <algorithm>

#include "tavrine/mcp/dispatch.h"
#include "tavrine/mcp/schema_words.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

namespace {

using namespace schema;

// The argument type of tavrine_project. It has no fields to describe, yet it lets that tool's
// arguments go through decodeStrict instead of being ignored.
struct NoArguments {};
void describeJson(jsonvalue::Fields&, NoArguments&) {}

// The table is a compile-time constant, so the input column is a function that builds its Json
// when called. The lambdas capture nothing, which lets them convert to plain function pointers. A
// new row goes where its name sorts: "tavrine_lint" would stand between tavrine_format and
// tavrine_project, and anywhere else it would not compile.
constexpr ToolRow kTools[] = {
    {
        .name = "tavrine_apply_edits",
        .title = "Apply Tavrine source edits",
        .description =
            "Atomically apply revision-bound edits, creates, and deletes after optional candidate compilation.",
        .readOnly = false, .destructive = false, .idempotent = false,
        .offer = ToolOffer::Writable,
        .input = [] {
          Json edit = object({{"end", integer(0)},
                              {"expected", text()},
                              {"path", text()},
                              {"replacement", text()},
                              {"start", integer(0)}},
                             {"path", "start", "end", "expected", "replacement"});
          Json create = object({{"content", text()}, {"path", text()}}, {"path", "content"});
          Json remove = object({{"expectedDigest", text()}, {"path", text()}}, {"path", "expectedDigest"});
          // The second list names the required members. Here that is revision alone, so the schema
          // lets a call bring creates, deletes and edits in whatever mix it needs.
          return object({{"checkEntry", text()},
                         {"creates", listOf(std::move(create))},
                         {"deletes", listOf(std::move(remove))},
                         {"edits", listOf(std::move(edit))},
                         {"revision", text()}},
                        {"revision"});
        },
        .output = {{"beforeRevision", "string"}, {"revision", "string"}, {"changes", "array"},
                   {"diagnostics", "array"}},
        .handler = [](Server& server, const Cancellation& context, const Json* arguments) -> ToolOutcome {
          // A call that is already cancelled ends here, before applyEditsContext has begun to
          // change the project.
          if (context.stopped()) return toolError(std::string(kCancelled));
          return applyEditsContext(server, context, arguments);
        },
        .edit = true,
        .fit = ToolFit::Diffs,
    },
    {
        .name = "tavrine_check",
        .title = "Check Tavrine source",
        .description =
            "Compile a project or unsaved source overlay and return structured diagnostics without writing.",
        .readOnly = true, .destructive = false, .idempotent = true,
        .offer = ToolOffer::Always,
        .input = [] {
          // The overlays member has names that are not known beforehand, so its schema is written
          // by hand: an object with open member names whose values must be text. With no required
          // list, an empty argument object satisfies the schema.
          return object(
              {{"entry", text()},
               {"overlays", jsonObject({{"additionalProperties", text()}, {"type", jsonText("object")}})}});
        },
        .output = {{"entry", "string"}, {"revision", "string"}, {"diagnostics", "array"}},
        .handler = checkProjectContext,
        .edit = false,
        .fit = ToolFit::None,
    },
    {
        .name = "tavrine_docs_search",
        .title = "Search Tavrine documentation",
        .description = "Search versioned language, standard-library, diagnostic, and example documentation.",
        .readOnly = true, .destructive = false, .idempotent = true,
        .offer = ToolOffer::Always,
        .input = [] {
          return object({{"kind", textEnum({"language", "stdlib", "diagnostic", "example"})},
                         {"limit", integer(1, 20)},
                         {"query", text()}},
                        {"query"});
        },
        .output = {{"query", "string"}, {"corpusRevision", "string"}, {"results", "array"}},
        .handler = [](Server& server, const Cancellation&, const Json* arguments) {
          // The handler column has one signature for every tool. Where the function behind it
          // takes no Cancellation, as here, a lambda drops that argument; checkProjectContext,
          // runTestsContext and runProgramContext fit as they are and are named directly.
          return searchDocumentation(server, arguments);
        },
        .edit = false,
        .fit = ToolFit::None,
    },
    {
        .name = "tavrine_format",
        .title = "Format Tavrine source",
        .description = "Return canonical source and a digest-bound complete-file edit without writing.",
        .readOnly = true, .destructive = false, .idempotent = true,
        .offer = ToolOffer::Always,
        .input = [] { return object({{"content", text()}, {"expectedDigest", text()}, {"path", text()}}, {"path"}); },
        .output = {{"path", "string"}, {"digest", "string"}},
        .handler = [](Server& server, const Cancellation&, const Json* arguments) {
          return formatSource(server, arguments);
        },
        .edit = false,
        .fit = ToolFit::None,
    },
    {
        .name = "tavrine_project",
        .title = "Inspect Tavrine project",
        .description =
            "Return project files, digests, entry point, versions, and revision without compiling or writing.",
        .readOnly = true, .destructive = false, .idempotent = true,
        .offer = ToolOffer::Always,
        .input = [] { return object({}); },
        .output = {{"entry", "string"}, {"revision", "string"}, {"files", "array"}},
        .handler = [](Server& server, const Cancellation&, const Json* arguments) -> ToolOutcome {
          // inspectProject takes no arguments, so they are decoded here just to have a decoding
          // error reported to the client. The written return type lets both returns convert to
          // ToolOutcome.
          NoArguments none;
          if (auto decoded = decodeStrict(arguments, none); !decoded) return toolError(decoded.error());
          return inspectProject(server);
        },
        .edit = false,
        .fit = ToolFit::None,
    },
    {
        .name = "tavrine_rename_plan",
        .title = "Plan symbol rename",
        .description = "Return compiler-backed, revision-bound rename edits without writing.",
        .readOnly = true, .destructive = false, .idempotent = true,
        .offer = ToolOffer::Always,
        .input = [] {
          // The revision is required although nothing is written, because the offset and the
          // planned edits make sense only against the text the caller has seen.
          return object({{"newName", text()}, {"offset", integer(0)}, {"path", text()}, {"revision", text()}},
                        {"path", "offset", "newName", "revision"});
        },
        .output = {{"revision", "string"}, {"edits", "array"}},
        .handler = [](Server& server, const Cancellation&, const Json* arguments) {
          return planRename(server, arguments);
        },
        .edit = false,
        .fit = ToolFit::None,
    },
    {
        .name = "tavrine_run",
        .title = "Run Tavrine program",
        .description =
            "Run a Tavrine entry under the server capability allowlist and return bounded output or a snapshot.",
        .readOnly = false, .destructive = false, .idempotent = false,
        .offer = ToolOffer::RunAllowed,
        .input = [] { return object({{"arguments", listOf(text())}, {"entry", text()}}, {"entry"}); },
        .output = {{"surface", "string"}, {"stdout", "string"}, {"stderr", "string"}, {"elapsedMillis", "integer"},
                   {"truncated", "boolean"}, {"diagnostics", "array"}},
        .handler = runProgramContext,
        .edit = false,
        .fit = ToolFit::CapturedOutput,
    },
    {
        .name = "tavrine_symbols",
        .title = "Inspect Tavrine symbols",
        .description = "Search declarations or inspect hover, definition, references, and inferred information at "
                       "a byte offset.",
        .readOnly = true, .destructive = false, .idempotent = true,
        .offer = ToolOffer::Always,
        .input = [] {
          // No member is required, since the tool serves both a search and a look-up at an offset.
          // The schema does not express which members belong together.
          return object({{"limit", integer(1, 200)}, {"offset", integer(0)}, {"path", text()}, {"query", text()}});
        },
        .output = {{"revision", "string"}, {"symbols", "array"}},
        .handler = [](Server& server, const Cancellation&, const Json* arguments) {
          return inspectSymbols(server, arguments);
        },
        .edit = false,
        .fit = ToolFit::None,
    },
    {
        .name = "tavrine_test",
        .title = "Run Tavrine tests",
        .description = "Run canonical Tavrine tests without host capabilities and return structured results.",
        .readOnly = true, .destructive = false, .idempotent = false,
        .offer = ToolOffer::Always,
        .input = [] { return object({{"failFast", boolean()}, {"filter", text()}, {"path", text()}}); },
        .output = {{"passed", "integer"}, {"failed", "integer"}, {"skipped", "integer"}, {"tests", "array"},
                   {"elapsedMillis", "integer"}, {"stdout", "string"}, {"stderr", "string"},
                   {"truncated", "boolean"}, {"diagnostics", "array"}},
        .handler = runTestsContext,
        .edit = false,
        .fit = ToolFit::CapturedOutput,
    },
    {
        .name = "tavrine_undo_edit",
        .title = "Undo last MCP edit",
        .description = "Restore the immediately preceding MCP source transaction when files remain unchanged.",
        .readOnly = false, .destructive = true, .idempotent = false,
        .offer = ToolOffer::Writable,
        .input = [] { return object({{"revision", text()}}, {"revision"}); },
        .output = {{"revision", "string"}, {"changes", "array"}},
        .handler = [](Server& server, const Cancellation&, const Json* arguments) {
          // undoEdit is not handed the Cancellation, so it cannot watch for one while it restores
          // files.
          return undoEdit(server, arguments);
        },
        .edit = true,
        .fit = ToolFit::Diffs,
    },
};

// Every row has every column (the functions by their type), the names are listed in the order tools/list
// sends them and looked up by, and a read-only tool never edits.
consteval bool complete(std::span<const ToolRow> rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const ToolRow& t = rows[i];
    if (t.name.empty() || t.title.empty() || t.description.empty()) return false;
    // The first unnamed member ends the list, so an unnamed one in front would declare a result
    // without members.
    if (t.output[0].name.empty()) return false;
    for (const ToolOutputMember& m : t.output)
      if (m.name.empty() != m.type.empty()) return false;
    // A read-only tool tied to Writable would vanish in read-only mode, where it is of use. The
    // rule runs one way: tavrine_run does not edit the project and still is not marked read-only.
    if (t.readOnly && (t.edit || t.destructive || t.offer == ToolOffer::Writable)) return false;
    // Holds in both directions: an editing tool must give up its diffs when the result is too
    // large, and a tool that edits nothing has no diffs to give up.
    if (t.edit != (t.fit == ToolFit::Diffs)) return false;
    // The strict comparison rejects a repeated name as well as a misplaced one, which the binary
    // search in findMCPTool needs.
    if (i > 0 && !(rows[i - 1].name < t.name)) return false;
  }
  return true;
}
static_assert(complete(kTools), "every MCP tool needs a complete row, in ascending order of the names");

}  // namespace

std::span<const ToolRow> mcpTools() { return kTools; }

const ToolRow* findMCPTool(std::string_view name) {
  auto it = std::lower_bound(std::begin(kTools), std::end(kTools), name,
                             [](const ToolRow& t, std::string_view n) { return t.name < n; });
  // lower_bound gives the first row not below the name, which may be another tool or the end.
  // "tavrine_run2" lands on tavrine_symbols, and the comparison turns that into no row.
  return it != std::end(kTools) && it->name == name ? &*it : nullptr;
}

// The two modes are independent: a read-only server with allowRun set still offers tavrine_run,
// because RunAllowed does not look at readOnly.
bool toolOffered(const Config& config, const ToolRow& tool) {
  switch (tool.offer) {
    case ToolOffer::Always: return true;
    case ToolOffer::Writable: return !config.readOnly;
    case ToolOffer::RunAllowed: return config.allowRun;
  }
  // Reached only by a value outside the enumerators, for which the tool stays hidden.
  return false;
}

}  // namespace tavrine::mcp
