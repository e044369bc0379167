// Names of value kinds (%T in messages) and the opaque type names of forms
// that have no portable name.
#pragma once

#include <string_view>

#include "value/value.h"

namespace tavrine::value {

// The kind name of a heap object kind: "String", "Vector", "Dict", ...
std::string_view kindName(ObjectKind kind);
// The kind name of a value: "Nil", "Bool", "Int", "Float", "Function" for the
// scalar forms, else kindName of its object.
std::string_view kindName(const Value& value);

// "<nil>" for nil, else a name of the concrete form that no declared type
// name can equal (it holds characters no identifier may hold).
std::string_view opaqueTypeName(const Value& value);

}  // namespace tavrine::value
