#include "intrinsic/archive/epub_document.h"

#include "intrinsic/archive/html_unescape.h"
#include "intrinsic/archive/xml_tokens.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace tavrine::intrinsic::archive {

namespace {

constexpr bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Length of the white-space code point at `pos`, 0 when there is none.
size_t spaceAt(std::string_view text, size_t pos) {
  auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return isAsciiSpace(c) ? 1 : 0;
  utf8::Decoded d = utf8::decode(text, pos);
  return d.valid && unicode::isSpace(d.rune) ? d.length : 0;
}

size_t runeLength(std::string_view text, size_t pos) {
  return static_cast<unsigned char>(text[pos]) < 0x80 ? 1 : utf8::decode(text, pos).length;
}

// Where the word starting at `pos` ends.
size_t wordEnd(std::string_view text, size_t pos) {
  const size_t n = text.size();
  while (pos < n) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (isAsciiSpace(c)) return pos;
      ++pos;
      continue;
    }
    if (spaceAt(text, pos) > 0) return pos;
    pos += runeLength(text, pos);
  }
  return pos;
}

// Appends the words of `line` to `out`, one blank between them.
void appendWords(std::string& out, std::string_view line) {
  size_t pos = 0;
  bool first = true;
  while (pos < line.size()) {
    if (size_t n = spaceAt(line, pos)) {
      pos += n;
      continue;
    }
    size_t end = wordEnd(line, pos);
    if (!first) out.push_back(' ');
    out.append(line.substr(pos, end - pos));
    pos = end;
    first = false;
  }
}

std::string lowerAscii(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool isHeading(std::string_view name) {
  return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool endsBlock(std::string_view name) {
  return name == "p" || name == "div" || name == "section" || name == "article" || name == "li" ||
         (name.size() == 2 && name[0] == 'h');
}

// The head is skipped with scripts, styles and drawings: its <title> would
// otherwise run into the first words of the body ("TitleChapter one").
bool startsSkip(std::string_view name) {
  return name == "script" || name == "style" || name == "svg" || name == "head";
}

}  // namespace

std::string trimSpace(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t n = spaceAt(text, start);
    if (n == 0) break;
    start += n;
  }
  size_t end = start;
  for (size_t pos = start; pos < text.size();) {
    size_t n = spaceAt(text, pos);
    pos += n ? n : runeLength(text, pos);
    if (n == 0) end = pos;
  }
  return std::string(text.substr(start, end - start));
}

std::string collapseSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendWords(out, text);
  return out;
}

std::string normalizeText(std::string_view raw) {
  // Words go straight into the result; a separator written before a line
  // that turns out to hold no words is taken back.
  std::string out;
  out.reserve(raw.size());
  bool inParagraph = false;
  std::string withoutReturns;
  size_t pos = 0;
  while (pos <= raw.size()) {
    size_t feed = raw.find('\n', pos);
    if (feed == std::string_view::npos) feed = raw.size();
    std::string_view line = raw.substr(pos, feed - pos);
    pos = feed + 1;
    // A carriage return is white space too, so dropping it matters only
    // inside a word ("a\rb" is one word).
    if (line.find('\r') != std::string_view::npos) {
      withoutReturns.clear();
      for (char c : line)
        if (c != '\r') withoutReturns.push_back(c);
      line = withoutReturns;
    }
    const size_t mark = out.size();
    if (inParagraph) {
      out.push_back(' ');
    } else if (!out.empty()) {
      out += "\n\n";
    }
    const size_t wordsStart = out.size();
    appendWords(out, line);
    inParagraph = out.size() > wordsStart;
    if (!inParagraph) out.resize(mark);
  }
  // Words hold no white space, so the text is already trimmed.
  return out;
}

DocumentText readDocument(std::string_view xhtml) {
  XmlTokenReader reader(xhtml);
  XmlToken token;
  std::string body;
  std::string title;
  size_t depth = 0;
  size_t skipDepth = 0;
  size_t headingDepth = 0;
  bool reading = true;
  while (reading) {
    switch (reader.next(token)) {
      case XmlTokenKind::StartElement: {
        ++depth;
        if (skipDepth > 0) {
          ++skipDepth;
          break;
        }
        std::string name = lowerAscii(token.localName);
        if (startsSkip(name)) {
          skipDepth = 1;
        } else if (isHeading(name) && headingDepth == 0) {
          headingDepth = depth;
        } else if (name == "br") {
          body.push_back('\n');
        }
        break;
      }
      case XmlTokenKind::EndElement: {
        if (skipDepth > 0) {
          --skipDepth;
        } else if (endsBlock(lowerAscii(token.localName))) {
          body += "\n\n";
        }
        if (headingDepth == depth) headingDepth = 0;
        if (depth > 0) --depth;
        break;
      }
      case XmlTokenKind::CharData:
        if (skipDepth > 0) break;
        {
          size_t before = body.size();
          appendHtmlUnescaped(body, token.text);
          if (headingDepth > 0 && title.empty()) title.append(body, before, std::string::npos);
        }
        break;
      case XmlTokenKind::Other:
        break;
      case XmlTokenKind::End:
      case XmlTokenKind::Error:
        reading = false;
        break;
    }
  }
  return {normalizeText(body), collapseSpace(title)};
}

}  // namespace tavrine::intrinsic::archive
