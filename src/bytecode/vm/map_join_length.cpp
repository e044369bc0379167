// The length of joining "prefix + decimal element" over an Int vector,
// counted without building any text: no callback frames, no strings.
#include "bytecode/vm/string_dict_kernels.h"
#include "bytecode/vm/value_ops.h"
#include "support/utf8.h"

namespace tavrine::bytecode::vm {

namespace {

using enum Opcode;

struct Row {
  Opcode op;
  uint8_t a, b, c;
  int32_t imm;
  bool freeImm;
};

// fn(x) = prefix + string(x), as compiled.
constexpr Row kCallback[] = {
    {LOAD_CONST, 1, 0, 0, 0, true}, {BOX_DYNAMIC, 0, 0, 0, 2, false},   {DYNAMIC_STRINGIFY, 2, 0, 0, 0, false},
    {MOVE, 0, 1, 0, 0, false},      {MOVE, 1, 2, 0, 0, false},          {CONCAT_STRING, 0, 0, 0, 2, false},
    {RETURN, 0, 0, 0, 0, false},
};
// length(join(mapped, separator)) in the calling function.
constexpr Row kAfterMap[] = {
    {LOAD_CONST, 1, 0, 0, 0, true},
    {STRING_JOIN, 0, 0, 1, 0, false},
    {LENGTH, 0, 0, 0, 0, false},
};
constexpr uint64_t kCallbackInstructions = std::size(kCallback);
constexpr uint64_t kFollowingInstructions = std::size(kAfterMap);

bool matches(const Instruction* code, const Row* rows, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Instruction& in = code[i];
    const Row& row = rows[i];
    if (in.Op != row.op || in.A != row.a || in.B != row.b || in.C != row.c || (!row.freeImm && in.Imm != row.imm))
      return false;
  }
  return true;
}

const std::string* stringConstant(const Module& m, int32_t k) {
  if (k < 0 || static_cast<size_t>(k) >= m.Constants.size() || m.Constants[k].Kind != ConstantKind::String)
    return nullptr;
  return &m.Constants[k].String;
}

// Bytes of the decimal text of x, the sign included.
uint64_t decimalBytes(int64_t x) {
  uint64_t magnitude = x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  uint64_t digits = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++digits;
  }
  return digits + (x < 0 ? 1 : 0);
}

}  // namespace

bool executeFusedStringMapJoinLength(const Module& module, KernelFrame frame, const Function& callback,
                                     uint8_t destination, std::span<const int64_t> integers, KernelBudget budget) {
  if (destination != 0 || callback.Parameters != 1 || callback.Code.size() != kCallbackInstructions ||
      !matches(callback.Code.data(), kCallback, kCallbackInstructions))
    return false;
  const std::vector<Instruction>& code = frame.function.Code;
  if (frame.pc < 0 || static_cast<size_t>(frame.pc) > code.size() ||
      code.size() - static_cast<size_t>(frame.pc) < kFollowingInstructions ||
      !matches(&code[frame.pc], kAfterMap, kFollowingInstructions))
    return false;
  const int32_t separatorConstant = code[frame.pc].Imm;
  const std::string* prefix = stringConstant(module, callback.Code[0].Imm);
  const std::string* separator = stringConstant(module, separatorConstant);
  if (!prefix || !separator) return false;
  const uint64_t n = integers.size();
  uint64_t instructions;
  if (__builtin_mul_overflow(n, kCallbackInstructions, &instructions) ||
      __builtin_add_overflow(instructions, kFollowingInstructions, &instructions) || !budget.fits(instructions))
    return false;
  // The plain instructions' own limits: each concatenation, then the join.
  if (n > kCollectionLimit || separator->size() > kStringLimit || prefix->size() > kStringLimit) return false;
  uint64_t bytes = 0, digits = 0;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t number = decimalBytes(integers[i]);
    uint64_t element = prefix->size() + number;
    if (element > kStringLimit) return false;
    bytes += element + (i > 0 ? separator->size() : 0);
    if (bytes > kStringLimit) return false;
    digits += number;
  }
  // Validation keeps string constants valid UTF-8, so the code points of
  // the parts add up to those of the joined text.
  const uint64_t gaps = n > 1 ? n - 1 : 0;
  const uint64_t length = n * utf8::countRunes(*prefix) + gaps * utf8::countRunes(*separator) + digits;
  budget.count += instructions;
  frame.registers[0] = value::Value::integer(static_cast<int64_t>(length));
  // The separator's LOAD_CONST is skipped too; its register must still
  // hold what it would have loaded.
  frame.registers[1] = loadedConstant(module, separatorConstant);
  frame.pc += static_cast<int64_t>(kFollowingInstructions);
  return true;
}

}  // namespace tavrine::bytecode::vm
