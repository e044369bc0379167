// Runs one program through every engine in this process and compares them:
// the compiled module on the machine in each engine configuration (the
// instruction counts must agree too), and the checking road's tree-walking
// evaluator. The compiler and the checking session must also agree on
// whether the program is accepted at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/vm/executor.h"

namespace tavrine::differential {

// One way of running a compiled module on the machine.
struct Engine {
  std::string name;
  bool prepared = true;  // vm::Prepare's data on, or the module as assembled
  bytecode::Limits limits;
};

// Every machine configuration the harness compares; the first is the
// reference (everything on). A per-family switch of the prepared forms adds
// "each family off in turn, and all off" here.
std::vector<Engine> differentialEngines();

// What one engine made of the program: the printed text, or the error's
// message and position.
struct EngineAnswer {
  std::string engine;
  bool accepted = true;   // compiled (machine) or checked (evaluator)
  bool ok = false;        // ran to a response
  std::string text;       // the response's stdout, or "line:column: message"
  uint64_t instructions = 0;
  bool counted = false;   // the machine's engines count instructions
};

struct Comparison {
  std::vector<EngineAnswer> answers;
  // Empty when every engine agrees; else what differs, one line.
  std::string divergence;
  // What kind of divergence ("accept", "value", "count"), for the
  // minimiser's "still the same divergence".
  std::string kind;
  bool diverges() const { return !divergence.empty(); }
  // The machine ran out of its instruction or call-depth bound; the
  // evaluator was not asked.
  bool limited = false;
  // Every engine's answer, one per line.
  std::string describe() const;
};

// The entry's path is "main.tvn".
Comparison compareEngines(const std::string& program);

}  // namespace tavrine::differential
