// How values leave the machine: Result values, the JSON form and JSON
// text, public values, host values, view readers and run-time errors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "support/error.h"
#include "support/json_writer.h"
#include "value/runtime_error.h"
#include "value/views.h"

namespace tavrine::value {

// Result values: the variant "Result" with "Ok" (a persistent value) or
// "Error" (a String message).
Value resultOK(const Value& plain);
Value resultError(std::string message);

// The JSON form of a plain value, and of a register (typed vectors stay
// typed over their own storage, ray frames pass through).
Value jsonValue(const Value& plain);
Value jsonRegisterValue(const Value& reg);
// Compact JSON text of a value that jsonRegisterValue prepared; fails with
// "json: unsupported value: NaN" (or +Inf, -Inf).
Result<std::string> marshalJSONRegister(const Value& jsonReady);
// The same into a caller's writer (indented or not); a value without JSON
// text makes the writer fail, and so does a text that grows past `limit`
// bytes (the walk stops there).
void writeJsonRegister(json::Writer& w, const Value& jsonReady, size_t limit = SIZE_MAX);
// The text of jsonRegisterValue(reg), or of publicTextValue(reg), written
// straight from the register: the same bytes, without building the form.
void writeRegisterJson(json::Writer& w, const Value& reg, size_t limit = SIZE_MAX);
void writePublicTextJson(json::Writer& w, const Value& reg, size_t limit = SIZE_MAX);
// JSON_STRINGIFY: Ok with the text, or Error with the encoder's message.
Value jsonStringify(const Value& reg);

Value publicRegisterValue(const Value& reg);
// The public form made to be written as JSON text: variant cases carry no
// module path, as in jsonRegisterValue's text.
Value publicTextValue(const Value& reg);
Value hostRegisterValue(const Value& reg);

// A host's read access to a view's properties, by descriptor index.
class ViewReader {
 public:
  explicit ViewReader(Ref<ViewValue> view) : view_(std::move(view)) {}
  const ViewValue& view() const { return *view_; }
  size_t count() const { return view_->properties.size(); }

  Value CallableProperty(size_t i) const;
  Value PublicProperty(size_t i) const;
  // The property in a form handed on without copying; `previous` itself
  // when it is a typed list over the same storage.
  Value TransportPropertyReusing(size_t i, const Value& previous) const;

 private:
  Ref<ViewValue> view_;
};

struct SourceLocation {
  uint32_t line = 0;
  uint32_t column = 0;
};
// The error of a failed instruction: at its location, or at 1:1 with
// "NAME instruction N: " before the message when it has none.
RuntimeError runtimeError(std::string_view sourcePath, std::string_view functionName,
                          std::span<const SourceLocation> locations, size_t instruction,
                          std::string_view message);

}  // namespace tavrine::value
