// Reads, copies, serialises and formats arbitrary bytes; any crash, hang or
// sanitizer report is a reader fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "phase0/syntax/format.h"
#include "phase0/syntax/reader.h"
#include "phase0/syntax/syntax_clone.h"
#include "phase0/syntax/syntax_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tavrine::phase0::ParseResult parsed = tavrine::phase0::Parse(text);
  tavrine::phase0::ParseResult copy = tavrine::phase0::CloneParseResult(parsed);
  (void)tavrine::phase0::ParseResultJSON(copy, {.indent = false});
  tavrine::phase0::FormatResult formatted = tavrine::phase0::Format(text);
  if (formatted.diagnostics.empty() && !formatted.text.empty()) {
    // The layout is a fixpoint.
    if (tavrine::phase0::Format(formatted.text).text != formatted.text) __builtin_trap();
  }
  return 0;
}
