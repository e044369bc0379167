/*
 * Tells whether a register's value answers to one dynamic tag. Most tags follow from the value's
 * kind, but Dict, View and Terminal also depend on keys: a map may be an ordinary dictionary, a
 * view or a terminal value. Those cases look inside through the shape helpers, which materialise a
 * source token only when its kind alone cannot settle the question.
 */
#include "value/collection.h"
#include "value/foreign.h"
#include "value/registers.h"
#include "value/tagged_dicts.h"
#include "value/vectors.h"

namespace tavrine::value {

namespace {

// Whether a register's plain form is a map or a generic list, decided
// without materialising what need not be.
bool materialisesToMap(const Value& v) {
  if (v.is(ObjectKind::Map) || v.is(ObjectKind::Dict)) return true;
  return v.is(ObjectKind::SourceToken) && materialize(v).is(ObjectKind::Map);
}

bool materialisesToList(const Value& v) {
  // A scalar has no object, so this test must come before kind() is read.
  if (!v.isObject()) return false;
  if (isMachineVectorKind(v.object()->kind())) return true;
  return v.is(ObjectKind::SourceTokenList) && materialize(v).is(ObjectKind::List);
}

// A VM dictionary materialises to a map, so it can be of view shape or
// terminal-tagged like one.
bool dictIsViewShaped(const DictValue& d) {
  const Value* tag = d.get("tag");
  const Value* props = d.get("props");
  const Value* children = d.get("children");
  // All three keys must be present with the right forms. A dictionary with tag "div" and a props
  // map still fails when children is Nil. The materialising checks run last, after the cheap ones.
  return tag && stringValue(*tag) && props && materialisesToMap(*props) && children && materialisesToList(*children);
}

bool dictIsTerminalTagged(const DictValue& d) {
  const Value* tag = d.get("$tavrine");
  auto text = tag ? stringValue(*tag) : std::nullopt;
  // A prefix test: "terminal" and any longer text starting with it pass, "command" does not. A
  // missing or non-string "$tavrine" gives false.
  return text && text->starts_with("terminal");
}

}  // namespace

bool dynamicValueHasTag(const Value& reg, uint8_t tag) {
  // Dereferences the object, so each case that calls it first rules out scalars.
  auto kind = [&]() { return reg.object()->kind(); };
  switch (static_cast<DynamicTag>(tag)) {
    case DynamicTag::Nil: return reg.isNil();
    case DynamicTag::Bool: return reg.isBool();
    case DynamicTag::Int: return reg.isInt();
    case DynamicTag::Float: return reg.isFloat();
    case DynamicTag::String: return reg.is(ObjectKind::String) || reg.is(ObjectKind::SourceTokenString);
    case DynamicTag::Vector:
      if (!reg.isObject()) return false;
      if (isMachineVectorKind(kind()) || kind() == ObjectKind::SourceTokenList || kind() == ObjectKind::RayFrame)
        return true;
      return kind() == ObjectKind::LazyJson && reg.as<LazyJson>()->isArray();
    case DynamicTag::Dict:
      if (!reg.isObject()) return false;
      switch (kind()) {
        case ObjectKind::Dict:
        case ObjectKind::SourceToken:
          return true;
        case ObjectKind::LazyJson:
          return reg.as<LazyJson>()->isObject();
        case ObjectKind::Map: {
          const Map& m = *reg.as<Map>();
          // A plain map gives up Dict once it has a view's shape or a terminal tag.
          return !isViewShaped(m) && !isTerminalTagged(m);
        }
        case ObjectKind::CompactTerminal: {
          Value map = *compactScreenMap(reg);
          return !isViewShaped(*map.as<Map>()) && !isTerminalTagged(*map.as<Map>());
        }
        default:
          return false;
      }
    case DynamicTag::Record: return reg.is(ObjectKind::Record);
    case DynamicTag::Variant: return reg.is(ObjectKind::Variant);
    case DynamicTag::Function: return reg.isFunctionMarker() || reg.is(ObjectKind::CapturedFunction);
    case DynamicTag::Task: return reg.is(ObjectKind::Task);
    case DynamicTag::View:
      if (reg.is(ObjectKind::Dict)) return dictIsViewShaped(*reg.as<DictValue>());
      return reg.is(ObjectKind::View) || (reg.is(ObjectKind::Map) && isViewShaped(*reg.as<Map>()));
    case DynamicTag::Terminal:
      if (reg.is(ObjectKind::Dict)) return dictIsTerminalTagged(*reg.as<DictValue>());
      if (auto map = compactScreenMap(reg)) return isTerminalTagged(*map->as<Map>());
      return reg.is(ObjectKind::Map) && isTerminalTagged(*reg.as<Map>());
  }
  // Reached for a tag byte above 12, which matches no value.
  return false;
}

}  // namespace tavrine::value
