// Compiles arbitrary text as a one-module program: whatever the reader
// accepts must come out as a module that validates, or as a failure; a
// crash, hang, sanitizer report or an invalid module is a compiler fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytecode/codec.h"
#include "bytecode/validate.h"
#include "compiler/compile.h"
#include "phase0/syntax/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!tavrine::phase0::Parse(text).diagnostics.empty()) return 0;
  auto module = tavrine::compiler::CompileFiles("main.tvn", {{"main.tvn", text}});
  if (!module) return 0;
  if (!tavrine::bytecode::Validate(*module)) __builtin_trap();
  // Compiling again gives the same bytes.
  auto again = tavrine::compiler::CompileFiles("main.tvn", {{"main.tvn", text}});
  if (!again) __builtin_trap();
  auto first = tavrine::bytecode::Encode(*module);
  auto second = tavrine::bytecode::Encode(*again);
  if (!first || !second || *first != *second) __builtin_trap();
  return 0;
}
