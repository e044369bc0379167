/*
 * Builds a one-function module from a snippet: the text is wrapped in a `fn` form, parsed, and
 * lowered through a transient builder into function slot 0, and the program's constants and
 * functions are then copied out. A failed parse or lowering leaves the module empty and sets
 * `error`, which `code` and `run` check before they look at the module.
 */
#include "lowering_harness.h"

#include <sstream>

#include "bytecode/disassemble.h"
#include "bytecode/validate.h"
#include "bytecode/vm/executor.h"
#include "phase0/syntax/reader.h"
#include "value/display.h"

namespace tavrine::compiler::testing {

namespace {

// "fn name [params]" with the body as its block, parsed as one form.
std::string wrap(std::string_view body, const std::vector<std::string>& parameters) {
  std::string text = "fn [";
  for (size_t i = 0; i < parameters.size(); ++i) {
    if (i) text += ' ';
    text += parameters[i];
  }
  text += "]\n";
  std::istringstream lines{std::string(body)};
  for (std::string line; std::getline(lines, line);) text += "  " + line + "\n";
  return text;
}

}  // namespace

// `fn.terms[1]` must be the bracketed parameter list. Registers are allocated in parameter order
// before the body is lowered, and the first failure ends the work and is returned.
Expected<Reg> lowerParametersAndBody(functionBuilder& b, const phase0::Form& fn) {
  const auto& params = fn.terms[1].items;
  for (size_t i = 0; i < params.size(); ++i) {
    auto r = b.allocateRegister(params[i].span);
    if (!r) return r;
    if (auto bound = b.bindParameter(*r, params[i]); !bound) return std::unexpected(bound.error());
    b.rememberRegisterTemplate(*r, parameterTypeTemplateInScope(i, b.typeParams, params[i]));
  }
  return b.compileBlock(std::span<const phase0::Form>(fn.children), true);
}

loweredSnippet lowerSnippet(std::string_view body, std::vector<std::string> parameters, snippetOptions options) {
  loweredSnippet out;
  auto parsed = phase0::Parse(wrap(body, parameters));
  if (!parsed.diagnostics.empty()) {
    out.error = parsed.diagnostics.front().Error();
    return out;
  }
  phase0::Form& fn = parsed.module->forms.front();

  programCompiler program;
  program.path = options.path;
  program.options.optimise = options.optimise;
  program.options.foldConstants = options.foldConstants;
  // Setup must not append to `program.functions`, since the snippet is written to index 0
  // afterwards.
  if (options.setup) options.setup(program);
  // The slot is taken before lowering so that functions appended meanwhile get later indices.
  program.functions.emplace_back();  // the snippet is function 0

  functionBuilder* b = program.transientBuilder();
  b->sourcePath = options.path;
  b->selfName = options.path + "::snippet";
  const auto& params = fn.terms[1].items;
  auto result = lowerParametersAndBody(*b, fn);
  if (!result) {
    out.error = result.error().text();
    // Both ways out release the builder, so `b` must not be used after this.
    program.releaseTransientBuilder(b);
    return out;
  }
  b->emit(bytecode::Opcode::RETURN, *result, 0, 0, 0, fn.span);
  program.functions[0] = b->function("$entry", static_cast<uint16_t>(params.size()), 0, *result);
  program.releaseTransientBuilder(b);

  out.module.Constants = program.constants;
  out.module.Functions = program.functions;
  out.module.Sources[options.path] = std::string(body);
  return out;
}

std::string loweredSnippet::code(size_t function) const {
  if (!error.empty()) return "error: " + error;
  if (function >= module.Functions.size()) return "no function " + std::to_string(function);
  std::string text;
  for (const auto& ins : module.Functions[function].Code) {
    text += bytecode::String(ins.Op);
    std::string operands = bytecode::instructionOperands(ins);
    if (!operands.empty()) text += " " + operands;
    text += "\n";
  }
  return text;
}

// The prefix tells which stage stopped: "error: " for parsing or lowering, "invalid: " for
// validation, "! " for execution.
std::string loweredSnippet::run(std::vector<value::Value> arguments) const {
  if (!error.empty()) return "error: " + error;
  if (auto valid = bytecode::Validate(module); !valid) return "invalid: " + valid.error().message;
  auto result = bytecode::ExecuteFunctionWithHost(bytecode::Limits{}, nullptr, 0, std::move(arguments), module);
  if (!result) return "! " + result.error().text();
  return "= " + value::Display(*result);
}

}  // namespace tavrine::compiler::testing
