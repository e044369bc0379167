// The application model's records that the session holds: the `app`
// declaration and event handlers. The pending command is a commandValue
// (appmodel/view.h).
#pragma once

#include <map>
#include <set>
#include <string>

#include "phase0/syntax/syntax_tree.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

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

}  // namespace tavrine::check
