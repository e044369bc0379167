#include "bytecode/vm/value_ops.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/float_text.h"
#include "value/collection.h"
#include "value/functions.h"
#include "value/host_access.h"
#include "value/public_values.h"
#include "value/registers.h"
#include "value/strings.h"

namespace tavrine::bytecode::vm {

Value resultOK(Value v) { return value::resultOK(v); }

Value resultError(std::string message) { return value::resultError(std::move(message)); }

Value materialize(const Value& v) { return value::materialize(v); }

bool valuesEqual(const Value& a, const Value& b) {
  // Deep equality materialises lazy JSON as it meets it, so the registers
  // need only their shallow plain forms.
  return value::compactRegistersEqual(a, b);
}


void writePublicJson(json::Writer& w, const Value& v) {
  value::writePublicTextJson(w, v);
}

}  // namespace tavrine::bytecode::vm
