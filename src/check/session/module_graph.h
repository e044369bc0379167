// From source texts to a checking session: the module graph of an entry
// and a source map, loaded depth first with cycle detection and link
// checks, then handed to session construction.
//
// Loading stops at its first failure and returns that one diagnostic (a
// module whose text the reader refuses returns all of the reader's).
#pragma once

#include <expected>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/session/check_options.h"
#include "check/session/construction.h"
#include "expander/module_unit.h"
#include "phase0/syntax/syntax_tree.h"

namespace tavrine::check {

using namespace tavrine::phase0;
using namespace tavrine::expander;

// The entry's graph as construction takes it.
struct ModuleGraph {
  std::vector<moduleUnit> units;  // each after the modules it imports; the entry last
  Span entrySpan;
  std::string entry;                          // normalised
  std::map<std::string, std::string> sources;  // normalised keys
  // The readings the caller handed in (CheckOptions::read), by normalised
  // key: the parses the graph's units were taken from, and the digests.
  std::map<std::string, ReadText> read;
};

// Normalises the entry and the source map, loads the graph and checks its
// links. The standard modules come from the standard-module table, never
// from the map (a "std/" key is refused).
std::expected<ModuleGraph, std::vector<Diagnostic>> loadModuleGraph(std::string_view entry,
                                                                     const std::map<std::string, std::string>& sources,
                                                                     const ParseText& parse = {},
                                                                     const std::map<std::string, ReadText>* read = nullptr);

// The checking road's entry point: `loadModuleGraph`, then `newSession`.
SessionResult newSessionFilesWithArguments(std::string_view entry, const std::map<std::string, std::string>& sources,
                                           bool requireApp, const std::vector<std::string>& arguments,
                                           const CheckOptions& options = {});

// The names top-level forms declare: the names of `def`, `const`, `macro`,
// `record`, `variant`, `protocol` and `intrinsic` forms and of `async def`,
// and the cases and methods of variants and protocols.
std::set<std::string> declaredModuleNames(std::span<const Form* const> forms);
std::set<std::string> declaredModuleNames(std::span<const Form> forms);

}  // namespace tavrine::check
