/*
 * Turns small operation codes into names. A code past the last name its enum allows gives
 * "unknown" and is not used as an index.
 */
#include "bytecode/opcodes.h"

namespace tavrine::bytecode {
namespace {

// Two enums share this table, so the order must follow the values of both.
constexpr std::string_view kIntOperations[] = {
    "add", "subtract", "multiply", "divide", "remainder", "equal", "less", "less-equal", "not-equal",
    "remainder-zero", "remainder-nonzero"};
constexpr std::string_view kMixedComparisons[] = {"equal", "less", "less-equal"};

}  // namespace

std::string_view String(IntBinaryOperation op) {
  auto i = static_cast<uint8_t>(op);
  // Stops at 8 because 9 and 10 exist only in IntReturnOperation.
  return i <= 8 ? kIntOperations[i] : "unknown";
}

std::string_view String(IntReturnOperation op) {
  auto i = static_cast<uint8_t>(op);
  return i <= 10 ? kIntOperations[i] : "unknown";
}

std::string_view String(MixedComparisonOperation op) {
  auto i = static_cast<uint8_t>(op);
  return i <= 2 ? kMixedComparisons[i] : "unknown";
}

std::string_view String(DynamicTag tag) {
  return value::dynamicTagName(static_cast<uint8_t>(tag));
}

}  // namespace tavrine::bytecode
