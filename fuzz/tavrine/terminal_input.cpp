// Any bytes a terminal (or something pretending to be one) sends: reading
// them ends, every event is one thing at most, and every key name is
// valid UTF-8 that, drawn in a cell, carries no control to the terminal.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/utf8.h"
#include "tavrine/terminal/terminal_input.h"
#include "tavrine/terminal/terminal_render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrine::terminal;
  if (size > 1 << 16) return 0;
  int fd = ::memfd_create("fuzz-input", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return 0;
  }
  InputReader reader(fd);
  // Every event takes at least one byte, so the input ends within size + 1.
  for (size_t events = 0; events <= size + 1; ++events) {
    auto e = readNativeTUIInput(reader);
    if (!e) std::abort();
    if (e->end) break;
    const int things = (!e->key.empty()) + e->pointer + e->quit;
    if (things > 1) std::abort();
    if (!e->key.empty() && !tavrine::utf8::isValid(e->key)) std::abort();
    const std::string_view drawn = safeTerminalGlyph(e->key);
    const char32_t first = tavrine::utf8::decode(drawn, 0).rune;
    if (first < 0x20 || (first >= 0x7f && first <= 0x9f)) std::abort();
    if (e->pointer && (e->x < -1 || e->y < -1)) std::abort();
    if (events == size + 1) std::abort();  // the input never ended
  }
  ::close(fd);
  return 0;
}
