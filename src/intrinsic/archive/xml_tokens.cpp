/*
 * Splits XML text into tokens with a cursor that only moves forward. The constructor fixes the
 * readable range; each call to next then settles an end tag still owed from an earlier call, or
 * else chooses by the byte at the cursor between markup and text. Start tags push onto the stack
 * of open elements and closeElement pops it, so an end token carries the name of the element it
 * really closes, whatever the end tag said. Errors pass through fail, which puts the reader in its
 * final state.
 */
#include "intrinsic/archive/xml_tokens.h"

#include <cstdint>
#include <cstring>

#include "support/utf8.h"

namespace tavrine::intrinsic::archive {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char32_t kMaxRune = 0x10FFFF;

// Gives the text's size when all of it is valid, which the constructor takes to mean that there is
// no invalid tail.
size_t firstInvalidUtf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Eight ASCII bytes at a time.
    if (pos + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      // Every non-ASCII byte has its top bit set, so the mask finds one in any of the eight
      // places, whatever the machine's byte order.
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    utf8::Decoded d = utf8::decode(text, pos);
    if (!d.valid) return pos;
    pos += d.length;
  }
  return text.size();
}

// Bytes from 0x80 up are all accepted, so names in other scripts pass without being decoded. The
// first byte of a name gets no stricter test.
bool isNameByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '.' || c == '-' || u >= 0x80;
}

// Narrower than a name: '/' is not in the set, so in "<a b=c/>" the value is "c" and the tag still
// closes itself.
bool isUnquotedValueByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "prefix:local" gives "local"; a name with an empty side stays whole.
std::string_view localPart(std::string_view name) {
  // The split is at the first colon: "a:b:c" gives "b:c".
  size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return name;
  return name.substr(colon + 1);
}

char32_t predefinedEntity(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  return 0;
}

// `s` starts with "&". The bytes of a resolvable reference, 0 otherwise
// (the "&" is then kept as written).
size_t resolveReference(std::string& out, std::string_view s) {
  size_t i = 1;
  if (i < s.size() && s[i] == '#') {
    ++i;
    int base = 10;
    if (i < s.size() && s[i] == 'x') {
      base = 16;
      ++i;
    }
    size_t start = i;
    char32_t value = 0;
    for (; i < s.size(); ++i) {
      char c = s[i];
      int d = c >= '0' && c <= '9' ? c - '0'
              : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
      if (d < 0) break;
      // Growth stops once the value passes the last code point, so a long run of digits cannot
      // overflow and wrap round to a valid one.
      if (value <= kMaxRune) value = value * base + static_cast<char32_t>(d);
    }
    // The ';' is required here: "&#65" stays as written, and so does a number beyond the last code
    // point.
    if (i == start || i >= s.size() || s[i] != ';' || value > kMaxRune) return 0;
    // Surrogates have no valid UTF-8 form, so "&#xD800;" yields the replacement character.
    utf8::append(out, value >= 0xD800 && value <= 0xDFFF ? utf8::kReplacement : value);
    return i + 1;
  }
  while (i < s.size() && isNameByte(s[i])) ++i;
  if (i >= s.size() || s[i] != ';') return 0;
  char32_t r = predefinedEntity(s.substr(1, i - 1));
  if (r == 0) return 0;
  // One byte is enough, as the five predefined entities are all ASCII.
  out.push_back(static_cast<char>(r));
  return i + 1;
}

}  // namespace

XmlTokenReader::XmlTokenReader(std::string_view input) {
  if (input.starts_with(kByteOrderMark)) input.remove_prefix(kByteOrderMark.size());
  size_t invalid = firstInvalidUtf8(input);
  invalidTail_ = invalid < input.size();
  // Cutting the input here lets all other code assume valid UTF-8. Tokens before the cut are still
  // delivered, and next reports the bad byte once the cursor reaches the end.
  input_ = input.substr(0, invalid);
}

XmlTokenKind XmlTokenReader::fail(XmlToken& token, std::string message) {
  error_ = std::move(message);
  // Later calls return at once with the same kind, without touching the input again. Attributes
  // read before the error may still be counted in the token.
  finished_ = true;
  finalKind_ = XmlTokenKind::Error;
  token.kind = XmlTokenKind::Error;
  return token.kind;
}

