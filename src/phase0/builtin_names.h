// The checking road's builtin names as data, generated from builtins.def:
// every module can call these without declaring or importing them. The
// namespaced native names ("math." and the like) are not among them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrine::phase0 {

enum class BuiltinId : uint8_t {
#define TAVRINE_BUILTIN(id, name, family, arity, compilerValue) id,
#include "phase0/builtins.def"
#undef TAVRINE_BUILTIN
};

enum class BuiltinFamily : uint8_t {
  Arithmetic, Order, Logic, Collection, HigherOrder, Strings, Conversion, Json, Result, Terminal,
  HostTask, Syntax,
};

struct BuiltinInfo {
  BuiltinId id;
  std::string_view name;
  BuiltinFamily family;
  int8_t arity;        // -1: any number of arguments
  bool compilerValue;  // the compiler lowers the bare name as a function value
};

inline constexpr BuiltinInfo kBuiltinTable[] = {
#define TAVRINE_BUILTIN(id, name, family, arity, compilerValue) \
  {BuiltinId::id, name, BuiltinFamily::family, arity, compilerValue != 0},
#include "phase0/builtins.def"
#undef TAVRINE_BUILTIN
};

inline constexpr size_t kBuiltinCount = std::size(kBuiltinTable);
static_assert(kBuiltinCount == 102);

// Every row, in the list's order (a row's index is its id).
inline constexpr std::span<const BuiltinInfo> builtinTable() { return kBuiltinTable; }
inline constexpr const BuiltinInfo& builtinInfo(BuiltinId id) { return kBuiltinTable[static_cast<size_t>(id)]; }

// The row of an exact (case-sensitive) name, or nullopt.
std::optional<BuiltinId> findBuiltin(std::string_view name);
inline bool isBuiltinName(std::string_view name) { return findBuiltin(name).has_value(); }

}  // namespace tavrine::phase0
