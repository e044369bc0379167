/*
 * Writes texts as double-quoted Tcl words, escaping the characters that would end the word or
 * start a substitution; tclList joins such words with blanks.
 */
#include "tavrine/desktop/tcl_words.h"

namespace tavrine::desktop {

void appendTclWord(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '$': out += "\\$"; break;
      case '[': out += "\\["; break;
      case ']': out += "\\]"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  out += '"';
}

std::string tclWord(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendTclWord(out, text);
  return out;
}

std::string tclList(std::span<const std::string> texts) {
  std::string out;
  for (const std::string& t : texts) {
    // Even an empty text leaves two quotes in out, so the texts "" and a give "" "a" with the
    // blank kept.
    if (!out.empty()) out += ' ';
    appendTclWord(out, t);
  }
  return out;
}

}  // namespace tavrine::desktop
