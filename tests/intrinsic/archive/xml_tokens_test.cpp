/*
 * Checks the pull-style XML reader by turning its token stream into a short string, or by counting
 * tokens when the input is large. render asks for tokens until the reader reports an end or an
 * error, and the tables compare the whole sequence. The reader repairs some broken nesting but
 * reports an error for input it can't finish, and it leaves undeclared and declared entities as
 * written.
 */
#include "intrinsic/archive/xml_tokens.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrine::intrinsic::archive {
namespace {

// One line per token: <name k=v>, </name>, 'text', ! for the others, then
// $ for a clean end or ERR.
std::string render(std::string_view xml) {
  XmlTokenReader reader(xml);
  // One token object is reused for every call, so its names and text are copied into the output
  // before the next one is read.
  XmlToken token;
  std::string out;
  while (true) {
    switch (reader.next(token)) {
      case XmlTokenKind::StartElement:
        out += "<" + std::string(token.localName);
        // The loop goes by attributeCount, the number that belongs to the current token.
        for (size_t i = 0; i < token.attributeCount; ++i)
          out += " " + std::string(token.attributes[i].localName) + "=" + token.attributes[i].value;
        out += ">";
        break;
      case XmlTokenKind::EndElement:
        out += "</" + std::string(token.localName) + ">";
        break;
      case XmlTokenKind::CharData:
        out += "'" + token.text + "'";
        break;
      case XmlTokenKind::Other:
        out += "!";
        break;
      case XmlTokenKind::End:
        return out + "$";
      case XmlTokenKind::Error:
        return out + "ERR";
    }
  }
}

TEST(XmlTokenReader, ReadsDocumentsLeniently) {
  struct Case {
    std::string_view xml;
    std::string_view tokens;
  };
  // A self-closing element yields a start and an end, and name prefixes are dropped. In the
  // paragraph with an open br, the end of p first closes br and then p. An end tag that matches
  // nothing, as in the a and b case, still closes a and then fails. The input element reads well
  // but ends in an error because it is never closed.
  const Case cases[] = {
      {"<a>x</a>", "<a>'x'</a>$"},
      {"<?xml version='1.0'?><!-- c --><a/>", "!!<a></a>$"},
      {"\xEF\xBB\xBF<a/>", "<a></a>$"},
      {"<opf:item id=\"i1\" href='t.xhtml'/>", "<item id=i1 href=t.xhtml></item>$"},
      {"<a xmlns:dc=\"u\" dc:x=\"1\"></a>", "<a dc=u x=1></a>$"},
      {"<input checked value=abc-1>", "<input checked=checked value=abc-1>ERR"},
      {"<a>1 &lt; 2 &amp;&amp; &quot;&apos;&gt;</a>", "<a>'1 < 2 && \"'>'</a>$"},
      {"<a>&#65;&#x42;&#67</a>", "<a>'AB&#67'</a>$"},
      {"<a>&nbsp; &unknown; & x</a>", "<a>'&nbsp; &unknown; & x'</a>$"},
      {"<a t=\"&amp;&foo;\"/>", "<a t=&&foo;></a>$"},
      {"<a>l1\r\nl2\rl3</a>", "<a>'l1\nl2\nl3'</a>$"},
      {"<a><![CDATA[<b>&amp;</b>]]></a>", "<a>'<b>&amp;</b>'</a>$"},
      // A mismatched end tag closes the open elements it implies.
      {"<p>a<br>b</p>", "<p>'a'<br>'b'</br></p>$"},
      {"<a><b><c></a>", "<a><b><c></c></b></a>$"},
      {"</a>", "ERR"},
      {"<a></b>", "<a></a>ERR"},
      {"<a>open", "<a>'open'ERR"},
      {"a < b", "'a 'ERR"},
      {"<a b=\"unterminated></a>", "ERR"},
      {"<a>\xFF</a>", "<a>ERR"},
      {"<!-- never closed", "ERR"},
      {"<a/", "ERR"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.xml), c.tokens) << c.xml;
}

TEST(XmlTokenReader, NeverExpandsDeclaredOrExternalEntities) {
  // Entities declared in an internal subset (the "billion laughs" shape)
  // and external ones stay as written; the DOCTYPE is one skipped token.
  const std::string_view xml =
      "<!DOCTYPE d [\n"
      "  <!ENTITY a \"aaaaaaaaaa\">\n"
      "  <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
      "  <!ENTITY ext SYSTEM \"file:///etc/passwd\">\n"
      "  <!-- a > inside a comment -->\n"
      "]>\n"
      "<d>&b;&ext;</d>";
  // The newline after the DOCTYPE arrives as text. The > signs inside the declarations and the
  // comment don't end the DOCTYPE early.
  EXPECT_EQ(render(xml), "!'\n'<d>'&b;&ext;'</d>$");
}

TEST(XmlTokenReader, DeepNestingNeedsNoRecursion) {
  // A reader that called itself once per level would risk running out of stack at this depth.
  constexpr size_t kDepth = 200000;
  std::string xml;
  for (size_t i = 0; i < kDepth; ++i) xml += "<d>";
  xml += "x";
  for (size_t i = 0; i < kDepth; ++i) xml += "</d>";
  XmlTokenReader reader(xml);
  XmlToken token;
  size_t starts = 0, ends = 0;
  XmlTokenKind kind;
  // The loop must stop on an error too, because the reader keeps returning it and would never
  // reach the end.
  while ((kind = reader.next(token)) != XmlTokenKind::End && kind != XmlTokenKind::Error) {
    // Each comparison adds 1 when true and 0 when false.
    starts += kind == XmlTokenKind::StartElement;
    ends += kind == XmlTokenKind::EndElement;
  }
  EXPECT_EQ(kind, XmlTokenKind::End);
  EXPECT_EQ(starts, kDepth);
  EXPECT_EQ(ends, kDepth);
}

TEST(XmlTokenReader, StaysAtTheEndOnceReached) {
  XmlTokenReader reader("<a>");
  XmlToken token;
  // The start tag is read normally, and the error comes afterwards, when the input ends with the
  // element still open. Asking again repeats the error.
  EXPECT_EQ(reader.next(token), XmlTokenKind::StartElement);
  EXPECT_EQ(reader.next(token), XmlTokenKind::Error);
  EXPECT_FALSE(reader.error().empty());
  EXPECT_EQ(reader.next(token), XmlTokenKind::Error);
}

}  // namespace
}  // namespace tavrine::intrinsic::archive
