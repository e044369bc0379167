// Exact instruction shapes that the prepared kernels recognise: a template
// row matches an instruction when opcode, A, B and C are equal and, unless
// the row leaves it free, Imm is equal too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytecode/module.h"

namespace tavrine::bytecode::vm {

struct TemplateRow {
  Opcode op;
  uint8_t a, b, c;
  int32_t imm;
  bool freeImm;
};

constexpr TemplateRow fixed(Opcode op, uint8_t a, uint8_t b, uint8_t c, int32_t imm) {
  return {op, a, b, c, imm, false};
}
constexpr TemplateRow anyImm(Opcode op, uint8_t a, uint8_t b, uint8_t c) { return {op, a, b, c, 0, true}; }

inline bool matchesRow(const Instruction& in, const TemplateRow& row) {
  return in.Op == row.op && in.A == row.a && in.B == row.b && in.C == row.c && (row.freeImm || in.Imm == row.imm);
}

// The `n` instructions from `code` match `rows` one by one.
inline bool matchesTemplate(const Instruction* code, const TemplateRow* rows, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!matchesRow(code[i], rows[i])) return false;
  return true;
}

}  // namespace tavrine::bytecode::vm
