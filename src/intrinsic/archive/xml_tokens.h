// A lenient XML token reader for documents found inside archives.
//
// It yields start and end elements by local name (namespace prefixes are
// dropped), character data with the five XML entities and numeric references
// resolved and every other entity left as written, and it invents the end
// tags that a mismatched end tag implies (as in "<p>a<br>b</p>"). It never
// reads a DTD: declarations are skipped unread, so no external or declared
// entity is ever loaded or expanded. A leading byte-order mark is dropped,
// and the input counts as ending in an error at its first byte that is not
// UTF-8, so every text it yields is valid UTF-8. Open elements live on an
// explicit stack, so nesting depth is bounded only by the input size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrine::intrinsic::archive {

enum class XmlTokenKind {
  StartElement,
  EndElement,
  CharData,     // text and CDATA sections
  Other,        // comments, processing instructions, declarations
  End,          // the input ended with every element closed
  Error,        // a syntax error, an element left open at the end, or invalid UTF-8
};

struct XmlAttribute {
  std::string_view localName;
  std::string value;
};

// Reused from token to token; views point into the reader's input.
struct XmlToken {
  XmlTokenKind kind = XmlTokenKind::End;
  std::string_view localName;          // elements
  std::vector<XmlAttribute> attributes;  // start elements; only the first `attributeCount` are live
  size_t attributeCount = 0;
  std::string text;                    // character data
};

class XmlTokenReader {
 public:
  explicit XmlTokenReader(std::string_view input);

  // After End or Error, every further call gives the same kind again.
  XmlTokenKind next(XmlToken& token);
  const std::string& error() const { return error_; }

 private:
  XmlTokenKind fail(XmlToken& token, std::string message);
  XmlTokenKind readMarkup(XmlToken& token);
  XmlTokenKind readStartElement(XmlToken& token);
  XmlTokenKind readEndElement(XmlToken& token);
  XmlTokenKind closeElement(XmlToken& token, std::string_view name);
  bool skipPast(std::string_view terminator);
  bool skipDeclaration();
  std::string_view readName();
  void skipSpace();
  void appendText(std::string& out, std::string_view raw);

  std::string_view input_;  // up to the first invalid UTF-8 byte
  bool invalidTail_ = false;
  size_t pos_ = 0;
  std::vector<std::string_view> open_;
  // An end tag still to be matched after an invented one, or the end half of
  // a self-closing element.
  std::string_view pendingEnd_;
  bool hasPendingEnd_ = false;
  bool finished_ = false;
  XmlTokenKind finalKind_ = XmlTokenKind::End;
  std::string error_;
};

}  // namespace tavrine::intrinsic::archive
