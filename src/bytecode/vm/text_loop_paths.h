// STRING_SLICE of one character of an ASCII String, and STRING_UPPER or
// STRING_LOWER of one ASCII character, answered in the loop: a loop that
// reads a text a character at a time asks at every step, and the call into
// the string instructions costs more than the answer. Anything
// else (other bounds, a text not known to be ASCII, a run with a view
// arena, whose slices it caches) is left to the general instruction, which
// also gives the messages.
#pragma once

#include <cstdint>
#include <string_view>

#include "bytecode/vm/register_copies.h"
#include "value/ascii_characters.h"
#include "value/plain.h"

namespace tavrine::bytecode::vm {

// `out` may be `source` itself: the character is found before the store.
[[gnu::always_inline]] inline bool sliceCharacterInLoop(value::Value& out, const value::Value& source,
                                                        const value::Value& start, const value::Value& end) {
  if (!source.is(value::ObjectKind::String) || !start.isInt() || !end.isInt()) return false;
  const int64_t lo = start.asInt();
  if (lo < 0 || end.asInt() <= lo || end.asInt() - lo != 1) return false;
  const auto* s = source.as<value::String>();
  if (static_cast<uint64_t>(lo) >= s->size() || !s->ascii()) return false;
  copyNameInto(out, value::asciiCharacter(static_cast<unsigned char>(s->text()[static_cast<size_t>(lo)])));
  return true;
}

// As the general instruction: the String itself when the case leaves it
// as it is, else the process's String of the other character.
[[gnu::always_inline]] inline bool caseOfCharacterInLoop(value::Value& out, const value::Value& source, bool upper) {
  if (!source.is(value::ObjectKind::String)) return false;
  std::string_view text = source.as<value::String>()->text();
  if (text.size() != 1 || static_cast<unsigned char>(text[0]) >= 128) return false;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  const unsigned char mapped = upper ? (c >= 'a' && c <= 'z' ? c - 32 : c) : (c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (mapped == c) copyInto(out, source);
  else copyNameInto(out, value::asciiCharacter(mapped));
  return true;
}

}  // namespace tavrine::bytecode::vm
