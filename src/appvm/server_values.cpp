/*
 * Unpacks values returned by application code: a Result becomes its payload or a failure, and a
 * dictionary becomes a map.
 */
#include "appvm/server_values.h"

#include "value/display.h"
#include "value/plain.h"

namespace tavrine::appvm {

Result<value::Value> unwrappedResult(const value::Value& outcome, std::string_view prefix) {
  auto result = value::ResultValue(outcome);
  if (!result) return outcome;
  if (result->caseName == "Error") return fail(std::string(prefix) + value::stringifyValue(result->payload));
  return result->payload;
}

value::Ref<value::Map> dictEntries(const value::Value& dict) {
  // A plain map is handed back itself, not copied, so a write through the Ref changes the caller's
  // dictionary.
  if (const value::Map* plain = value::asMap(dict)) return value::Ref<value::Map>(const_cast<value::Map*>(plain));
  value::Ref<value::Map> map;
  if (!value::DictValueInto(dict, map)) return {};
  return map;
}

}  // namespace tavrine::appvm
