// "tavrine_symbols": declarations of the project and the standard library
// by a query, and what lies at one position.
#include <shared_mutex>

#include "knowledge/records.h"
#include "language/service.h"
#include "tavrine/mcp/language_values.h"
#include "tavrine/mcp/project_files.h"
#include "tavrine/mcp/resources.h"
#include "tavrine/mcp/tools/tools.h"
#include "tavrine/mcp/wire.h"
#include "value/strings.h"

namespace tavrine::mcp {

namespace {

// The offset is optional because 0 is a real position, the start of the file, and must be told
// apart from none given. A limit of 0 stands for 50.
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

// True when the letters of needle occur in haystack in order, with gaps allowed: "lmp" matches
// "list_map" at 0, 5 and 7, while "pm" does not. Stepping past each match keeps one letter from
// serving twice, so "ll" fails on "list". An empty needle matches everything.
bool isMCPSubsequence(std::string_view needle, std::string_view haystack) {
  size_t at = 0;
  for (char c : needle) {
    at = haystack.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

ToolOutcome inspectSymbols(Server& server, const Json* arguments) {
  SymbolArguments args;
  if (auto decoded = decodeStrict(arguments, args); !decoded) return toolError(decoded.error());
  const int64_t limit = args.limit == 0 ? 50 : args.limit;
  if (limit < 1 || limit > 200) return toolError("limit must be between 1 and 200");
  std::shared_lock lock(server.workspaceMu);
  auto ws = loadWorkspace(server.config);
  if (!ws) return toolError(ws.error());

  std::vector<Json> symbols;
  // Project symbols come first and may use up the whole limit, in which case none from the
  // standard library appear.
  for (const language::Symbol& s : language::WorkspaceSymbols(ws->sources, args.query)) {
    if (static_cast<int64_t>(symbols.size()) >= limit) break;
    symbols.push_back(languageValue(s));
  }
  // The corpus is loaded only when there is room left, so a failure to load it fails the call only
  // in that case.
  if (static_cast<int64_t>(symbols.size()) < limit) {
    auto corpus = loadDocumentationCorpus();
    if (!corpus) return toolError(corpus.error());
    const std::string needle = value::lowerString(trimmedText(args.query));
    for (const knowledge::Symbol& s : (*corpus)->Symbols) {
      if (static_cast<int64_t>(symbols.size()) >= limit) break;
      if (!s.SourcePath.starts_with(knowledge::kStandardLibrarySourcePrefix)) continue;
      const std::string name = value::lowerString(s.Name);
      const std::string joined = value::lowerString(s.Name + " " + s.Signature + " " + s.Summary + " " + s.SourcePath);
      // The query may stand anywhere in the joined text as a substring, but the looser match by
      // subsequence is tried on the name alone, because a long text would hold almost any short
      // run of letters. An empty query takes every symbol.
      if (!needle.empty() && joined.find(needle) == std::string::npos && !isMCPSubsequence(needle, name)) continue;
      std::string_view module = s.SourcePath;
      // Reduces a path such as "a/b/list.tvn" to "list". Without a slash rfind gives npos, and
      // npos + 1 wraps to 0, so nothing is removed.
      module.remove_prefix(module.rfind('/') + 1);
      if (module.ends_with(".tvn")) module.remove_suffix(4);
      // The record's line is used but no column, so the location points at column 1.
      symbols.push_back(jsonObject({{"kind", jsonText(s.Kind)},
                                    {"location", jsonObject({{"column", jsonInt(1)},
                                                             {"line", jsonInt(s.SourceLine)},
                                                             {"path", jsonText(s.SourcePath)}})},
                                    {"module", jsonText(std::string(module))},
                                    {"name", jsonText(s.Name)},
                                    {"signature", jsonText(s.Signature)},
                                    {"summary", jsonText(s.Summary)},
                                    {"visibility", jsonText("public")}}));
    }
  }
  JsonMembers result{{"ok", jsonBool(true)}, {"revision", jsonText(ws->revision)},
                     {"symbols", jsonList(std::move(symbols))}};
  const bool hasPath = !args.path.empty();
  if (!hasPath && !args.offset) return jsonObject(std::move(result));
  // Reached when at least one of the two is given, so a difference means the other is missing. The
  // call then fails as a whole, without the symbols already collected.
  if (hasPath != args.offset.has_value()) return toolError("path and offset must be supplied together");
  auto path = cleanWorkspacePath(server.config, args.path, false);
  if (!path) return toolError(path.error());
  auto source = ws->sources.find(*path);
  // An offset equal to the size is accepted, so the position just after the last byte can be asked
  // about: in a file of 10 bytes, 0 to 10 are valid.
  if (source == ws->sources.end() || *args.offset < 0 || *args.offset > static_cast<int64_t>(source->second.size()))
    return toolError("symbol position is outside " + *path);
  // The hover and definition keys are left out when nothing is found, whereas references is
  // present for every valid position, if need be as an empty list.
  if (auto hover = language::HoverAt(ws->sources, *path, *args.offset)) result.emplace("hover", languageValue(*hover));
  if (auto definition = language::Definition(ws->sources, *path, *args.offset))
    result.emplace("definition", languageValue(*definition));
  std::vector<Json> references;
  for (const language::Location& l : language::References(ws->sources, *path, *args.offset, true))
    references.push_back(languageValue(l));
  result.emplace("references", jsonList(std::move(references)));
  return jsonObject(std::move(result));
}

}  // namespace tavrine::mcp
