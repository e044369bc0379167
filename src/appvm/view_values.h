// Small readers of the values that views, keyed sequences and terminals are
// made of, shared by the renderers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "value/collection.h"
#include "value/plain.h"
#include "value/value.h"
#include "value/views.h"

namespace tavrine::appvm {

// The items of a Vector in any of its storages, each as a host value.
class ChildItems {
 public:
  size_t size() const { return count_; }
  value::Value at(size_t i) const;

 private:
  friend std::optional<ChildItems> childItemsOf(const value::Value& v);
  value::Value holder_;
  std::optional<value::CollectionValues> view_;
  const value::ViewAssemblyVector* compact_ = nullptr;
  size_t count_ = 0;
};

// Generic and typed lists, replacement layers and compact element lists.
std::optional<ChildItems> childItemsOf(const value::Value& v);
// Only the compact element list of the machine.
bool isCompactElementList(const value::Value& v);

// A String becomes the key unchanged, an Int its decimal; false otherwise.
bool setKey(std::string& key, const value::Value& v);
bool isKeyValue(const value::Value& v);

// The function a plain, direct or closure function value names.
std::optional<uint32_t> functionIndexOf(const value::Value& v);
// 2 for the events whose actions take the event value too, else 1.
unsigned eventActionArity(std::string_view event);

// The "$tavrine" tag of a plain or machine dictionary, empty otherwise.
std::string_view taggedKind(const value::Value& v);
// An entry of a plain or machine dictionary.
const value::Value* dictEntry(const value::Value& v, std::string_view key);
bool isDictionary(const value::Value& v);

}  // namespace tavrine::appvm
