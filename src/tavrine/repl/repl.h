// The read-eval-print loop: each entry is compiled together with the
// declarations kept from earlier entries and run on the virtual machine,
// then its value, "ok" for a new declaration, or its diagnostics are
// printed. It works the same on a terminal and on piped input; only the
// banner and the prompts depend on whether the input is a terminal.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/vm/executor.h"
#include "compiler/error.h"
#include "phase0/syntax/syntax_tree.h"
#include "support/error.h"

namespace tavrine::repl {

// Where the loop's text goes; a failed write ends the loop with the error.
using ReplOutput = std::function<Result<void>(std::string_view)>;

struct SubmitResult {
  std::string kind;  // "declaration", "value", or empty with diagnostics
  std::string text;
  std::vector<phase0::Diagnostic> diagnostics;
};

// The loop's state: the declarations kept so far, and the host that the
// entries' tasks run on.
struct vmREPL {
  std::string kept;
  bytecode::Host* host = nullptr;

  SubmitResult Submit(std::string_view entry);
};

// Reads entries from `input` until its end or ":quit"; the error of a
// failed read or write.
Result<void> runREPL(int input, const ReplOutput& output, bool interactive, bytecode::Host* host);

// A trimmed line that begins with ":"; whether the loop must end.
Result<bool> handleREPLCommand(vmREPL& state, std::string_view command, const ReplOutput& output);

// Submits the entry and prints its outcome.
Result<void> submitREPL(vmREPL& state, std::string_view entry, const ReplOutput& output);

// The kept source with the trimmed entry after a blank line.
std::string appendVMREPLSource(std::string_view kept, std::string_view entry);

// A compile or run failure as the one diagnostic the loop prints.
phase0::Diagnostic replDiagnostic(const compiler::Failure& failure);
phase0::Diagnostic replDiagnostic(const bytecode::ExecError& failure);

// How the entry that a line begins goes on: not at all (it is run at
// once), until a blank line, or while the lines after it are indented (a
// record literal, whose fields are its indented lines; an unindented line
// ends it and begins the next entry).
enum class Continuation { None, UntilBlank, WhileIndented };

// The continuation of the entry that `line` begins, the records declared
// in `kept` being known.
Continuation replContinuation(std::string_view line, std::string_view kept);

// Whether the entry that this line begins goes on over further lines, with
// nothing kept.
bool replStartsMultiline(std::string_view line);

}  // namespace tavrine::repl