XmlTokenKind XmlTokenReader::next(XmlToken& token) {
  // Only the count is reset; the attribute slots and their strings keep their memory for the next
  // tag.
  token.attributeCount = 0;
  token.text.clear();
  token.localName = {};
  if (finished_) return token.kind = finalKind_;
  // An owed end tag must come before any further input, or the text that follows would seem to lie
  // inside an element already closed.
  if (hasPendingEnd_) {
    hasPendingEnd_ = false;
    return closeElement(token, pendingEnd_);
  }
  if (pos_ >= input_.size()) {
    // Tested before the open elements, because a cut in the input usually leaves some open and
    // would otherwise be reported as a plain early end.
    if (invalidTail_) return fail(token, "invalid UTF-8");
    if (!open_.empty()) return fail(token, "unexpected end of input inside element");
    finished_ = true;
    finalKind_ = XmlTokenKind::End;
    return token.kind = XmlTokenKind::End;
  }
  if (input_[pos_] == '<') return readMarkup(token);
  size_t lt = input_.find('<', pos_);
  // Text after the last tag runs to the end of the input; text outside the root element is
  // delivered like any other.
  if (lt == std::string_view::npos) lt = input_.size();
  appendText(token.text, input_.substr(pos_, lt - pos_));
  pos_ = lt;
  return token.kind = XmlTokenKind::CharData;
}

XmlTokenKind XmlTokenReader::readMarkup(XmlToken& token) {
  std::string_view rest = input_.substr(pos_);
  // Comments and CDATA sections also begin with "<!", so both must be tested before the general
  // declaration below.
  if (rest.starts_with("<!--")) {
    pos_ += 4;
    if (!skipPast("-->")) return fail(token, "unterminated comment");
    return token.kind = XmlTokenKind::Other;
  }
  if (rest.starts_with("<![CDATA[")) {
    size_t start = pos_ + 9;
    size_t end = input_.find("]]>", start);
    if (end == std::string_view::npos) return fail(token, "unterminated CDATA section");
    // Raw text: no references, only line ends normalised.
    for (size_t i = start; i < end; ++i) {
      char c = input_[i];
      if (c == '\r') {
        token.text.push_back('\n');
        if (i + 1 < end && input_[i + 1] == '\n') ++i;
      } else {
        token.text.push_back(c);
      }
    }
    pos_ = end + 3;
    return token.kind = XmlTokenKind::CharData;
  }
  if (rest.starts_with("<!")) {
    if (!skipDeclaration()) return fail(token, "unterminated declaration");
    return token.kind = XmlTokenKind::Other;
  }
  if (rest.starts_with("<?")) {
    pos_ += 2;
    if (!skipPast("?>")) return fail(token, "unterminated processing instruction");
    return token.kind = XmlTokenKind::Other;
  }
  if (rest.starts_with("</")) return readEndElement(token);
  return readStartElement(token);
}

XmlTokenKind XmlTokenReader::readStartElement(XmlToken& token) {
  ++pos_;
  std::string_view name = readName();
  if (name.empty()) return fail(token, "expected element name after <");
  bool selfClosing = false;
  while (true) {
    skipSpace();
    if (pos_ >= input_.size()) return fail(token, "unexpected end of input inside a tag");
    char c = input_[pos_];
    if (c == '/') {
      if (pos_ + 1 >= input_.size() || input_[pos_ + 1] != '>') return fail(token, "expected /> in element");
      pos_ += 2;
      selfClosing = true;
      break;
    }
    if (c == '>') {
      ++pos_;
      break;
    }
    std::string_view attributeName = readName();
    if (attributeName.empty()) return fail(token, "expected attribute name in element");
    // Slots are added only when a tag has more attributes than any tag before it in this token.
    // The reference below is taken after the growth, which could move the slots.
    if (token.attributeCount == token.attributes.size()) token.attributes.emplace_back();
    XmlAttribute& attribute = token.attributes[token.attributeCount++];
    attribute.localName = localPart(attributeName);
    attribute.value.clear();
    skipSpace();
    if (pos_ >= input_.size() || input_[pos_] != '=') {
      // A bare attribute ("<input checked>") stands for its own name.
      attribute.value.assign(attribute.localName);
      // Nothing is consumed here: the byte that was not '=' is looked at afresh by the loop, as a
      // tag end or as the next attribute.
      continue;
    }
    ++pos_;
    skipSpace();
    if (pos_ < input_.size() && (input_[pos_] == '"' || input_[pos_] == '\'')) {
      size_t close = input_.find(input_[pos_], pos_ + 1);
      if (close == std::string_view::npos) return fail(token, "unterminated attribute value");
      appendText(attribute.value, input_.substr(pos_ + 1, close - pos_ - 1));
      pos_ = close + 1;
    } else {
      size_t start = pos_;
      while (pos_ < input_.size() && isUnquotedValueByte(input_[pos_])) ++pos_;
      // The value may be empty, as in "<a b=>".
      attribute.value.assign(input_.substr(start, pos_ - start));
    }
  }
  token.localName = localPart(name);
  // The stack holds views into the input, so the caller's buffer must outlive the reader and its
  // tokens.
  open_.push_back(token.localName);
  // "<br/>" yields a start now and its end on the next call, so callers see the same pair as for
  // "<br></br>".
  if (selfClosing) {
    pendingEnd_ = token.localName;
    hasPendingEnd_ = true;
  }
  return token.kind = XmlTokenKind::StartElement;
}

