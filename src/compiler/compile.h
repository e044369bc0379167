// The compiler's entry points: a program (an entry module path and the
// source text of every module by path) in, one validated, pruned and
// prepared bytecode module, or the first compile error, out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "compiler/compile_options.h"
#include "compiler/error.h"
#include "compiler/modules/linked_unit.h"
#include "compiler/modules/macro_modules.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/cancel.h"

namespace tavrine::compiler {

// Module path to source text.
using SourceFiles = std::map<std::string, std::string>;

// The parse step: reads one module's text into forms of this compilation
// alone (the compiler changes them in place).
using ParseStep = std::function<phase0::ParseResult(const std::string& path, std::string_view text)>;

// Called for the entry module after its forms are read and its imports
// loaded and before its declarations are registered. It may change the
// unit's forms. An error stops the compilation as it is. A program with a
// function that runs out of registers is loaded again, with fresh forms,
// and the hook called again: it keeps nothing from an earlier call.
using EntryHook = std::function<Expected<void>(const std::string& path, linkedUnit& unit, phase0::Module& parsed,
                                               const unitTable& loaded)>;

// Called once, after the first load's expansion and before qualification,
// with the units in load order and the recorded expansion steps. An
// observer that stops the compilation may take the steps and the units'
// forms, which nothing reads after it.
using ExpansionObserver = std::function<Expected<void>(const std::string& entry, const std::vector<linkedUnit*>& units,
                                                       std::vector<MacroExpansionStep>& steps)>;

// The normalised module path, or nothing for a refused one: empty, with a
// backslash, absolute, leaving its root, or with an extension other than
// ".tvn" (a path without one gets ".tvn").
std::optional<std::string> normalizeModulePath(std::string_view path);

// Reads the text with the reader; a standard module's own embedded text is
// read from the tree the build wrote for it (the same tree, sooner).
phase0::ParseResult parseModuleSource(const std::string& path, std::string_view text);

// A plain program of definitions alone: its refusal is the program's.
inline constexpr const char* kNoEntryExpressionMessage = "compiled input requires an entry expression after its definitions";

Expected<bytecode::Module> CompileFiles(const std::string& entry, const SourceFiles& files,
                                        const CompileOptions& options = {});
Expected<bytecode::Module> compileFilesContext(const Cancellation& context, const std::string& entry,
                                               const SourceFiles& files, const EntryHook& hook);
Expected<bytecode::Module> compileFilesWithModuleCache(const std::string& entry, const SourceFiles& files,
                                                       const EntryHook& hook, const ParseStep& parse,
                                                       const ExpansionObserver& observer, bool recordSteps = true);
// The driver. With an entry hook the module comes back as assembled:
// neither validated, pruned nor prepared. The observer sees the recorded
// expansion steps unless `recordSteps` is off.
Expected<bytecode::Module> compileFilesWithModuleCacheContext(const Cancellation& context, const std::string& entry,
                                                              const SourceFiles& files, const EntryHook& hook,
                                                              const ParseStep& parse,
                                                              const ExpansionObserver& observer,
                                                              bool recordSteps = true);

// The driver with a hook that may decline the entry module: when `*plainAfterHook` is set once loading
// is done, the module comes back as without a hook (validated, pruned and, unless the options say
// otherwise, prepared), the very module a compilation without one gives.
// `prunedAfterHook` says that the caller prunes the module it gets back with the hook, so that
// functions pruning will remove need not be finished.
Expected<bytecode::Module> compileFilesDeferringHook(const Cancellation& context, const std::string& entry,
                                                     const SourceFiles& files, const EntryHook& hook,
                                                     const ParseStep& parse, const ExpansionObserver& observer,
                                                     bool recordSteps, const bool* plainAfterHook,
                                                     const CompileOptions& options = {}, bool prunedAfterHook = false);

// The loaded (and expanded) modules of a program before qualification.
struct ExpandedFiles {
  std::string entry;
  std::vector<MacroModule> modules;
  std::vector<MacroExpansionStep> steps;
};
// Without `recordSteps` the expansion keeps no steps (a caller that shows
// none spares their copies).
Expected<ExpandedFiles> ExpandFilesWithTrace(const std::string& entry, const SourceFiles& files,
                                             bool recordSteps = true);

// One compiled test: its name, the index of its Bool function of no
// parameters, and the position of its name string.
struct CompiledTest {
  std::string Name;
  uint32_t Function = 0;
  std::string Path;
  int64_t Line = 0;
  int64_t Column = 0;
};

struct CompiledTests {
  bytecode::Module module;  // as assembled: neither validated, pruned nor prepared
  std::vector<CompiledTest> tests;  // source order
};

Expected<CompiledTests> CompileTestsFilesContext(const Cancellation& context, const std::string& path,
                                                 const SourceFiles& files);

// The index of the module's first function named exactly `name`, or
// "compiled application function %q is missing".
Expected<uint32_t> functionIndex(const std::string& name, const bytecode::Module& module);

}  // namespace tavrine::compiler
