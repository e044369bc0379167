// Lowers a snippet of source as the body of one function, the way program
// assembly lowers a declared function, so that lowering tests can look at
// the instructions (through the disassembly) or run them on the machine
// without a whole program.
//
//   auto s = lowerSnippet("if (< x 0)\n  - 0 x\n  x", {"x:Int"});
//   EXPECT_EQ(s.code(), "...");     // the entry function's instructions
//   EXPECT_EQ(s.run({Value::integer(-3)}), "= 3");
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "compiler/program_compiler.h"
#include "value/value.h"

namespace tavrine::compiler::testing {

struct snippetOptions {
  bool optimise = false;  // lowering tests look at the code as lowered
  bool foldConstants = true;  // the lowering's own compile-time folds
  std::string path = "main.tvn";
  // Runs before lowering, to declare records, variants or symbols.
  std::function<void(programCompiler&)> setup;
};

struct loweredSnippet {
  // The error of lowering, empty on success ("path:line:column: message").
  std::string error;
  bytecode::Module module;  // function 0 is the snippet; anonymous functions follow

  // The snippet function's instructions, one "OPCODE operands" line each.
  std::string code(size_t function = 0) const;
  // Runs the snippet function on the machine: "= value" or "! error".
  std::string run(std::vector<value::Value> arguments = {}) const;
};

// Binds the parameters of a parsed `fn [params]` form in `b` (registers 0,
// 1, ... with their templates) and lowers its children as the body in tail
// position, as assembly does; the result register.
Expected<Reg> lowerParametersAndBody(functionBuilder& b, const phase0::Form& fn);

// `body`: the forms of the body, one per line, children indented by two
// blanks. `parameters`: parameter terms as written ("x", "x:Int", "[a b]").
loweredSnippet lowerSnippet(std::string_view body, std::vector<std::string> parameters = {},
                            snippetOptions options = {});

}  // namespace tavrine::compiler::testing
