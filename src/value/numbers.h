// Conversions to Int and Float, Number arithmetic and comparisons over
// registers, scalar equality, portable type names and character slicing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "value/value.h"

namespace tavrine::value {

// The seven Number instructions; the VM maps its opcodes onto these.
enum class NumberOp : uint8_t { Add, Subtract, Multiply, Divide, Equal, Less, LessEqual };
std::string_view numberOpName(NumberOp op);  // "ADD_NUMBER", ...
// The failure of an operation whose operand is no Int or Float, on every
// engine: "ADD_NUMBER operands must be Number", ...
std::string numberOperandsMessage(NumberOp op);

// Results carry either a value or the message; an empty message is success.
struct IntResult {
  int64_t value = 0;
  std::string message;
};
struct FloatResult {
  double value = 0;
  std::string message;
};
struct RegisterResult {
  Value value;
  std::string message;
};

IntResult convertToInt(const Value& value);
FloatResult convertToFloat(const Value& value);
std::optional<double> ParseFloatString(std::string_view text);
bool validDecimalFloat(std::string_view text);

RegisterResult executeNumberRegisterOperation(NumberOp op, const Value& left, const Value& right);

struct Order {
  int order = 0;  // -1, 0 or 1
  bool unordered = false;
};
Order compareIntFloat(int64_t a, double x);
Order compareNumberRegisters(uint64_t left, bool leftIsInt, uint64_t right, bool rightIsInt);

struct Decision {
  bool equal = false;
  bool decided = false;
};
Decision primitiveRegistersEqual(const Value& left, const Value& right);

std::string portableTypeName(const Value& value);

struct Bounds {
  size_t start;
  size_t end;
};
Bounds clampedBounds(int64_t start, int64_t end, size_t length);
// Characters [start, end) as a new String; invalid bytes become U+FFFD.
std::string copiedRuneSlice(std::string_view text, int64_t start, int64_t end);

}  // namespace tavrine::value
