/*
 * Turns the resolved parameter and result types of a program's functions back into text, spelled
 * as each function's own module would write them. InferFunctionSignatures builds a session from
 * the given files and walks its function table, handing each type to toolingTypeName with the
 * import and selection tables of the declaring module. If no session comes out, the build's
 * diagnostics are returned in place of signatures.
 */
#include "check/session/tooling_signatures.h"

#include "check/session/check_files.h"
#include "check/session/module_graph.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

std::string toolingTypeName(const TypeRef& type, std::string_view module,
                            const std::map<std::string, std::string>& imports,
                            const std::map<std::string, selectedImport>& selections) {
  if (type.empty()) return {};
  const std::string ownPrefix = std::string(module) + "::";
  auto rename = [&](std::string_view name) -> std::string {
    if (name.starts_with(ownPrefix)) return std::string(name.substr(ownPrefix.size()));
    // Selections, then aliases, each in ascending byte order: the first that
    // names this declaration wins.
    for (const auto& [local, selection] : selections)
      if (name == selection.module + "::" + selection.name) return local;
    for (const auto& [alias, target] : imports) {
      // The "::" ends the prefix, so a module whose path merely starts with the target does not
      // match. With alias ui for lib/ui, "lib/ui::Button" becomes "ui.Button", while
      // "lib/ui2::Button" passes through unchanged.
      std::string prefix = target + "::";
      if (name.starts_with(prefix)) return alias + "." + std::string(name.substr(prefix.size()));
    }
    return std::string(name);
  };
  return renderTypeName(RewriteTypeReference(type, rename));
}

InferredSignatures InferFunctionSignatures(std::string_view entry, const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> sources;
  for (const auto& [path, text] : files)
    if (!path.starts_with("std/")) sources.emplace(path, text);
  SessionResult built = newSessionFilesWithArguments(entry, sources, false, {});
  if (!built.session) return {std::nullopt, std::move(built.diagnostics)};
  const Session& session = *built.session;
  // Empty tables with static lifetime let both arms of the conditionals below be lvalues, so a
  // reference is bound and no map is copied per function.
  static const std::map<std::string, std::string> kNoImports;
  static const std::map<std::string, selectedImport> kNoSelections;
  std::map<std::string, InferredFunctionSignature> signatures;
  for (const auto& [name, f] : session.functions) {
    if (!f.intrinsic.empty()) continue;
    auto imports = session.moduleImports.find(f.module);
    auto selections = session.moduleSelections.find(f.module);
    const auto& importTable = imports == session.moduleImports.end() ? kNoImports : imports->second;
    const auto& selectionTable = selections == session.moduleSelections.end() ? kNoSelections : selections->second;
    InferredFunctionSignature signature;
    // An empty type gives an empty string rather than being skipped, so positions still match the
    // parameters.
    for (const TypeRef& param : f.paramTypes)
      signature.Parameters.push_back(toolingTypeName(param, f.module, importTable, selectionTable));
    signature.Result = toolingTypeName(f.returnType, f.module, importTable, selectionTable);
    signature.Async = f.async;
    signatures.emplace(name, std::move(signature));
  }
  return {std::move(signatures), {}};
}

}  // namespace tavrine::check
