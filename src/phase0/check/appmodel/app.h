// The application model's records that the session holds: the `app`
// declaration, event handlers and the pending command.
#pragma once

#include <map>
#include <set>
#include <string>

#include "phase0/syntax/syntax_tree.h"
#include "value/object.h"
#include "value/value.h"

namespace tavrine::phase0 {

// The application declaration; an empty name means none has been read.
struct app {
  std::string name;
  std::string surface;  // "gui", "tui", "cli" or "server"
  std::map<std::string, value::Value> model;  // literal model fields, later init's result
  std::string initName;    // qualified function names, empty when absent
  std::string viewName;
  std::string updateName;
  const Term* startMessage = nullptr;  // as written, not evaluated; absent when null
  std::string startModule;
  Span startSpan;
  std::string mainName;
  Span modelSpan;         // stands for the model's source (see the app declaration)
  std::string modelType;  // qualified record type when init returns a record
  std::set<std::string> capabilities;
};

// One event binding of a rendered element; the same fields and JSON keys
// ("id", "kind") as the application runtime's handler.
struct Handler {
  std::string ID;
  std::string Kind;  // "bind", "model", "message" or "action"
};

// A command value: the next model, the task to run and its two completion
// callbacks. A runtime value of its own kind.
class commandValue final : public value::Object {
 public:
  commandValue() : value::Object(value::ObjectKind::Other) {}
  value::Value model;  // a Dict or a record
  value::Value task;   // a task value
  value::Value ok;     // function values
  value::Value err;
  Span span;  // the `command` form

  void forEachChild(void (*visit)(const value::Object*, void*), void* context) const override {
    for (const value::Value* v : {&model, &task, &ok, &err})
      if (value::Object* o = v->object()) visit(o, context);
  }
};

}  // namespace tavrine::phase0
