#include "tavrine/lsp/positions.h"

#include <algorithm>

#include "support/files.h"
#include "support/url.h"
#include "support/utf8.h"

namespace tavrine::lsp {

namespace {

// UTF-16 units of the character decoded at a position: two for a code
// point beyond the basic plane, one for anything else, an invalid byte too.
int64_t utf16Units(const utf8::Decoded& d) { return d.valid && d.rune >= 0x10000 ? 2 : 1; }

}  // namespace

lspPosition lspPositionAtByteOffset(std::string_view text, int64_t offset) {
  const auto end = static_cast<size_t>(std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text.size())));
  lspPosition at;
  size_t i = 0;
  while (i < end) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (i + d.length > end) break;  // inside a character: its start
    if (text[i] == '\n') {
      ++at.line;
      at.character = 0;
    } else {
      at.character += utf16Units(d);
    }
    i += d.length;
  }
  return at;
}

ByteOffset byteOffsetAtLSPPosition(std::string_view text, lspPosition position) {
  if (position.line < 0 || position.character < 0) return {};
  int64_t line = 0;
  int64_t character = 0;
  size_t i = 0;
  for (;;) {
    if (line == position.line && character == position.character) return {static_cast<int64_t>(i), true};
    if (i >= text.size()) return {};
    const utf8::Decoded d = utf8::decode(text, i);
    if (text[i] == '\n') {
      if (line == position.line) return {};  // beyond the line's end
      ++line;
      character = 0;
    } else {
      character += utf16Units(d);
      if (line == position.line && position.character < character) return {};  // inside a surrogate pair
    }
    i += d.length;
  }
}

int64_t sourceOffsetForPosition(std::string_view text, const phase0::Position& position) {
  if (position.offset != 0 || (position.line <= 1 && position.column <= 1)) return position.offset;
  int64_t line = 1;
  int64_t column = 1;
  size_t i = 0;
  while (i < text.size()) {
    if (line == position.line && column == position.column) return static_cast<int64_t>(i);
    const utf8::Decoded d = utf8::decode(text, i);
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
    i += d.length;
  }
  return static_cast<int64_t>(text.size());
}

lspRange spanRange(std::string_view text, const phase0::Span& span) {
  return lspRange{lspPositionAtByteOffset(text, sourceOffsetForPosition(text, span.start)),
                  lspPositionAtByteOffset(text, sourceOffsetForPosition(text, span.end))};
}

std::string uriPath(std::string_view uri) {
  auto parsed = url::Parse(uri);
  if (!parsed || parsed->scheme != "file" || parsed->opaque) return "";
  // A NUL would cut the path short at every system call: it names nothing.
  if (parsed->path.find('\0') != std::string::npos) return "";
  return parsed->path;
}

std::string pathURI(std::string_view path) {
  auto absolute = files::absolutePath(path);
  if (!absolute) return "";
  // An absolute path here always begins with "/": the URI's path as it is.
  return "file://" + url::EscapePath(*absolute);
}

}  // namespace tavrine::lsp
