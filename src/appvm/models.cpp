// Application models: records, VM dictionaries and host maps, and when two
// of them are equal. Every comparison and conversion below walks nested
// values with the value layer's explicit stacks.
#include "appvm/callables.h"
#include "appvm/session.h"
#include "bytecode/vm/machine_values.h"
#include "value/dicts.h"
#include "value/records.h"

namespace tavrine::appvm {

const bytecode::Function* callableFunction(const bytecode::Module& module, const value::Value& v) {
  bytecode::vm::Callee callee;
  // Null means either not callable or an index outside the module; otherwise the pointer is into
  // the module and lives no longer than it.
  if (!bytecode::vm::calleeOf(v, callee) || callee.index >= module.Functions.size()) return nullptr;
  return &module.Functions[callee.index];
}

std::optional<std::string> applicationModelType(const value::Value& v) {
  // The empty name marks an untyped map or Dict, while no value at all means that this cannot be a
  // model.
  if (value::asMap(v) || value::asDict(v)) return std::string();
  if (auto type = value::RecordType(v)) return std::string(*type);
  return std::nullopt;
}

std::optional<ApplicationModel> applicationModel(const value::Value& v) {
  if (value::asMap(v)) return ApplicationModel{"", v.ref<value::Map>()};
  value::Ref<value::Map> map;
  if (value::DictValueInto(v, map)) return ApplicationModel{"", std::move(map)};
  if (auto record = value::RecordValue(v)) return ApplicationModel{std::string(record->typeName), record->fields};
  return std::nullopt;
}

// Two values of the same representation are compared directly. Mixed pairs, such as a Dict and a
// host map, are first brought to a type name and entries, so a record of type "T" never equals an
// untyped map with the same fields. When either side is no model, plain value equality decides.
bool applicationModelsEqual(const value::Value& a, const value::Value& b) {
  if ((value::asDict(a) && value::asDict(b)) || (value::asRecord(a) && value::asRecord(b)))
    return value::CompactModelsEqual(a, b).value_or(false);
  if (value::asMap(a) && value::asMap(b)) return value::ValuesEqual(a, b);
  auto ma = applicationModel(a);
  auto mb = applicationModel(b);
  if (ma && mb)
    return ma->typeName == mb->typeName &&
           value::ValuesEqual(value::Value::object(ma->entries), value::Value::object(mb->entries));
  return value::ValuesEqual(a, b);
}

}  // namespace tavrine::appvm
