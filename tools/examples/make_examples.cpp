// Writes the example module of `make run`: the sum of the squares of 1 to
// 100, computed by a loop of integer instructions.
#include <fstream>
#include <iostream>

#include "bytecode/codec.h"
#include "bytecode/module.h"

using namespace tavrine::bytecode;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tavrine_make_examples OUTPUT\n";
    return 2;
  }
  Module m;
  m.Constants = {Constant::integer(0), Constant::integer(1), Constant::integer(101)};
  Function f;
  f.Name = "$entry";
  f.Registers = 6;
  f.SourcePath = "examples/sum_of_squares.tvn";
  // r0 sum, r1 i, r2 the step 1, r3 the bound, r4 i < bound, r5 i * i.
  f.Code = {
      {Opcode::LOAD_CONST, 0, 0, 0, 0},   {Opcode::LOAD_CONST, 1, 0, 0, 1},
      {Opcode::LOAD_CONST, 2, 0, 0, 1},   {Opcode::LOAD_CONST, 3, 0, 0, 2},
      {Opcode::LESS_INT, 4, 1, 3, 0},     {Opcode::JUMP_FALSE, 4, 0, 0, 10},
      {Opcode::MULTIPLY_INT, 5, 1, 1, 0}, {Opcode::ADD_INT, 0, 0, 5, 0},
      {Opcode::ADD_INT, 1, 1, 2, 0},      {Opcode::JUMP, 0, 0, 0, 4},
      {Opcode::RETURN, 0, 0, 0, 0},
  };
  for (size_t i = 0; i < f.Code.size(); ++i) f.Locations.push_back({uint32_t(i + 1), 1});
  m.Functions.push_back(std::move(f));

  auto bytes = Encode(m);
  if (!bytes) {
    std::cerr << "encode: " << bytes.error().message << "\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << *bytes;
  return out ? 0 : 1;
}
