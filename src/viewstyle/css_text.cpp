// The tokenizer rules that matter here are those that let one token run on
// past where the text ends: a comment, a string, a url(), an escape of the
// character after it, and a bracket block. A value holding "/*" whose "*/"
// comes in a later rule moves every declaration in between; a lone quote or
// an open bracket swallows every later rule. Such texts are refused.
#include "viewstyle/css_text.h"

#include <string>

#include "support/utf8.h"

namespace tavrine::viewstyle {
namespace {

bool isNewline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool isWhitespace(char c) { return c == ' ' || c == '\t' || isNewline(c); }
bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
// The tokenizer's non-printable code points, which spoil an unquoted url.
bool isNonPrintable(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u <= 0x08 || u == 0x0B || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
}
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

// A quoted string from the quote at `i`; false when it is left open, or
// cut by a line break (the tokenizer then starts a new string at the next
// quote, and that one runs on).
bool skipString(std::string_view t, size_t& i) {
  const char quote = t[i++];
  while (i < t.size()) {
    const char c = t[i];
    if (c == quote) {
      ++i;
      return true;
    }
    if (isNewline(c)) return false;
    if (c == '\\') {
      if (i + 1 == t.size()) return false;
      i += 2;  // an escape, or an escaped line break that continues the string
      continue;
    }
    ++i;
  }
  return false;
}

// An identifier-like run from `i`, escapes included; `url` is set when it
// spells "url" in any case, written plainly or with escapes.
bool skipIdent(std::string_view t, size_t& i, bool& url) {
  char name[4];  // lower-case ASCII, while it can still be "url"
  size_t length = 0;
  bool ascii = true;
  auto add = [&](char32_t cp) {
    if (cp >= 0x80) ascii = false;
    else if (length < sizeof name) name[length++] = static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp);
    else length = sizeof name + 1;
  };
  while (i < t.size()) {
    const char c = t[i];
    if (c == '\\') {
      if (i + 1 == t.size()) return false;
      if (isNewline(t[i + 1])) break;  // no escape: the run ends here
      ++i;
      if (isHex(t[i])) {
        char32_t cp = 0;
        for (int n = 0; n < 6 && i < t.size() && isHex(t[i]); ++n) cp = cp * 16 + hexValue(t[i++]);
        if (i < t.size() && isWhitespace(t[i])) ++i;
        add(cp);
      } else {
        add(static_cast<unsigned char>(t[i]));
        i += utf8::decode(t, i).length;
      }
      continue;
    }
    if (!isIdentChar(c)) break;
    add(static_cast<unsigned char>(c));
    ++i;
  }
  url = ascii && length == 3 && name[0] == 'u' && name[1] == 'r' && name[2] == 'l';
  return true;
}

// An unquoted url from just after "url(" and its leading blanks to its
// ")". Only what ends it at that ")" under every reading is let through:
// the same text read as a plain bracket block (after a digit or "#", where
// it is no url) must end at the same place. A blank may only come last.
bool skipUrl(std::string_view t, size_t& i) {
  while (i < t.size()) {
    const char c = t[i];
    if (c == ')') {
      ++i;
      return true;
    }
    if (isWhitespace(c)) {
      while (i < t.size() && isWhitespace(t[i])) ++i;
      if (i == t.size() || t[i] != ')') return false;
      continue;
    }
    if (c == '"' || c == '\'' || c == '(' || c == '[' || c == ']' || isNonPrintable(c)) return false;
    if (c == '\\') {
      if (i + 1 == t.size() || isNewline(t[i + 1])) return false;
      i += 2;
      continue;
    }
    ++i;
  }
  return false;
}

// The delimiters refused anywhere, inside strings too.
bool delimiterFree(std::string_view t, bool angleAllowed) {
  for (size_t i = 0; i < t.size(); ++i) {
    switch (t[i]) {
      case '\0': case ';': case '{': case '}': case '\r': case '\n':
        return false;
      case '<':
        if (!angleAllowed) return false;
        break;
      case '/':
        if (i + 1 < t.size() && t[i + 1] == '*') return false;
        break;
      case '*':
        if (i + 1 < t.size() && t[i + 1] == '/') return false;
        break;
      default:
        break;
    }
  }
  return true;
}

bool contained(std::string_view t) {
  std::string open;  // the closers still owed, innermost last
  size_t i = 0;
  while (i < t.size()) {
    const char c = t[i];
    switch (c) {
      case '"':
      case '\'':
        if (!skipString(t, i)) return false;
        continue;
      case '(':
        open += ')';
        ++i;
        continue;
      case '[':
        open += ']';
        ++i;
        continue;
      case ')':
      case ']':
        if (open.empty() || open.back() != c) return false;
        open.pop_back();
        ++i;
        continue;
      default:
        break;
    }
    if (c == '\\' && (i + 1 == t.size() || isNewline(t[i + 1]))) {
      if (i + 1 == t.size()) return false;  // would escape whatever follows the text
      i += 2;
      continue;
    }
    if (!isIdentChar(c) && c != '\\') {
      ++i;
      continue;
    }
    bool url = false;
    if (!skipIdent(t, i, url)) return false;
    if (!url || i == t.size() || t[i] != '(') continue;
    ++i;
    size_t j = i;
    while (j < t.size() && isWhitespace(t[j])) ++j;
    if (j < t.size() && (t[j] == '"' || t[j] == '\'')) {
      open += ')';  // url("...") is an ordinary function
      continue;
    }
    i = j;
    if (!skipUrl(t, i)) return false;
  }
  return open.empty();
}

}  // namespace

bool forbiddenCSSDelimiter(std::string_view text, bool angleAllowed) {
  return !utf8::isValid(text) || !delimiterFree(text, angleAllowed) || !contained(text);
}

}  // namespace tavrine::viewstyle
