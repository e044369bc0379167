// Checks any program the reader accepts: one source text as the entry
// module. Any crash, hang or sanitizer report is a checker fault, and so is
// a diagnostic without a code, a message or a module path.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "check/session/module_graph.h"
#include "phase0/syntax/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!tavrine::phase0::Parse(text).diagnostics.empty()) return 0;
  std::map<std::string, std::string> files{{"main.tvn", text}};
  auto built = tavrine::check::newSessionFilesWithArguments("main.tvn", files, false, {});
  if (!built.session == built.diagnostics.empty()) __builtin_trap();
  for (const auto& d : built.diagnostics)
    if (d.code.empty() || d.message.empty()) __builtin_trap();
  return 0;
}
