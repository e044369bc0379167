// Whole programs through the driver, for the core's tests: the error a
// program fails with, the forms qualification hands to assembly, the
// compiled module.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "compiler/compile.h"

namespace tavrine::compiler::testing {

using fileList = std::vector<std::pair<std::string, std::string>>;

SourceFiles filesOf(const fileList& files);

// The failure's text, or "" when the program compiles.
std::string compileError(const fileList& files, const std::string& entry = "main.tvn");

// The collected forms in source notation after loading and qualification,
// one per line (children indented), or "error: ..." with the failure.
std::string qualifiedForms(const fileList& files, const std::string& entry = "main.tvn", const EntryHook& hook = {});

// The entry function's result run on the machine: "= value" or "! error",
// or "error: ..." when the program does not compile.
std::string runProgram(const fileList& files, const std::string& entry = "main.tvn");

}  // namespace tavrine::compiler::testing
