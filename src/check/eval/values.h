// The evaluator's own kinds of runtime value. The plain kinds (nil, Bool,
// Int, Float, String, Vector, Dict, record, variant) are the machine's plain
// values (value/value.h), so natives take them unchanged; the kinds below
// exist only inside a checking session. All are immutable once made.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "check/eval/environment.h"
#include "check/session/session.h"
#include "phase0/syntax/syntax_tree.h"
#include "value/object.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

// A function taken as a value. One that stands for a declared function, a
// constructor or a builtin carries only its name; an anonymous one carries
// its parameters, body and captured environment.
class FunctionValue final : public value::Object {
 public:
  FunctionValue() : value::Object(value::ObjectKind::Other) {}
  std::string name;  // empty for an anonymous function
  std::span<const Term> params;
  std::vector<TypeRef> paramTypes;
  std::span<const Form> body;
  std::shared_ptr<const Env> env;  // captured; null when none
  bool async = false;
  // A builtin named as a value: where it was named. Its failures are placed
  // there, wherever it is called from (a `map` or `reduce` over it), as the
  // compiled function the compilers make of it at that term places them.
  std::optional<Span> builtinAt;
};

// The function a value holds, or null when it holds something else.
inline const FunctionValue* asFunction(const value::Value& v) {
  return v.is(value::ObjectKind::Other) ? dynamic_cast<const FunctionValue*>(v.object()) : nullptr;
}

// A deferred effect, run only when awaited.
class TaskValue final : public value::Object {
 public:
  TaskValue() : value::Object(value::ObjectKind::Other) {}
  std::string kind;  // "function", "closure" or the host builtin's name
  std::string name;  // the function's qualified name for kind "function"
  std::vector<value::Value> args;
  value::Value callable;  // the function value for kind "closure"

  void forEachChild(void (*visit)(const value::Object*, void*), void* context) const override {
    for (const value::Value& v : args)
      if (value::Object* o = v.object()) visit(o, context);
    if (value::Object* o = callable.object()) visit(o, context);
  }
};

// A record type named as a value.
class RecordTypeValue final : public value::Object {
 public:
  RecordTypeValue() : value::Object(value::ObjectKind::Other) {}
  std::string name;  // qualified
};

}  // namespace tavrine::check
