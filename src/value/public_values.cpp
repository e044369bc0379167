/*
 * Turns machine values into the forms that leave it: JSON-ready, public and host values, Results
 * and errors. expand describes one level of a value, either as a finished leaf or as a List or Map
 * shape with children still to convert, and convert passes it to deepConvert for the whole value.
 * The Mode goes along at each level and decides what stays typed, what is materialized and how
 * variant cases are named. ViewReader picks among these forms according to whether the view's
 * properties are compact.
 */
#include "value/public_values.h"

#include <fmt/format.h>

#include "value/deep_convert.h"
#include "value/json_forms.h"
#include "value/dicts.h"
#include "value/foreign.h"
#include "value/records.h"
#include "value/registers.h"
#include "value/replacement.h"
#include "value/tagged_dicts.h"
#include "value/vectors.h"

namespace tavrine::value {

namespace {

// PublicText is the public form on its way into JSON text: the same values,
// but a variant's case is written as its display shows it.
enum class Mode : uint8_t { Json, JsonRegister, Public, PublicText };

bool isPublic(Mode mode) { return mode == Mode::Public || mode == Mode::PublicText; }

// Strings are objects too, but need no expansion, so they count as leaves next to the non-object
// values.
bool isLeafElement(const Value& v) { return !v.isObject() || v.is(ObjectKind::String); }

Expansion listOf(std::vector<Value> children) {
  Expansion e;
  e.shape = Expansion::Shape::List;
  e.children = std::move(children);
  return e;
}

Expansion expand(const Value& v, Mode mode) {
  if (!v.isObject()) {
    // Rebuilt through Value::boolean rather than passed on as it is; for the same reason a List
    // holding a bool is not taken as flat below.
    if (v.isBool()) return Expansion::leaf(Value::boolean(v.asBool()));
    return Expansion::leaf(v);
  }
  const Object* o = v.object();
  switch (o->kind()) {
    case ObjectKind::LazyJson:
      return Expansion::leaf(static_cast<const LazyJson*>(o)->materialize());
    case ObjectKind::IntVector:
    case ObjectKind::NonnegativeIntVector:
    case ObjectKind::TransientIntVector:
    case ObjectKind::FloatVector:
    case ObjectKind::BoolVector:
    case ObjectKind::StringVector:
      // The register form keeps the vector over its own storage. Only the copy's payload is
      // zeroed, so flags that mean something to a register, such as kNonnegativePayload, do not
      // travel with it.
      if (mode == Mode::JsonRegister) {
        Value typed = v;
        typed.setPayload(0);
        return Expansion::leaf(std::move(typed));
      }
      return Expansion::leaf(materialize(v));
    case ObjectKind::VectorReplacement:
      return listOf(static_cast<const VectorReplacement*>(o)->materialize().as<List>()->items);
    case ObjectKind::List: {
      const auto& items = static_cast<const List*>(o)->items;
      // A List of numbers and Strings, or an empty one, is returned as the same object. [1, "a"]
      // stays whole, while [1, true] or [1, [2]] is expanded because some element still has to
      // change.
      bool flat = true;
      for (const Value& x : items)
        if (!isLeafElement(x) || x.isBool()) {
          flat = false;
          break;
        }
      if (flat) {
        Value same = v;  // already JSON-ready and immutable: no copy
        // Clears kOwnedListPayload among others: the result shares the List, so it must not claim
        // that a register owns it.
        same.setPayload(0);
        return Expansion::leaf(std::move(same));
      }
      return listOf(items);
    }
    case ObjectKind::Map: {
      Expansion e;
      e.shape = Expansion::Shape::Map;
      for (const auto& [k, x] : static_cast<const Map*>(o)->entries) {
        e.keys.push_back(k);
        e.children.push_back(x);
      }
      return e;
    }
    case ObjectKind::Dict: {
      Expansion e;
      e.shape = Expansion::Shape::Map;
      // The dict is visited in no fixed order, so its entries go through a sorted map first; the
      // output order then depends on the keys alone.
      Map::Entries merged;
      static_cast<const DictValue*>(o)->eachInAnyOrder(
          [&](std::string_view k, const Value& x) { merged.insert_or_assign(std::string(k), x); });
      for (auto& [k, x] : merged) {
        e.keys.push_back(k);
        e.children.push_back(std::move(x));
      }
      return e;
    }
    case ObjectKind::Record: {
      Expansion e;
      e.shape = Expansion::Shape::Map;
      // Fields keep the order in which the record yields them and are not sorted, unlike the
      // entries of a dict.
      static_cast<const Record*>(o)->each([&](std::string_view k, const Value& x) {
        e.keys.emplace_back(k);
        e.children.push_back(x);
      });
      return e;
    }
    case ObjectKind::Variant: {
      const auto* var = static_cast<const Variant*>(o);
      Expansion e;
      e.shape = Expansion::Shape::Map;
      e.keys.push_back("case");
      // JSON text shows the case as its display does, without the declaring
      // module's path, on every road; hosts read the public form's name as
      // stored.
      e.children.push_back(makeString(mode == Mode::Public ? var->caseName : std::string(cutName(var->caseName))));
      // A case without payload gets no "value" key at all, so it stays distinct from a case whose
      // payload is nil.
      if (var->hasPayload) {
        e.keys.push_back("value");
        e.children.push_back(var->payload);
      }
      return e;
    }
    case ObjectKind::View: {
      const auto* view = static_cast<const ViewValue*>(o);
      Map::Entries props;
      // Without a descriptor there are no names and props stays empty. The loop stops at the
      // shorter side: three names and two properties give two entries.
      if (view->descriptor) {
        const auto& names = view->descriptor->propertyNames;
        for (size_t i = 0; i < names.size() && i < view->properties.size(); ++i)
          props.insert_or_assign(names[i], view->properties.raw(i));
      }
      std::vector<Value> children;
      children.reserve(view->children.size());
      for (size_t i = 0; i < view->children.size(); ++i) children.push_back(view->children.raw(i));
      Expansion e;
      e.shape = Expansion::Shape::Map;
      // Keys and children are paired by position, so both lists must change together. The keys
      // stand in sorted order, as they would coming from a Map.
      e.keys = {"children", "props", "tag"};
      e.children = {makeList(std::move(children)), makeMap(std::move(props)), makeString(std::string(view->tag()))};
      return e;
    }
    case ObjectKind::RayFrame:
      if (mode == Mode::JsonRegister) return Expansion::leaf(v);
      return Expansion::leaf(static_cast<const RayFrameValue*>(o)->flatList());
    case ObjectKind::SourceTokenString:
    case ObjectKind::SourceToken:
    case ObjectKind::SourceTokenList:
      // The materialized value may itself need expanding, so it goes through expand again under
      // the same mode.
      return expand(static_cast<const SourceTokenValue*>(o)->materialize(), mode);
    case ObjectKind::ViewAssemblyVector: {
      const auto* vec = static_cast<const ViewAssemblyVector*>(o);
      std::vector<Value> children;
      children.reserve(vec->count);
      for (size_t i = 0; i < vec->count; ++i) children.push_back(vec->at(i));
      return listOf(std::move(children));
    }
    case ObjectKind::CapturedFunction:
      // The public forms keep the function itself; the JSON forms replace it with its materialized
      // value.
      if (isPublic(mode)) return Expansion::leaf(v);
      return Expansion::leaf(materialize(v));
    case ObjectKind::CompactTerminal:  // hosts read the record; JSON its literal
      if (isPublic(mode)) return Expansion::leaf(v);
      return expand(*compactScreenMap(v), mode);
    default:
      return Expansion::leaf(v);
  }
}

Value convert(const Value& v, Mode mode) {
  return deepConvert(v, [mode](const Value& x) { return expand(x, mode); });
}

}  // namespace

// The two cases of Result, looked up once (null only past the budget of
// interned cases, when each value keeps its own names).
Value resultOK(const Value& plain) {
  // The lookup runs on the first call only. A null result is kept as well, so later calls go on
  // building the variant from names.
  static const VariantCase* const ok = internVariantCase("Result", "Ok");
  Value payload = persistentRegister(valueRegister(plain));
  return Value::object(ok ? make<Variant>(*ok, std::move(payload)) : make<Variant>("Result", "Ok", std::move(payload)));
}

Value resultError(std::string message) {
  static const VariantCase* const error = internVariantCase("Result", "Error");
  Value payload = makeString(std::move(message));
  return Value::object(error ? make<Variant>(*error, std::move(payload))
                             : make<Variant>("Result", "Error", std::move(payload)));
}

// Gives a caller one level at a time through the same expand that jsonRegisterValue and
// publicTextValue use, which keeps text written directly in step with the built forms. A form
// other than Register is treated as public text.
Expansion expandJsonForm(const Value& v, JsonForm form) {
  return expand(v, form == JsonForm::Register ? Mode::JsonRegister : Mode::PublicText);
}

Value jsonValue(const Value& plain) { return convert(plain, Mode::Json); }
Value jsonRegisterValue(const Value& reg) { return convert(reg, Mode::JsonRegister); }
Value publicRegisterValue(const Value& reg) { return convert(reg, Mode::Public); }
Value publicTextValue(const Value& reg) { return convert(reg, Mode::PublicText); }

// Works on the outermost value only: elements inside a list or map are not converted. Values
// outside the three cases are returned unchanged.
Value hostRegisterValue(const Value& reg) {
  if (reg.isBool()) return Value::boolean(reg.asBool());
  if (reg.isFunctionMarker()) return Value::directFunction(reg.functionIndex());
  if (reg.is(ObjectKind::VectorReplacement)) return reg.as<VectorReplacement>()->materialize();
  return reg;
}

Value ViewReader::CallableProperty(size_t i) const { return view_->properties.hostValue(i); }

Value ViewReader::PublicProperty(size_t i) const {
  // Compact properties are held as registers and take the public register form; the others are
  // plain values and take the JSON form.
  if (view_->properties.compact) return publicRegisterValue(view_->properties.raw(i));
  return jsonValue(view_->properties.raw(i));
}

namespace {

// The element type and storage of a typed vector, for reuse checks.
struct TypedStorage {
  int elementType = 0;  // 0 none, 1 Int, 2 Float, 3 Bool, 4 String
  const void* data = nullptr;
  size_t size = 0;
};

// The data pointer is borrowed from the vector, so the result is only good while `v` is alive.
TypedStorage typedStorage(const Value& v) {
  if (const IntVector* x = asIntVector(v)) return {1, x->items().data(), x->size()};
  if (const FloatVector* x = asFloatVector(v)) return {2, x->items().data(), x->size()};
  if (const BoolVector* x = asBoolVector(v)) return {3, x->items().data(), x->size()};
  if (const StringVector* x = asStringVector(v)) return {4, x->items().data(), x->size()};
  return {};
}

}  // namespace

Value ViewReader::TransportPropertyReusing(size_t i, const Value& previous) const {
  const Value& property = view_->properties.raw(i);
  if (!view_->properties.compact) return jsonValue(property);
  TypedStorage now = typedStorage(property);
  // Must come before the comparison: two untyped values would both read as type 0, size 0, and
  // `previous` would be returned for an unrelated property.
  if (now.elementType == 0) return jsonRegisterValue(property);
  TypedStorage before = typedStorage(previous);
  // Type, length and address must all agree. An Int vector of 3 over the same buffer gives back
  // `previous`, but one of 4 over that buffer does not. Empty vectors of one type match whatever
  // their addresses.
  if (before.elementType == now.elementType && before.size == now.size &&
      (before.data == now.data || now.size == 0))
    return previous;
  Value typed = property;
  typed.setPayload(0);
  return typed;
}

RuntimeError runtimeError(std::string_view sourcePath, std::string_view functionName,
                          std::span<const SourceLocation> locations, size_t instruction, std::string_view message) {
  RuntimeError e;
  e.path = std::string(sourcePath);
  // With three locations, instruction 2 is reported at its own place, while instruction 3 in
  // "main" gives 1:1 and "main instruction 3: ..." so that the failing spot can still be found. An
  // empty span takes the second path for every instruction.
  if (instruction < locations.size()) {
    e.line = locations[instruction].line;
    e.column = locations[instruction].column;
    e.message = std::string(message);
  } else {
    e.line = 1;
    e.column = 1;
    e.message = fmt::format("{} instruction {}: {}", functionName, instruction, message);
  }
  return e;
}

}  // namespace tavrine::value
