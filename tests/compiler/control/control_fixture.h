// Small programs for the function and control lowering tests: declared
// functions, records, variants and protocol methods put straight into a
// program compiler (as assembly would), every body lowered through the
// builder, and the module run on the machine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../lowering_harness.h"
#include "bytecode/module.h"
#include "compiler/program_compiler.h"
#include "value/value.h"

namespace tavrine::compiler::testing {

// One declared function of the test module "main.tvn".
struct declaredFunction {
  std::string name;                     // unqualified; qualified as "main.tvn::" + name
  std::vector<std::string> parameters;  // terms as written: "x", "x:Int", "[a b]"
  std::string body;                     // lines, children indented by two blanks
  std::string resultType;               // declared result type, empty when none
  bool async = false;
  std::vector<std::string> typeParams;
  std::optional<valueKind> resultKind;  // else the kind the result type names
};

struct recordField {
  std::string name;
  std::string type;
};

struct variantCase {
  std::string name;
  std::string payloadType;  // empty: none, unless `payload` is set
  bool payload = false;
};

// A program of declared functions; function 0 is the entry, whose body is
// `entry` with the parameters `entryParameters`.
struct testProgram {
  std::string entry;
  std::vector<std::string> entryParameters;
  std::vector<declaredFunction> functions;
  std::function<void(programCompiler&)> setup;  // records, variants, protocols
  bool optimise = false;
  bool entryAsync = false;
  std::string entryResultType;
  // Names written in the bodies that stand for names of other modules
  // ("route" for "std/server.tvn::route").
  std::map<std::string, std::string> imports;
};

struct loweredProgram {
  std::string error;  // "path:line:column: message", empty on success
  bytecode::Module module;
  std::vector<std::string> constants;  // the String constants, in pool order

  std::string code(size_t function = 0) const;
  std::string run(std::vector<value::Value> arguments = {}) const;
  // The index of the function of that name, or -1.
  int functionIndex(const std::string& name) const;
};

loweredProgram lowerProgram(const testProgram& program);

// Declarations for `setup`.
void declareRecord(programCompiler& p, const std::string& name, const std::vector<recordField>& fields,
                   std::vector<std::string> typeParams = {});
void declareVariant(programCompiler& p, const std::string& name, const std::vector<variantCase>& cases,
                    std::vector<std::string> typeParams = {});
void declareResult(programCompiler& p);
// A protocol method of one parameter with implementations: type name to
// declared function name (unqualified, of "main.tvn").
void declareProtocolMethod(programCompiler& p, const std::string& name, int parameterCount,
                           const std::vector<std::pair<std::string, std::string>>& implementations);

bool typeServicesReady();

#define SKIP_WITHOUT_TYPES()                                                                    \
  do {                                                                                          \
    if (!::tavrine::compiler::testing::typeServicesReady()) GTEST_SKIP() << "needs the type services"; \
  } while (0)

inline value::Value Int(int64_t v) { return value::Value::integer(v); }

}  // namespace tavrine::compiler::testing

namespace tavrine::compiler::testing {

struct codeCase {
  std::string body;
  std::vector<std::string> parameters;
  std::string code;  // instruction lines, or "error: ..." for a compile error
};

struct runCase {
  std::string body;
  std::vector<std::string> parameters;
  std::vector<value::Value> arguments;
  std::string expected;  // "= value", "! run-time error" or "error: compile error"
};

// Each case's snippet against its expectation.
void expectCodes(const std::vector<codeCase>& cases, snippetOptions options = {});
void expectRuns(const std::vector<runCase>& cases, snippetOptions options = {});
// The same for programs: each case's body and parameters are the entry of
// `base`.
void expectProgramCodes(const testProgram& base, const std::vector<codeCase>& cases);
void expectProgramRuns(const testProgram& base, const std::vector<runCase>& cases);

}  // namespace tavrine::compiler::testing
