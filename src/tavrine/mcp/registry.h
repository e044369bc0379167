// Every tool of the agent server, one row each: what tools/list shows of
// it, the modes that offer it, the schemas its arguments and results are
// checked against, the function that runs it, whether it edits the project
// and how a result too large to send is made to fit. Adding a tool is one
// row and its handler; the table checks itself when it is compiled.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "support/cancel.h"
#include "support/table_function.h"
#include "tavrine/mcp/config.h"
#include "tavrine/mcp/json.h"
#include "tavrine/mcp/results.h"
#include "tavrine/mcp/server.h"

namespace tavrine::mcp {

// The modes a tool is offered in.
enum class ToolOffer {
  Always,
  Writable,    // not under --read-only
  RunAllowed,  // only under --allow-run
};

// What is cut from a result beyond the output limit.
enum class ToolFit {
  None,            // nothing: the call fails
  Diffs,           // an edit's diffs, which a committed edit can spare
  CapturedOutput,  // a run's or a test's captured texts
};

// A member after "ok" of a tool's result and its schema type.
struct ToolOutputMember {
  std::string_view name;
  std::string_view type;
};
inline constexpr size_t kMaxToolOutputMembers = 10;

struct ToolRow {
  std::string_view name, title, description;
  bool readOnly, destructive, idempotent;  // the hints clients are given
  ToolOffer offer;
  RequiredFunction<Json (*)()> input;
  // In the order they are listed; the first unnamed one ends them.
  ToolOutputMember output[kMaxToolOutputMembers];
  RequiredFunction<ToolOutcome (*)(Server&, const Cancellation&, const Json* arguments)> handler;
  // What an edit committed stands even past the deadline, and its result
  // tells subscribers which resources changed.
  bool edit;
  ToolFit fit;
};

// Every tool, in ascending byte order of the names.
std::span<const ToolRow> mcpTools();
// The row of a tool, or none for a name no tool has.
const ToolRow* findMCPTool(std::string_view name);
bool toolOffered(const Config& config, const ToolRow& tool);

}  // namespace tavrine::mcp
