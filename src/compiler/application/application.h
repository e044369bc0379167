// Applications: the `app` declaration of the entry module becomes ordinary
// forms (the lifecycle functions of a desktop or terminal application, or
// the main function of a command-line or server one, and the call that
// ends the entry function) before the rest of the compiler reads it; the
// compiled module then carries its application record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bytecode/module.h"
#include "compiler/compile.h"
#include "compiler/error.h"
#include "compiler/modules/linked_unit.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/cancel.h"

namespace tavrine::compiler {

// The refusal of a program that declares no app: the one application
// error that says nothing about the program's own faults.
inline constexpr const char* kNoNamedAppMessage = "application bytecode requires one named app";

// What the lowering of the declaration made; the names are unqualified.
struct linkedApplication {
  std::string name;
  std::string surface;     // "cli", "server", "gui" or "tui"
  std::string initName;    // gui and tui
  std::string updateName;  // gui and tui
  std::string viewName;    // gui and tui
  std::string startName;   // gui and tui with a `start` line
  std::string mainName;    // cli and server
  std::set<std::string> capabilities;
};

// Replaces the entry unit's forms: the declaration out, the generated
// functions and the final call in. On failure the unit is as it was.
Expected<linkedApplication> lowerApplication(const std::string& path, linkedUnit& unit,
                                             const phase0::Span& moduleSpan, const unitTable& loaded);

// The named function's declaration as written, found through the entry
// unit's selections and import aliases.
Expected<bool> linkedFunctionAsync(const linkedUnit& unit, const unitTable& loaded,
                                   const phase0::Term& function);
Expected<size_t> linkedFunctionArity(const linkedUnit& unit, const unitTable& loaded,
                                     const phase0::Term& function);
// The `def` form itself and the path of the module that declares it.
struct linkedDeclaration {
  const phase0::Form* form = nullptr;
  std::string path;
};
Expected<linkedDeclaration> linkedFunctionDeclaration(const linkedUnit& unit, const unitTable& loaded,
                                                      const phase0::Term& function);

// `def NAME [PARAMETERS]` with the body as its one child, all at `span`.
phase0::Form syntheticFunction(const std::string& name, const std::vector<std::string>& parameters,
                               phase0::Form body, const phase0::Span& span);
// ALIAS.Request with empty method, path, query, headers and body.
phase0::Form emptyServerRequest(const std::string& alias, const phase0::Span& span);

struct CompiledApplication {
  bytecode::Module Module;  // pruned, prepared and validated; its Application is set
  std::string Name;
  std::string Surface;
  uint32_t Init = 0;
  uint32_t Update = 0;
  uint32_t View = 0;
  std::optional<uint32_t> Start;
  std::optional<uint32_t> Main;
  std::set<std::string> Capabilities;
};

// The context's own error comes back unchanged, so a caller can tell a
// cancellation or an expired deadline from a compile failure.
Expected<CompiledApplication> CompileApplicationFilesContext(const Cancellation& context, const std::string& entry,
                                                             const SourceFiles& files);
Expected<CompiledApplication> compileApplicationFilesWithModuleCacheContext(const Cancellation& context,
                                                                            const std::string& entry,
                                                                            const SourceFiles& files,
                                                                            const ParseStep& parse);
// The application compiler, except that an entry module declaring no named
// app is compiled on as a plain program: `plain` then holds what
// CompileFiles gives with `options`, and the answer is the application's
// refusal. An application's module is prepared whatever the options say.
Expected<CompiledApplication> CompileApplicationOrPlainFiles(const std::string& entry, const SourceFiles& files,
                                                             std::optional<Expected<bytecode::Module>>& plain,
                                                             const CompileOptions& options = {});

}  // namespace tavrine::compiler
