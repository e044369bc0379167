// What the checking road says of a program that a native compiler refused.
// Every road that compiles from source asks it before it reports a
// refusal, so that `check`, `run`, `compile`, `release create`, `render`,
// `test` and the loop name the same first fault in the same words, and a
// second compiler's module is taken only for a program the checker accepts.
#pragma once

#include <optional>
#include <string>

#include "bytecode/module.h"
#include "compiler/error.h"

namespace tavrine::cmd {

struct CheckedVerdict {
  // The first of the checker's diagnostics, as a compile error that carries
  // it whole; nothing when the checker found no fault.
  std::optional<compiler::Failure> fault;
  // Whether the checker accepted the whole program. A script's top-level
  // expressions are outside what the checker reads (it checks applications
  // and modules of declarations), so a script is never accepted, even when
  // its declarations hold no fault.
  bool accepted = false;
};

// How the program stands before the checker.
enum class CheckedAs {
  // It declares an app: checked as `check` checks it.
  Application,
  // A plain program: its declarations are checked with its top-level
  // expressions left out, each in place of blanks so that every position
  // stays where it was written.
  Program,
  // A plain program the native compiler compiled as a script, whose `app`
  // lines are calls and so are left out with the other expressions.
  Script,
};

CheckedVerdict checkedVerdict(const std::string& entry, const bytecode::SourceMap& sources, CheckedAs as);

// The failure to report for the native refusal `native`: the checker's
// first fault when it has one, else `native` unchanged.
compiler::Failure firstFault(const compiler::Failure& native, const CheckedVerdict& verdict);

}  // namespace tavrine::cmd
