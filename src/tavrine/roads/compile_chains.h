// The three compiler chains of the roads that start from source. The
// native compiler answers first; when it refuses a program, the checking
// road's first fault is reported where it finds one, so that every road
// names the same fault as `check`. An application or test module that it
// accepts is refused still when the checker finds a fault in it, so that no
// road runs or writes what `check` and the editor refuse; a script's
// declarations are checked the same way (its top-level expressions are
// outside what the checker reads). On the artifact
// roads (compile, release, render, the loop) the embedded self-hosted
// compiler may supply the module, but only for a program the checker
// accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bytecode/module.h"
#include "compiler/compile_options.h"
#include "compiler/error.h"
#include "support/cancel.h"
#include "support/error.h"

namespace tavrine::cmd {

struct CompiledTestCase {
  std::string name;
  uint32_t function = 0;  // index of the test's generated function
  std::string path;
  int64_t line = 0;
  int64_t column = 0;
};

struct TestCompileResult {
  bytecode::Module module;  // as assembled: validated by the executor that runs it
  std::vector<CompiledTestCase> tests;
};

// `context` absent: a context that never ends.
Result<TestCompileResult> compileTestsContext(const std::optional<Cancellation>& context, const std::string& entry,
                                              const bytecode::SourceMap& sources);

// The application compiler; when it refuses a program, the checker's first
// fault, else the native error. The module carries its application record.
Result<bytecode::Module> compileApplicationContext(const std::optional<Cancellation>& context,
                                                   const std::string& entry, const bytecode::SourceMap& sources);

// Application first, then the plain program. When both refuse: the
// checker's first fault; else, for a program the checker accepts whole and
// a refusal that is no limit of the program, the self-hosted compiler's
// module; else the application compiler's error for a program that
// declares an app, the plain compiler's for any other.
Result<bytecode::Module> compileModule(const std::string& entry, const bytecode::SourceMap& sources,
                                       const compiler::CompileOptions& options = {});
// The same chain with the failure as the compiler gave it, so a caller can
// place a compile error (the loop prints it as a diagnostic).
compiler::Expected<bytecode::Module> compileModuleFailure(const std::string& entry, const bytecode::SourceMap& sources,
                                                          const compiler::CompileOptions& options = {});

struct CompiledArtifact {
  std::string bytes;  // the encoded bytecode file
  bytecode::Module module;
};

// Compiles the workspace of `path` with `compileModule`; the module carries
// the workspace's sources unless `strip` is set, then none at all.
Result<CompiledArtifact> compileSourceArtifact(const std::string& path, bool strip);
// Writes the artifact to `output` (mode 0644, one plain write).
Result<void> compileFile(const std::string& source, const std::string& output, bool strip);

}  // namespace tavrine::cmd
