// The application model's runtime values: commands, rendered views and
// view sequences, terminal screens and terminal drawings.
//
// Each is a session object (a value::Object of kind Other that names and
// shows itself for the value text), immutable once it is handed out,
// so sharing one is the same as copying it (cloneValue returns it as it
// is). A view holds its children by reference; destroying a deep tree never
// recurses (value/object.h). The screen records are the ones the
// application runtime draws (screenmodel), and views and screens write the
// runtime's JSON keys, so a tree rendered here and one rendered by the
// runtime compare as text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "check/appmodel/app.h"
#include "check/eval/value_text.h"
#include "phase0/syntax/syntax_tree.h"
#include "screenmodel/terminal_screen.h"
#include "support/json_writer.h"
#include "value/object.h"
#include "value/value.h"

namespace tavrine::check {

using namespace tavrine::phase0;

using screenmodel::TerminalCell;
using screenmodel::TerminalCursor;
using screenmodel::TerminalPane;
using screenmodel::TerminalScreen;

// A command: the next model, the task to run and its two completion
// callbacks, as the update function returned it. The session keeps it
// pending and never runs it.
class commandValue final : public SessionObject {
 public:
  value::Value model;  // a Dict or a record
  value::Value task;   // a task value
  value::Value ok;     // function values
  value::Value err;
  phase0::Span span;  // the `command` form

  void forEachChild(void (*visit)(const value::Object*, void*), void* context) const override;
  std::string_view internalTypeName() const override { return "phase0.commandValue"; }
  std::string displayText() const override;
};

// One rendered node: an element (Tag set) or a text node (Text set).
class View final : public SessionObject {
 public:

  std::string Tag;   // one of the session view tags; empty for a text node
  std::string Text;  // a text node's text
  std::string Key;   // display key; empty when the node has none
  std::map<std::string, value::Value, std::less<>> Props;  // by property name, no colon
  std::map<std::string, Handler, std::less<>> Events;      // by event name, no "on-"
  std::vector<value::Ref<View>> Children;
  phase0::Span Span;  // the line or term that produced the node; never serialised

  void forEachChild(void (*visit)(const value::Object*, void*), void* context) const override;
  std::string_view internalTypeName() const override { return "phase0.View"; }
  std::string displayText() const override { return "<View " + Tag + ">"; }
};

// The value of the type `Views`: a run of views that adds no node of its
// own. Placed among children it is flattened, never nested.
class ViewSequence final : public SessionObject {
 public:

  std::vector<value::Ref<View>> Items;
  phase0::Span Span;  // the form that produced it

  void forEachChild(void (*visit)(const value::Object*, void*), void* context) const override;
  std::string_view internalTypeName() const override { return "phase0.ViewSequence"; }
  std::string displayText() const override;
};

// The value of a `terminal` or `workspace` form (run-time type "Terminal").
class TerminalScreenValue final : public SessionObject {
 public:
  TerminalScreen screen;

  std::string_view internalTypeName() const override { return "phase0.TerminalScreen"; }
  std::string displayText() const override;
  std::string_view messageTypeName() const override { return "Terminal"; }
};

// The value of the builtins `text`, `glyph` and `cursor`: one drawing that a
// `terminal` form paints. Positions are checked only when it is painted.
class terminalDraw final : public SessionObject {
 public:

  int64_t x = 0;
  int64_t y = 0;
  std::string text;        // the content; empty for a cursor
  std::string foreground;  // "#rrggbb"; empty for a cursor
  bool cursor = false;
  bool glyph = false;  // made by `glyph` (one code point)

  std::string_view internalTypeName() const override { return "phase0.terminalDraw"; }
  std::string displayText() const override;
};

// The object behind `v` when it is of that kind, else null.
const View* asView(const value::Value& v);
const ViewSequence* asViewSequence(const value::Value& v);
const TerminalScreenValue* asTerminalScreen(const value::Value& v);
const terminalDraw* asTerminalDraw(const value::Value& v);
const commandValue* asCommand(const value::Value& v);

// The application runtime's JSON of a view: "tag", "text", "key", "props",
// "events" ({"id", "kind"}), "children", each left out when empty, maps in
// ascending byte order of their names. Iterative: any depth is written.
void writeViewJson(json::Writer& w, const View& view);

}  // namespace tavrine::check
