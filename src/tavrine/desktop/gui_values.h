// How the desktop renderer reads a view node: its properties as texts,
// flags and integers, the text of its descendants, list-valued properties
// in the forms the machine hands them over, and widget paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "appvm/view.h"
#include "value/value.h"

namespace tavrine::desktop {

// The property's value, or null when the node does not have it.
const value::Value* nativeGUIProperty(const appvm::View& node, std::string_view name);
// The id of the node's handler of `event`; empty when there is none.
std::string_view nativeGUIHandler(const appvm::View& node, std::string_view event);

// A String as it is, an Int in decimal, a Float in its shortest display
// form, a Bool as true or false; empty for an absent value and any other.
std::string nativeGUIString(const value::Value* v);
// Only a Bool true is true.
bool nativeGUIBool(const value::Value* v);
// An Int as it is, a Float truncated toward zero (when it fits); the
// default otherwise.
int64_t nativeGUIInt(const value::Value* v, int64_t fallback);

// The texts of every text node below `node`, in document order, joined
// without separators; the node's own text is not used.
std::string nativeGUIText(const appvm::View& node);

// ".wN" under the root window, PARENT ".wN" under any other parent.
std::string nativeGUIChildPath(std::string_view parent, uint64_t number);

// A list-valued property: a generic list, a list of integers or a list of
// texts.
class nativeGUIVector {
 public:
  size_t len() const;
  // The element as an integer: from the integer form, or an Int element of
  // the generic form.
  std::optional<int64_t> integer(size_t i) const;
  // The element as a text: from the text form, or a String element of the
  // generic form.
  std::optional<std::string_view> string(size_t i) const;

 private:
  friend std::optional<nativeGUIVector> inspectNativeGUIVector(const value::Value* v);
  const value::Value* value_ = nullptr;
};

// The vector of a list-valued property; nothing for any other value, an
// absent one included.
std::optional<nativeGUIVector> inspectNativeGUIVector(const value::Value* v);

}  // namespace tavrine::desktop
