/*
 * Makes the objects that stand for names used as values: each function fills a new object and
 * wraps it as a Value, without checking that the name is declared.
 */
#include "check/eval/session_values.h"

#include "check/eval/values.h"
#include "value/records.h"

namespace tavrine::check {

using namespace tavrine::phase0;

value::Value namedFunctionValue(std::string name) {
  auto f = value::make<FunctionValue>();
  f->name = std::move(name);
  return value::Value::object(std::move(f));
}

value::Value builtinFunctionValue(std::string name, const Span& at) {
  auto f = value::make<FunctionValue>();
  f->name = std::move(name);
  // This place is all that sets the object apart from one made by namedFunctionValue.
  f->builtinAt = at;
  return value::Value::object(std::move(f));
}

value::Value recordTypeValue(std::string name) {
  auto r = value::make<RecordTypeValue>();
  r->name = std::move(name);
  return value::Value::object(std::move(r));
}

value::Value variantCaseValue(std::string typeName, std::string caseName) {
  return value::Value::object(value::make<value::Variant>(std::move(typeName), std::move(caseName)));
}

}  // namespace tavrine::check
