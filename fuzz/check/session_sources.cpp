// Builds a checking session from arbitrary source maps. The input is split
// at NUL bytes into path, text, path, text, ...; the first path is the
// entry, and the first byte's low bit asks for an application. Any crash,
// hang or sanitizer report is a fault, and so is an answer that is both a
// session and diagnostics, or neither.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "check/session/check_files.h"
#include "check/session/module_graph.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool requireApp = !input.empty() && (input.front() & 1);
  std::vector<std::string_view> pieces;
  for (size_t start = 0;;) {
    size_t nul = input.find('\0', start);
    pieces.push_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  std::map<std::string, std::string> files;
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) files[std::string(pieces[i])] = std::string(pieces[i + 1]);
  std::string entry(pieces.front());

  auto built = tavrine::check::newSessionFilesWithArguments(entry, files, requireApp, {"an", "argument"});
  if (!built.session == built.diagnostics.empty()) __builtin_trap();
  for (const auto& d : built.diagnostics)
    if (d.code.empty() || d.message.empty()) __builtin_trap();
  auto signatures = tavrine::check::InferFunctionSignatures(entry, files);
  if (!signatures.signatures == signatures.diagnostics.empty()) __builtin_trap();
  return 0;
}
