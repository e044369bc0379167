#include "intrinsic/ray_frame.h"

#include <charconv>

#include "support/float_text.h"
#include "value/plain.h"

namespace tavrine::intrinsic {

using value::Value;

Value RayFrame::element(size_t i) const {
  size_t column = i / 5, field = i % 5;
  if (field == 0) return Value::floating(distances[column]);
  return Value::integer(metadata[4 * column + field - 1]);
}

Value RayFrame::Materialize() const {
  std::vector<Value> out;
  out.reserve(Len());
  for (size_t i = 0; i < Len(); ++i) out.push_back(element(i));
  return value::makeList(std::move(out));
}

void appendJSONFloat(std::string& out, double x) {
  // Cast results are finite by construction; a non-finite value has no
  // JSON text, and null keeps the array well formed.
  if (!floattext::appendJson(out, x)) out += "null";
}

std::string MarshalJSON(const RayFrame* frame) {
  if (!frame) return "null";
  std::string out;
  out.reserve(40 * frame->columns() + 2);
  out += '[';
  char buffer[24];
  for (size_t c = 0; c < frame->columns(); ++c) {
    if (c > 0) out += ',';
    appendJSONFloat(out, frame->distances[c]);
    for (size_t k = 0; k < 4; ++k) {
      out += ',';
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, frame->metadata[4 * c + k]);
      (void)ec;
      out.append(buffer, end);
    }
  }
  out += ']';
  return out;
}

}  // namespace tavrine::intrinsic
