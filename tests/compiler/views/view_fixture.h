// Views lowered as snippets: the instructions with the view-assembly flag
// of MAKE_VECTOR shown, and the descriptor constants as text.
#pragma once

#include <string>

#include "bytecode/disassemble.h"
#include "../lowering_harness.h"

namespace tavrine::compiler::testing {

// One "OPCODE operands" line per instruction; a MAKE_VECTOR with C = 1
// ends in " view".
inline std::string viewCode(const loweredSnippet& s, size_t function = 0) {
  if (!s.error.empty()) return "error: " + s.error;
  if (function >= s.module.Functions.size()) return "no function";
  std::string text;
  for (const auto& ins : s.module.Functions[function].Code) {
    text += bytecode::String(ins.Op);
    std::string operands = bytecode::instructionOperands(ins);
    if (!operands.empty()) text += " " + operands;
    if (ins.Op == bytecode::Opcode::MAKE_VECTOR && ins.C == 1) text += " view";
    text += "\n";
  }
  return text;
}

// A String constant with each NUL shown as "|".
inline std::string constantText(const bytecode::Module& m, size_t index) {
  if (index >= m.Constants.size()) return "no constant";
  std::string text = m.Constants[index].String;
  for (char& c : text)
    if (c == '\0') c = '|';
  return text;
}

// The descriptor of the function's last MAKE_VIEW.
inline std::string lastDescriptor(const loweredSnippet& s, size_t function = 0) {
  if (!s.error.empty()) return "error: " + s.error;
  const auto& code = s.module.Functions.at(function).Code;
  for (auto it = code.rbegin(); it != code.rend(); ++it)
    if (it->Op == bytecode::Opcode::MAKE_VIEW) return constantText(s.module, static_cast<size_t>(it->Imm));
  return "no view";
}

// Lines of `count` children of the element, each `p "N"`.
inline std::string childLines(int count, const std::string& indent = "  ") {
  std::string text;
  for (int i = 0; i < count; ++i) text += indent + "p \"" + std::to_string(i) + "\"\n";
  return text;
}

}  // namespace tavrine::compiler::testing