XmlTokenKind XmlTokenReader::readEndElement(XmlToken& token) {
  pos_ += 2;
  std::string_view name = readName();
  if (name.empty()) return fail(token, "expected element name after </");
  skipSpace();
  if (pos_ >= input_.size() || input_[pos_] != '>') return fail(token, "invalid characters in end element");
  ++pos_;
  return closeElement(token, localPart(name));
}

// Closes the innermost open element. When it is not the one named, the
// name waits for the next call, which closes the next element out.
XmlTokenKind XmlTokenReader::closeElement(XmlToken& token, std::string_view name) {
  // Also reached when an owed name matched nothing: in "<p></q>" the first call closes p, and the
  // next finds the stack empty and fails.
  if (open_.empty()) return fail(token, "unexpected end element");
  token.localName = open_.back();
  open_.pop_back();
  // In "<p>a<br>b</p>" the "</p>" first closes br while "p" waits; the next call finds p on top
  // and closes it. Prefixes are gone on both sides, so they do not have to agree.
  if (token.localName != name) {
    pendingEnd_ = name;
    hasPendingEnd_ = true;
  }
  return token.kind = XmlTokenKind::EndElement;
}

bool XmlTokenReader::skipPast(std::string_view terminator) {
  size_t end = input_.find(terminator, pos_);
  if (end == std::string_view::npos) return false;
  pos_ = end + terminator.size();
  return true;
}

// "<!DOCTYPE ...>" and the like, internal subset included, skipped without
// interpreting a single declaration.
bool XmlTokenReader::skipDeclaration() {
  pos_ += 2;
  // The opening "<!" counts as one level, and each '<' inside adds another. In "<!DOCTYPE a
  // [<!ENTITY b "c>">]>" the depth goes 1, 2, 1, 0, and the quoted '>' is jumped over.
  size_t depth = 1;
  while (pos_ < input_.size()) {
    char c = input_[pos_];
    if (c == '"' || c == '\'') {
      size_t close = input_.find(c, pos_ + 1);
      if (close == std::string_view::npos) return false;
      pos_ = close + 1;
      continue;
    }
    // Comments are skipped whole, since an apostrophe inside one would otherwise be taken for an
    // opening quote.
    if (input_.substr(pos_).starts_with("<!--")) {
      pos_ += 4;
      if (!skipPast("-->")) return false;
      continue;
    }
    ++pos_;
    if (c == '<') {
      ++depth;
    } else if (c == '>' && --depth == 0) {
      return true;
    }
  }
  return false;
}

// May return an empty view without moving the cursor; the callers turn that into a syntax error,
// which also keeps the attribute loop from standing still.
std::string_view XmlTokenReader::readName() {
  size_t start = pos_;
  while (pos_ < input_.size() && isNameByte(input_[pos_])) ++pos_;
  return input_.substr(start, pos_ - start);
}

void XmlTokenReader::skipSpace() {
  while (pos_ < input_.size() && isSpace(input_[pos_])) ++pos_;
}

void XmlTokenReader::appendText(std::string& out, std::string_view raw) {
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t special = pos;
    while (special < raw.size() && raw[special] != '&' && raw[special] != '\r') ++special;
    // Leaves pos at the start of the plain tail, which the append after the loop copies.
    if (special == raw.size()) break;
    out.append(raw.substr(pos, special - pos));
    if (raw[special] == '\r') {
      out.push_back('\n');
      pos = special + 1;
      // "\r\n" becomes one line feed, as does a lone "\r".
      if (pos < raw.size() && raw[pos] == '\n') ++pos;
      continue;
    }
    size_t used = resolveReference(out, raw.substr(special));
    if (used == 0) {
      out.push_back('&');
      used = 1;
    }
    // Continues after the reference in the raw text, so what it produced is not resolved a second
    // time.
    pos = special + used;
  }
  out.append(raw.substr(pos));
}

}  // namespace tavrine::intrinsic::archive
