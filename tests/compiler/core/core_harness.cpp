/*
 * Turns in-memory program texts into strings that tests can compare. Two helpers go through
 * CompileFiles, one stopping at its error and the other executing the module's entry; the third
 * drives the loader and form collection itself, so it ends before any bytecode exists. Failures
 * come back as text, not as test assertions.
 */
#include "core_harness.h"

#include "bytecode/vm/executor.h"
#include "compiler/modules/program_forms.h"
#include "phase0/syntax/render.h"
#include "value/display.h"

namespace tavrine::compiler::testing {

SourceFiles filesOf(const fileList& files) {
  SourceFiles out;
  // A path listed twice keeps its last text.
  for (const auto& [path, text] : files) out[path] = text;
  return out;
}

std::string compileError(const fileList& files, const std::string& entry) {
  auto m = CompileFiles(entry, filesOf(files));
  return m ? std::string() : m.error().text();
}

std::string qualifiedForms(const fileList& files, const std::string& entry, const EntryHook& hook) {
  SourceFiles sources = filesOf(files);
  Cancellation context;
  ParseStep parse = parseModuleSource;
  moduleLoader loader(context, sources, entry, parse, hook);
  if (auto r = loader.load(entry, phase0::Span{}, true, entry); !r) return "error: " + r.error().text();
  // Units whose path is not in runtimePaths are set to false here, before the forms are collected.
  for (linkedUnit* unit : loader.order) unit->runtime = loader.runtimePaths.count(unit->path) > 0;
  programCompiler program;
  auto forms = collectProgramForms(context, loader, entry, program);
  if (!forms) return "error: " + forms.error().text();
  // A large module's definitions are held, rewritten as they are shown.
  for (phase0::Form* form : *forms) program.showHeld(*form, true, true);
  std::string out;
  for (const phase0::Form* form : *forms) out += phase0::renderGeneratedForm(*form, 0) + "\n";
  return out;
}

std::string runProgram(const fileList& files, const std::string& entry) {
  auto m = CompileFiles(entry, filesOf(files));
  if (!m) return "error: " + m.error().text();
  // The entry gets no arguments and default limits; "add 1 2" with a summing add yields "= 3".
  auto result = bytecode::ExecuteFunctionWithHost(bytecode::Limits{}, nullptr, m->Entry, {}, *m);
  if (!result) return "! " + result.error().text();
  return "= " + value::Display(*result);
}

}  // namespace tavrine::compiler::testing
