// JSON of the portable view tree and of terminal screens, as snapshots carry
// them.
#pragma once

#include "appvm/terminal_screen.h"
#include "appvm/view.h"
#include "support/json_writer.h"

namespace tavrine::appvm {

// "tag", "text", "key", "props", "events", "children", each left out when
// empty; maps in byte order of their names. A tree nested deeper than the
// renderer makes fails the writer with the nesting message.
void writeViewJson(json::Writer& w, const View& view);

// "width", "height", "cells", then "panes" and "cursor" when present.
void writeTerminalJson(json::Writer& w, const TerminalScreen& screen);

}  // namespace tavrine::appvm
