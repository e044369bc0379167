// "tavrine_symbols": declarations of the project and the standard library
// by a query, and what lies at one position.
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"

namespace tavrine::mcp {

namespace {

struct SymbolArguments {
  std::string query;
  int64_t limit = 0;
  std::string path;
  std::optional<int64_t> offset;
};
void describeJson(jsonvalue::Fields& f, SymbolArguments& a) {
  f.add("query", a.query).add("limit", a.limit).add("path", a.path).add("offset", a.offset);
}

}  // namespace

ToolOutcome inspectSymbols(Server& server, const Json* arguments) {
  (void)server;
  SymbolArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  const int64_t limit = args.limit == 0 ? 50 : args.limit;
  if (limit < 1 || limit > 200) return toolError("limit must be between 1 and 200");
  // The project's own declarations come first, from the language service.
  return needsLanguageService("tavrine_symbols");
}

}  // namespace tavrine::mcp
