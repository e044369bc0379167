// View values: the prepared view descriptor, the element vectors of view
// assembly and the view itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "value/value.h"

namespace tavrine::value {

// Roles of a view's property names, as module preparation reads them.
enum class PropertyRole : uint8_t { ModelBinding = 1, Render = 2, Event = 3, Key = 4, Style = 5 };

// The prepared form of a MAKE_VIEW descriptor constant: the tag and the
// property names, NUL-separated in the constant's text.
struct ViewDescriptor {
  uint32_t identity = 0;  // constant index + 1 when prepared; 0 when parsed while running
  std::string tag;
  std::vector<std::string> propertyNames;
  std::vector<PropertyRole> propertyRoles;
  std::vector<bool> modelActions;      // at an "on-" name with a matching model binding
  std::vector<uint32_t> propertyOrder; // indices sorted by name, byte order
  uint32_t eventPropertyCount = 0;
  uint32_t renderPropertyCount = 0;
  bool bindInput = false;
  bool valid = false;
};

inline constexpr size_t kMaxViewProperties = 65'536;

ViewDescriptor parseViewDescriptor(std::string_view text);

// The element vector of view assembly: up to two elements in place, three
// or more all in `overflow`. Elements are persistent register values.
class ViewAssemblyVector final : public Object {
 public:
  ViewAssemblyVector() : Object(ObjectKind::ViewAssemblyVector) {}

  Value inlineElements[2];
  std::vector<Value> overflow;
  uint32_t count = 0;

  const Value& at(size_t i) const { return count <= 2 ? inlineElements[i] : overflow[i]; }
  // Sets the element count: fewer than three empties `overflow`, more sizes
  // it (keeping its capacity for reuse).
  void resize(uint32_t n);
  void set(size_t i, Value v) { (count <= 2 ? inlineElements[i] : overflow[i]) = std::move(v); }
  // Empties the vector for reuse, keeping the capacity of `overflow`.
  void clear();

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

// A view's properties or children: a compact vector, or a plain list.
struct ViewElements {
  Ref<ViewAssemblyVector> compact;
  Value values;  // a generic List when compact is empty

  size_t size() const;
  // Element i materialised (compact) or as it stands (plain list).
  Value at(size_t i) const;
  // Element i as a host value (compact) or as it stands (plain list).
  Value hostValue(size_t i) const;
  // Element i as the register it is (compact) or as it stands.
  const Value& raw(size_t i) const;
};

// A compact vector, or the materialised register when it is a generic list.
std::optional<ViewElements> viewElementsFromRegister(const Value& reg);

class ViewValue final : public Object {
 public:
  ViewValue() : Object(ObjectKind::View) {}

  std::shared_ptr<const ViewDescriptor> descriptor;
  ViewElements properties;
  ViewElements children;

  std::string_view tag() const { return descriptor ? std::string_view(descriptor->tag) : std::string_view(); }
  void clear();

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

inline const ViewValue* asView(const Value& v) { return v.is(ObjectKind::View) ? v.as<ViewValue>() : nullptr; }

}  // namespace tavrine::value
