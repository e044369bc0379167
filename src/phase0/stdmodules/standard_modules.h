// The 40 standard modules carried as source text, each read at most once
// per process on first use and then shared read-only.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"

namespace tavrine::phase0 {

inline constexpr size_t kStandardModuleCount = 40;

// The row paths in table order ("std/arrangement.tvn", ...).
std::span<const std::string_view> StandardModulePaths();

struct StandardModule {
  std::string_view source;
  // The shared parse: the module and the reader's diagnostics. Never change
  // it; take a copy with CloneParseResult to rewrite.
  const ParseResult* parsed = nullptr;
};

// The row whose path equals `path` byte for byte, with its parse (made on
// the first lookup of that row); nullopt when the path is not in the table.
std::optional<StandardModule> LookupStandardModule(std::string_view path);

// The source text only, for callers that read it themselves.
std::optional<std::string_view> StandardModuleSource(std::string_view path);

// Whether `name` is one of the 45 element names treated as view elements.
bool IsSessionViewTag(std::string_view name);

}  // namespace tavrine::phase0
