// A command-line ("cli") application runs once: main receives the
// program's arguments and returns a "std/cli.tvn::Response" record saying
// what to write to standard output and standard error and how to exit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "support/error.h"

namespace tavrine::appvm {

struct CLIResponse {
  std::string Stdout;
  std::string Stderr;
  int64_t ExitCode = 0;  // 0 to 255
};

// Each call makes its own executor behind a capability gate over `host`.
Result<CLIResponse> RunCLI(bytecode::Host* host, const bytecode::Limits& limits, std::span<const std::string> arguments,
                           std::shared_ptr<const bytecode::Module> module);

}  // namespace tavrine::appvm
