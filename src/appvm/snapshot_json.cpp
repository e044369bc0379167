/*
 * Writes a snapshot as one JSON object with its keys in a fixed order. Model entries follow the
 * order of the map, and a model that was not carried becomes null, which keeps it distinct from an
 * empty one, written as {}.
 */
#include "bytecode/vm/value_ops.h"
#include "appvm/session.h"

namespace tavrine::appvm {

void writeSnapshotJson(json::Writer& w, const Snapshot& snapshot) {
  w.beginObject();
  w.key("appName");
  w.string(snapshot.AppName);
  w.key("surface");
  w.string(snapshot.Surface);
  w.key("model");
  if (snapshot.Model) {
    w.beginObject();
    for (const auto& [name, value] : snapshot.Model->entries) {
      w.key(name);
      bytecode::vm::writePublicJson(w, value);
    }
    w.endObject();
  } else {
    w.null();
  }
  w.key("view");
  writeViewJson(w, snapshot.View);
  if (snapshot.Terminal) {
    w.key("terminal");
    writeTerminalJson(w, *snapshot.Terminal);
  }
  if (snapshot.Pending) {
    w.key("pending");
    w.boolean(true);
  }
  w.endObject();
}

}  // namespace tavrine::appvm
