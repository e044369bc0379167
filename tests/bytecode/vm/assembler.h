// A small assembler for modules built in tests, and a runner that reports
// a run as one comparable line plus its instruction count.
//
// Every function gets locations: instruction i of function f is at line
// i + 1, column f + 1, in "t.tvn". So "t.tvn:3:1: boom" is instruction 2 of
// the entry function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/executor.h"

namespace tavrine::bytecode::testing {

inline Instruction I(Opcode op, uint8_t a = 0, uint8_t b = 0, uint8_t c = 0, int32_t imm = 0) {
  return Instruction{op, a, b, c, imm};
}
// LOAD_CONST of constant k into register r.
inline Instruction loadInto(uint8_t r, int32_t k) { return I(Opcode::LOAD_CONST, r, 0, 0, k); }

struct Fn {
  std::vector<Instruction> code;
  uint16_t registers = 8;
  uint16_t parameters = 0;
  bool async = false;
  std::string name;        // "f" + index when empty
  bool locations = true;
  std::string resultType;
};

// Constants and functions in order; function 0 is the entry.
Module assemble(std::vector<Constant> constants, std::vector<Fn> functions);

inline Constant K(int64_t i) { return Constant::integer(i); }
inline Constant KF(double d) { return Constant::floating(d); }
inline Constant KS(std::string s) { return Constant::string(std::move(s)); }
inline Constant KB(bool b) { return Constant::boolean(b); }

struct Outcome {
  std::string text;  // "= " + display of the value, or "! " + error text
  uint64_t count = 0;
};

// Runs the entry function (validated, unprepared unless `prepared`).
Outcome run(const Module& m, Limits limits = {}, bool prepared = false, Host* host = nullptr);
// The same limits with the fast paths off, for the plain side of a
// differential run.
inline Limits withoutFastPaths(Limits limits) {
  limits.FastPaths = false;
  return limits;
}
// Runs the entry function `renders` times on one executor, each run given
// the executor's view arena (as the runs that render views are); one
// outcome per run.
std::vector<Outcome> runRendering(const Module& m, bool prepared, int renders = 2, Limits limits = {});
// Runs on an executor the caller made.
Outcome runOn(Executor& ex);
// A result with the instructions the executor's last run counted: `ex` is
// the executor `r` came from.
Outcome describe(const Executor& ex, const ExecResult& r);
// A result alone: "= " + display of the value, or "! " + error text.
std::string resultText(const ExecResult& r);

}  // namespace tavrine::bytecode::testing
