// The length of joining "prefix + decimal element" over an Int vector,
// counted without building any text: no callback frames, no strings.
#include "bytecode/vm/instruction_templates.h"
#include "bytecode/vm/string_appends.h"
#include "bytecode/vm/string_dict_kernels.h"
#include "bytecode/vm/value_ops.h"
#include "support/utf8.h"

namespace tavrine::bytecode::vm {

namespace {

using enum Opcode;

// fn(x) = prefix + string(x), as compiled.
constexpr TemplateRow kCallback[] = {
    anyImm(LOAD_CONST, 1, 0, 0),  // the prefix
    fixed(BOX_DYNAMIC, 0, 0, 0, 2),
    fixed(DYNAMIC_STRINGIFY, 2, 0, 0, 0),
    fixed(MOVE, 0, 1, 0, 0),
    fixed(MOVE, 1, 2, 0, 0),
    fixed(CONCAT_STRING, 0, 0, 0, 2),
    fixed(RETURN, 0, 0, 0, 0),
};
// length(join(mapped, separator)) in the calling function.
constexpr TemplateRow kAfterMap[] = {
    anyImm(LOAD_CONST, 1, 0, 0),  // the separator
    fixed(STRING_JOIN, 0, 0, 1, 0),
    fixed(LENGTH, 0, 0, 0, 0),
};
constexpr uint64_t kCallbackInstructions = std::size(kCallback);
constexpr uint64_t kFollowingInstructions = std::size(kAfterMap);


const std::string* stringConstant(const Module& m, int32_t k) {
  if (k < 0 || static_cast<size_t>(k) >= m.Constants.size() || m.Constants[k].Kind != ConstantKind::String)
    return nullptr;
  return &m.Constants[k].String;
}

}  // namespace

bool executeFusedStringMapJoinLength(const Module& module, KernelFrame frame, const Function& callback,
                                     uint8_t destination, std::span<const int64_t> integers, KernelBudget budget) {
  if (destination != 0 || callback.Parameters != 1 || callback.Code.size() != kCallbackInstructions ||
      !matchesTemplate(callback.Code.data(), kCallback, kCallbackInstructions))
    return false;
  const std::vector<Instruction>& code = frame.function.Code;
  if (frame.pc < 0 || static_cast<size_t>(frame.pc) > code.size() ||
      code.size() - static_cast<size_t>(frame.pc) < kFollowingInstructions ||
      !matchesTemplate(&code[frame.pc], kAfterMap, kFollowingInstructions))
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
    uint64_t number = decimalLength(integers[i]);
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
