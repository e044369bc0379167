// The language service's records as the agent server's JSON values, and
// the one rule the check tool and the edit check share: an entry is
// checked as an application unless it declares a top-level test.
#pragma once

#include <string_view>

#include "language/service.h"
#include "support/error.h"
#include "tavrine/mcp/json.h"

namespace tavrine::mcp {

// The record as the language service writes it, as a value.
template <class Record>
Json languageValue(const Record& record) {
  json::Writer w(json::WriterOptions{.indent = false});
  language::writeJSON(w, record);
  auto text = w.finish();
  if (!text) return Json();
  auto value = parseJson(*text);
  return value ? *value : Json();
}

bool declaresTest(std::string_view source);

}  // namespace tavrine::mcp
