// Any line an interpreter (or something pretending to be one) writes: the
// parse never fails except with an error, only the close line closes, and
// a value is only ever handed over for an event. Any text quoted for a
// frame script is one Tcl word in which nothing can substitute or end the
// command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tavrine/desktop/gui_events.h"
#include "tavrine/desktop/tcl_words.h"

namespace {

// A double-quoted word whose inside has no unescaped quote, bracket,
// dollar or line end, every backslash escaping exactly one character.
bool oneQuotedWord(std::string_view w) {
  if (w.size() < 2 || w.front() != '"' || w.back() != '"') return false;
  for (size_t i = 1; i + 1 < w.size(); ++i) {
    const char c = w[i];
    if (c == '\\') {
      if (i + 2 >= w.size()) return false;
      ++i;
      continue;
    }
    if (c == '"' || c == '[' || c == ']' || c == '$' || c == '\n' || c == '\r') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrine::desktop;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto event = parseNativeGUIEvent(text);
  if (event) {
    if (event->close != (text == "TVN-CLOSE" || text == "TVN-CLOSE\r")) std::abort();
    if (event->hasValue && (!event->isEvent || event->close)) std::abort();
    if (!event->isEvent && !event->handler.empty()) std::abort();
  } else if (event.error().message.empty()) {
    std::abort();
  }
  if (!oneQuotedWord(tclWord(text))) std::abort();
  return 0;
}
