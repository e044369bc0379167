/*
 * Names values from a static table with one row per heap kind, indexed by the enum's number.
 * Scalars and the function forms that are not heap objects are answered by tests first, so the
 * object pointer is read last. Messages take the broad name, and callers with no portable name to
 * give take the bracketed one. A generic list and an Int vector are both "Vector" in the first and
 * "<vector>" and "<int-vector>" in the second.
 */
#include "value/kind_names.h"

#include <array>

#include "value/terminal.h"

namespace tavrine::value {

namespace {

struct KindRow {
  std::string_view name;    // the kind as users know it
  std::string_view opaque;  // the concrete form, never a declared type name
};

// One row per ObjectKind, in declaration order.
constexpr std::array<KindRow, static_cast<size_t>(ObjectKind::Other) + 1> kKinds{{
    {"String", "<string>"},
    {"Vector", "<vector>"},
    {"Dict", "<dict>"},
    {"Record", "<record>"},
    {"Variant", "<variant>"},
    {"Function", "<function>"},
    {"Task", "<task>"},
    {"View", "<view>"},
    {"Ref", "<json-ref>"},
    {"Vector", "<ray-frame>"},
    {"String", "<token-string>"},
    {"Dict", "<token>"},
    {"Vector", "<token-list>"},
    {"Vector", "<int-vector>"},
    {"Vector", "<nonnegative-int-vector>"},
    {"Vector", "<transient-int-vector>"},
    {"Vector", "<float-vector>"},
    {"Vector", "<bool-vector>"},
    {"Vector", "<string-vector>"},
    {"Vector", "<vector-replacement>"},
    {"Vector", "<view-elements>"},
    {"Dict", "<vm-dict>"},
    {"Function", "<closure>"},
    {"TerminalDraw", "<terminal-draw>"},
    {"Terminal", "<compact-terminal>"},
    {"Other", "<other>"},
}};

// Indexed by compactKind, so the order here must follow that enum's values.
constexpr std::array<std::string_view, 6> kCompactOpaque{
    "<terminal>", "<terminal-workspace>", "<terminal-pane>", "<terminal-split>", "<keyed-view>", "<keyed-sequence>"};

}  // namespace

std::string_view kindName(ObjectKind kind) { return kKinds[static_cast<size_t>(kind)].name; }

std::string_view kindName(const Value& value) {
  if (value.isNil()) return "Nil";
  if (value.isBool()) return "Bool";
  if (value.isInt()) return "Int";
  if (value.isFloat()) return "Float";
  if (value.isFunctionMarker() || value.isDirectFunction()) return "Function";
  // Only heap objects get this far; each form without an object has returned above.
  return kindName(value.object()->kind());
}

std::string_view opaqueTypeName(const Value& value) {
  if (value.isNil()) return "<nil>";
  if (value.isBool()) return "<bool>";
  if (value.isInt()) return "<int>";
  if (value.isFloat()) return "<float>";
  if (value.isFunctionMarker()) return "<function>";
  if (value.isDirectFunction()) return "<direct-function>";
  const Object* o = value.object();
  // All compact terminal forms share one ObjectKind, so the table row alone would call a pane
  // "<compact-terminal>"; compactKind picks the finer name.
  if (o->kind() == ObjectKind::CompactTerminal)
    return kCompactOpaque[static_cast<size_t>(static_cast<const CompactTerminalObject*>(o)->compactKind)];
  return kKinds[static_cast<size_t>(o->kind())].opaque;
}

}  // namespace tavrine::value
