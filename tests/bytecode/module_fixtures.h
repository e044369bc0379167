// Small modules for the bytecode tests, built in code.
#pragma once

#include <string>

#include "bytecode/module.h"

namespace tavrine::bytecode::testing {

inline Instruction ins(Opcode op, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, int32_t imm = 0) {
  return Instruction{op, a, b, c, imm};
}

// Version 1.64, one Int constant 7, "$entry" returning it.
inline Module workedExample() {
  Module m;
  m.Constants.push_back(Constant::integer(7));
  Function f;
  f.Name = "$entry";
  f.Registers = 1;
  f.SourcePath = "main.tvn";
  f.ResultType = "Int";
  f.Code = {ins(Opcode::LOAD_CONST, 0, 0, 0, 0), ins(Opcode::RETURN, 0)};
  f.Locations = {{1, 1}, {1, 1}};
  m.Functions.push_back(f);
  return m;
}

// A module with one function of `registers` registers holding `code` then
// RETURN r0; constants as given.
inline Module withCode(std::vector<Instruction> code, uint16_t registers = 4, uint16_t minor = kNewestMinor) {
  Module m;
  m.VersionMinor = minor;
  Function f;
  f.Name = "main::f";
  f.Registers = registers;
  f.Code = std::move(code);
  f.Code.push_back(ins(Opcode::RETURN, 0));
  m.Functions.push_back(std::move(f));
  return m;
}

inline Function simpleFunction(std::string name, uint16_t parameters, bool async = false) {
  Function f;
  f.Name = std::move(name);
  f.Parameters = parameters;
  f.Registers = std::max<uint16_t>(parameters, 1);
  f.Async = async;
  f.Code = {Instruction{Opcode::RETURN, 0, 0, 0, 0}};
  return f;
}

// Header and payload of a file whose payload is `payload` (digest fixed up).
std::string fileWithPayload(uint16_t major, uint16_t minor, uint32_t flags, const std::string& payload);

}  // namespace tavrine::bytecode::testing
