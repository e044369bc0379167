// The source reader: text in, a module of forms and every problem found out.
#pragma once

#include <cstdint>
#include <string_view>

#include "phase0/syntax/syntax_tree.h"
#include "support/cancel.h"

namespace tavrine::phase0 {

struct ParseOptions {
  // Holds each top-level `def` (Form::hold), all but its head and name, as
  // soon as it is read, so the trees of a large program never all exist at
  // once: for the compiler, which shows each definition only while a pass
  // reads it. The fields and cases of the records and variants are read
  // into chunks of their own, so that once the compiler has made their
  // schemas and freed them, their memory goes back.
  bool holdDefinitions = false;
  // Once raised, reading stops before the next top-level form: the module
  // is then only the forms read so far, for a caller that drops it (an
  // editor's request for a text already edited again).
  const Cancellation* cancel = nullptr;
};

// Never fails: the module is always present and every problem is a
// diagnostic, in the order of discovery. Keeps no state between calls.
ParseResult Parse(std::string_view text);
ParseResult Parse(std::string_view text, const ParseOptions& options);

// The position of a byte offset, walking the text from its start.
Position positionAt(std::string_view text, int64_t offset);
Span offsetSpan(std::string_view text, int64_t start, int64_t end);

}  // namespace tavrine::phase0
