// Checks programs made by the structural generators, at sizes and with
// small edits the input picks: macros that double their argument, function
// chains whose types grow or double, constants that recurse deep through
// closures, chains of imports. Each must end in a session or in
// diagnostics with codes and messages, within the expander's, checker's and
// evaluator's bounds: a crash, an abort on memory, a hang or a sanitizer
// report is a fault.
//
// Input: byte 0 picks the generator, byte 1 its size, byte 2 a second size;
// any bytes after are appended to the entry module as source.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "check/session/module_graph.h"
#include "phase0/structural_programs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace structural = tavrine::phase0::structural;
  if (size < 3) return 0;
  const int a = data[1];
  const int b = data[2];
  std::map<std::string, std::string> files;
  std::string entry = "main.tvn";
  switch (data[0] % 6) {
    case 0: files[entry] = structural::ruleDoubling(a % 32); break;
    case 1: files[entry] = structural::templateDoubling(a % 32); break;
    case 2: files[entry] = structural::functionChain(a, false); break;
    case 3: files[entry] = structural::functionChain(a % 24, true); break;
    case 4: files[entry] = structural::closureRecursion(b % 200, a * 1000); break;
    default:
      files = structural::useChain(a * 8);
      entry = "m0.tvn";
      break;
  }
  files[entry].append(reinterpret_cast<const char*>(data) + 3, size - 3);
  auto built = tavrine::check::newSessionFilesWithArguments(entry, files, false, {});
  if (!built.session == built.diagnostics.empty()) __builtin_trap();
  for (const auto& d : built.diagnostics)
    if (d.code.empty() || d.message.empty()) __builtin_trap();
  return 0;
}
