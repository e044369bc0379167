// Function values, closure records and tasks.
//
// A function without captures is never an object: in a register it is the
// Function marker with its index as payload, and its plain form is the same
// marker (hosts receive it as a DirectFunction marker). Only closures and
// function values that carry captures allocate.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "value/value.h"

namespace tavrine::value {

// A closure held in a register (capturedFunctionRegister): up to two
// captures in place, three or more in `captures`. The register's payload is
// `index`. Filled once by its maker, never changed while referenced.
class CapturedFunction final : public Object {
 public:
  CapturedFunction() : Object(ObjectKind::CapturedFunction) {}

  std::vector<Value> captures;  // used for three or more captures
  Value inlineCaptures[2];
  uint32_t index = 0;
  uint8_t count = 0;  // captures held in inlineCaptures

  size_t captureCount() const { return captures.empty() ? count : captures.size(); }
  const Value& capture(size_t i) const { return captures.empty() ? inlineCaptures[i] : captures[i]; }
  // Empties the record for reuse, keeping the capacity of `captures`.
  void clear();

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

// The plain form of a function with captures (functionValue): either the
// captured values as plain values or the closure record it came from.
class FunctionValue final : public Object {
 public:
  FunctionValue(uint32_t index, std::vector<Value> captures)
      : Object(ObjectKind::Function), index(index), captures(std::move(captures)) {}
  FunctionValue(uint32_t index, Ref<CapturedFunction> compact)
      : Object(ObjectKind::Function), index(index), compact(std::move(compact)) {}

  uint32_t index;
  std::vector<Value> captures;
  Ref<CapturedFunction> compact;

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

// A deferred computation: a call of a function, or a host task by name.
class Task final : public Object {
 public:
  // A call of `function` (a function value in plain form).
  explicit Task(Value function) : Object(ObjectKind::Task), function(std::move(function)), hasFunction(true) {}
  // A host task.
  Task(std::string name, std::vector<Value> args)
      : Object(ObjectKind::Task), name(std::move(name)), args(std::move(args)) {}

  Value function;
  bool hasFunction = false;
  std::string name;
  std::vector<Value> args;

  void forEachChild(void (*visit)(const Object*, void*), void* context) const override;
};

// The captures of a function value, read alike whichever form holds them:
// a closure record, or a list of plain values. Empty for anything else.
struct CaptureView {
  const CapturedFunction* compact = nullptr;
  const std::vector<Value>* list = nullptr;

  static CaptureView of(const Value& holder) {
    if (holder.is(ObjectKind::CapturedFunction)) return {holder.as<CapturedFunction>(), nullptr};
    if (holder.is(ObjectKind::Function)) {
      const auto* fv = holder.as<FunctionValue>();
      return fv->compact ? CaptureView{fv->compact.get(), nullptr} : CaptureView{nullptr, &fv->captures};
    }
    return {};
  }
  bool holdsAny() const { return compact || list; }
  size_t size() const { return compact ? compact->captureCount() : list ? list->size() : 0; }
  const Value& operator[](size_t i) const { return compact ? compact->capture(i) : (*list)[i]; }
};

inline Value makeFunctionValue(uint32_t index, std::vector<Value> captures) {
  return Value::object(make<FunctionValue>(index, std::move(captures)));
}

}  // namespace tavrine::value
