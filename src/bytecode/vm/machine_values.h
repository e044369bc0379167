// How the machine holds functions and results in registers, over the value
// layer's forms. Vectors are the value layer's register forms (typed
// storage, generic owned lists, replacements, transient Int ranges) read
// through one collection view, and dictionaries are layered DictValues;
// all are persistent: an instruction changes one in place only when its
// register holds the only reference and is the one being overwritten.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "value/functions.h"
#include "value/plain.h"
#include "value/records.h"

namespace tavrine::bytecode::vm {

using value::Object;
using value::ObjectKind;
using value::Ref;
using value::Value;

// A function held by a register: its index and its captures, either a
// closure record or a plain capture list (none for a direct function).
struct Callee {
  uint32_t index = 0;
  const value::CapturedFunction* compact = nullptr;
  const std::vector<Value>* captures = nullptr;
};

inline bool calleeOf(const Value& v, Callee& out) {
  if (v.isFunctionMarker() || v.isDirectFunction()) {
    out = {v.functionIndex(), nullptr, nullptr};
    return true;
  }
  if (v.is(ObjectKind::CapturedFunction)) {
    const auto* c = v.as<value::CapturedFunction>();
    out = {c->index, c, nullptr};
    return true;
  }
  if (v.is(ObjectKind::Function)) {
    const auto* f = v.as<value::FunctionValue>();
    out = {f->index, f->compact.get(), f->compact ? nullptr : &f->captures};
    return true;
  }
  return false;
}

Value resultOK(Value v);
Value resultError(std::string message);

// The plain form of a register (value::materialize): typed vectors become
// lists, dictionaries maps, closure records function values.
Value materialize(const Value& v);

}  // namespace tavrine::bytecode::vm
