/*
 * Writes a view tree as JSON by recursing from the root, one object per node. Each call closes the
 * object that the shared head writer began, after adding props, events and children. The depth
 * limit also bounds this recursion.
 */
#include "appvm/view.h"

#include <string>

#include "appvm/view_render.h"
#include "support/view_json_head.h"
#include "value/public_values.h"

namespace tavrine::appvm {

namespace {

bool writeNode(json::Writer& w, const View& view, int depth) {
  if (depth > kMaxViewDepth) {
    w.fail(std::string(kViewNestingMessage));
    return false;
  }
  viewtags::writeViewJsonHead(w, view.Tag, view.Text, view.Key);
  if (view.hasProps()) {
    w.key("props");
    w.beginObject();
    for (const PropertyEntry& e : *view.Props) {
      w.key(e.name);
      value::writeJsonRegister(w, value::jsonRegisterValue(e.value));
    }
    w.endObject();
  }
  if (view.hasEvents()) {
    w.key("events");
    w.beginObject();
    for (const EventEntry& e : *view.Events) {
      w.key(e.name);
      w.beginObject();
      w.key("id");
      w.string(e.handler.ID);
      w.key("kind");
      w.string(e.handler.Kind);
      w.endObject();
    }
    w.endObject();
  }
  if (view.childCount() > 0) {
    w.key("children");
    w.beginArray();
    // A failure returns straight up through all levels and leaves arrays and objects unclosed, as
    // the writer has already been failed.
    for (const View& child : view.Children->items)
      if (!writeNode(w, child, depth + 1)) return false;
    w.endArray();
  }
  w.endObject();
  return true;
}

}  // namespace

// The root counts as depth 1, as in ViewRenderer::render, so both apply the limit to the same
// levels.
void writeViewJson(json::Writer& w, const View& view) { writeNode(w, view, 1); }

}  // namespace tavrine::appvm
