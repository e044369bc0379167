// Hand-built functions for the passes' own tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "bytecode/disassemble.h"
#include "bytecode/module.h"
#include "compiler/optimiser/passes.h"
#include "compiler/optimiser/pipeline.h"

namespace tavrine::bytecode {

// Functions in failure messages: registers and instructions, one a line.
inline void PrintTo(const Function& f, std::ostream* os) {
  *os << "registers " << f.Registers << ", parameters " << f.Parameters << ", " << f.Locations.size()
      << " locations:";
  for (const Instruction& in : f.Code) *os << "\n  " << String(in.Op) << " " << instructionOperands(in);
}
inline void PrintTo(const Instruction& in, std::ostream* os) { *os << String(in.Op) << " " << instructionOperands(in); }

}  // namespace tavrine::bytecode

namespace tavrine::compiler::testing {

using bytecode::Constant;
using bytecode::Instruction;
using bytecode::Opcode;
using enum bytecode::Opcode;

inline Instruction I(Opcode op, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, int32_t imm = 0) {
  return Instruction{op, a, b, c, imm};
}

// A function of the given code, with one location per instruction (line
// i + 1, column 1) unless `located` is false; registers default to the
// number of kinds, or 8.
inline bytecode::Function function(std::vector<Instruction> code, uint16_t registers = 8, uint16_t parameters = 0,
                                   bool located = true) {
  bytecode::Function f;
  f.Name = "t::f";
  f.SourcePath = "t.tvn";
  f.Parameters = parameters;
  f.Registers = registers;
  f.Code = std::move(code);
  if (located)
    for (size_t i = 0; i < f.Code.size(); ++i) f.Locations.push_back({static_cast<uint32_t>(i + 1), 1});
  return f;
}

inline typedFunctionIR typed(std::vector<Instruction> code, std::vector<valueKind> kinds, uint16_t parameters = 0) {
  auto registers = static_cast<uint16_t>(std::max<size_t>(kinds.size(), 1));
  return {function(std::move(code), registers, parameters), std::move(kinds)};
}

// `n` registers of one kind.
inline std::vector<valueKind> kindsOf(size_t n, valueKind k) { return std::vector<valueKind>(n, k); }

// A pool with its index, as one compilation holds them.
struct testPool {
  std::vector<Constant> constants;
  constantInterner index;
  foldedConstantPool pool() { return foldedConstantPool(constants, index); }
};

}  // namespace tavrine::compiler::testing
