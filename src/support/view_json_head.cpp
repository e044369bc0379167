/*
 * Opens an object in the caller's writer and leaves it open, so the caller can add members and
 * must close it.
 */
#include "support/view_json_head.h"

namespace tavrine::viewtags {

void writeViewJsonHead(json::Writer& w, std::string_view tag, std::string_view text, std::string_view key) {
  w.beginObject();
  if (!tag.empty()) {
    w.key("tag");
    w.string(tag);
  }
  if (!text.empty()) {
    w.key("text");
    w.string(text);
  }
  if (!key.empty()) {
    w.key("key");
    w.string(key);
  }
}

}  // namespace tavrine::viewtags
