#include "bytecode/vm/value_ops.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/float_text.h"
#include "support/unicode.h"
#include "support/utf8.h"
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

std::string_view trimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    utf8::Decoded d = utf8::decode(text, start);
    if (!d.valid || !unicode::isSpace(d.rune)) break;
    start += d.length;
  }
  size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last code point.
    size_t p = end - 1;
    while (p > start && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80 && end - p < 4) --p;
    utf8::Decoded d = utf8::decode(text, p);
    if (!d.valid || p + d.length != end || !unicode::isSpace(d.rune)) break;
    end = p;
  }
  return text.substr(start, end - start);
}

void writePublicJson(json::Writer& w, const Value& v) {
  value::writeJsonRegister(w, value::publicRegisterValue(v));
}

}  // namespace tavrine::bytecode::vm
