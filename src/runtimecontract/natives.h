// The fixed table of the 70 native functions (intrinsics): names, argument
// counts and the minimum bytecode minor of each namespace. The validator,
// the evaluator and the native dispatch all read it from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tavrine::runtimecontract {

struct NativeEntry {
  std::string_view name;  // without the namespace, e.g. "abs"
  uint8_t arity;
  // The result is an Int when every argument is an Int (and a Float when
  // every one is a Float or an Int): the checker and the compiler type the
  // call by it.
  bool keepsInts = false;
};

struct NativeNamespace {
  std::string_view prefix;  // with the full stop, e.g. "math."
  uint16_t minimumMinor;
  std::span<const NativeEntry> entries;  // math: ascending by bytes
};

// The ten namespaces, math first.
std::span<const NativeNamespace> nativeNamespaces();
// The 46 math names, ascending by bytes (for binary search).
std::span<const NativeEntry> mathNatives();

inline constexpr int kNativeCount = 70;

// Argument count of an exact (case-sensitive) full name; nullopt when the
// name is not in the table. No allocation.
std::optional<int> Arity(std::string_view name);
// Minimum bytecode minor of a known name; nullopt when unknown.
std::optional<uint16_t> RequiredMinor(std::string_view name);
// Whether a call of the full name with `arguments` arguments gives an Int
// for Int arguments (the entry's `keepsInts`, at its own argument count).
bool KeepsInts(std::string_view name, size_t arguments);

}  // namespace tavrine::runtimecontract
