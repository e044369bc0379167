/*
 * Parses a source text and looks for a top-level form headed "test"; a text that yields no module
 * counts as having none.
 */
#include "tavrine/mcp/language_values.h"

#include "phase0/syntax/reader.h"

namespace tavrine::mcp {

bool declaresTest(std::string_view source) {
  const phase0::ParseResult parsed = phase0::Parse(source);
  if (!parsed.module) return false;
  for (const phase0::Form& form : parsed.module->forms)
    if (form.Head() == "test") return true;
  return false;
}

}  // namespace tavrine::mcp
