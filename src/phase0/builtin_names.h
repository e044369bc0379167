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
#define TAVRINE_BUILTIN(id, name, family, arity, compilerValue, words, lead) id,
#include "phase0/builtins.def"
#undef TAVRINE_BUILTIN
};

enum class BuiltinFamily : uint8_t {
  Arithmetic, Order, Logic, Collection, HigherOrder, Strings, Conversion, Json, Result, Terminal,
  HostTask, Syntax,
};

// Where a builtin's name shows as a builtin word (a bit set).
enum BuiltinWords : uint8_t { NoWord = 0, LexerWord = 1, EditorWord = 2, EveryWord = 3 };

struct BuiltinInfo {
  BuiltinId id;
  std::string_view name;
  BuiltinFamily family;
  int8_t arity;        // -1: any number of arguments
  bool compilerValue;  // the compiler lowers the bare name as a function value
  uint8_t words;       // BuiltinWords: highlighted as a builtin, offered by the editor
  int8_t lead;         // leading arguments the editor keeps on a multi-line call's head line, or 0

  constexpr bool lexerWord() const { return (words & LexerWord) != 0; }
  constexpr bool editorWord() const { return (words & EditorWord) != 0; }
};

inline constexpr BuiltinInfo kBuiltinTable[] = {
#define TAVRINE_BUILTIN(id, name, family, arity, compilerValue, words, lead) \
  {BuiltinId::id, name, BuiltinFamily::family, arity, compilerValue != 0, words, lead},
#include "phase0/builtins.def"
#undef TAVRINE_BUILTIN
};

inline constexpr size_t kBuiltinCount = std::size(kBuiltinTable);
static_assert(kBuiltinCount == 102);

// Every row, in the list's order (a row's index is its id).
inline constexpr std::span<const BuiltinInfo> builtinTable() { return kBuiltinTable; }
inline constexpr const BuiltinInfo& builtinInfo(BuiltinId id) { return kBuiltinTable[static_cast<size_t>(id)]; }

// The special form that editors and highlighting show among the builtins
// although it has no row: "dict" reads like a call of one.
inline constexpr std::string_view kBuiltinLikeForms[] = {"dict"};

// The row of an exact (case-sensitive) name, or nullopt.
std::optional<BuiltinId> findBuiltin(std::string_view name);
inline bool isBuiltinName(std::string_view name) { return findBuiltin(name).has_value(); }

}  // namespace tavrine::phase0
