/*
 * Checks how XHTML pages become plain paragraphs with an optional title, and how the white space
 * helpers behave by themselves. readDocument is tested from markup to final text, so its cases
 * also cover tag handling and entity decoding. normalizeText, trimSpace and collapseSpace are then
 * tested on bare strings.
 */
#include "intrinsic/archive/epub_document.h"

#include <gtest/gtest.h>

namespace tavrine::intrinsic::archive {
namespace {

TEST(ReadDocument, KeepsReadableTextInParagraphs) {
  struct Case {
    const char* what;
    std::string_view xhtml;
    std::string_view text;
    std::string_view title;
  };
  // In the entities twice case the XML layer turns &amp;eacute; into &eacute;, and a second HTML
  // pass turns that into the accented letter. The same pass resolves &nbsp;, which XML does not
  // predefine, and the result then collapses like other white space. Text gathered before a markup
  // error or an invalid byte is kept.
  const Case cases[] = {
      {"paragraphs", "<html><body><p>x</p><p>y</p></body></html>", "x\n\ny", ""},
      {"br inside a paragraph", "<html><body><p>x<br/>y</p></body></html>", "x y", ""},
      {"unclosed br", "<html><body><p>x<br>y</p></body></html>", "x y", ""},
      {"blocks", "<body><div>a</div><section>b</section><article>c</article><ul><li>d</li></ul><hr/>e</body>",
       "a\n\nb\n\nc\n\nd\n\ne", ""},
      {"white space", "<body><p>  many   spaces\n\tand\r\nlines  </p>\n\n<p>\xC2\xA0next&nbsp;one</p></body>",
       "many spaces and lines\n\nnext one", ""},
      {"skipped", "<body><script>var x = 1;</script><style>p{}</style><svg><text>no</text></svg><p>kept</p></body>",
       "kept", ""},
      {"skip nesting", "<body><script><p>inner</p></script>after</body>", "after", ""},
      {"heading title", "<body><h1>  The   Title </h1><p>text</p></body>", "The Title\n\ntext", "The Title"},
      {"first heading wins", "<body><H2>One</H2><h3>Two</h3></body>", "One\n\nTwo", "One"},
      {"nested heading text", "<body><h1><span>Inner</span> rest</h1></body>", "Inner rest", "Inner"},
      {"heading inside script", "<body><script><h1>no</h1></script><p>t</p></body>", "t", ""},
      {"entities twice", "<body><p>&amp;eacute; &lt;b&gt; caf&#233;</p></body>", "\xC3\xA9 <b> caf\xC3\xA9", ""},
      {"stops at an error", "<body><p>before</p><p>after & < broken</p></body>", "before\n\nafter &", ""},
      {"invalid utf-8 ends the text", "<body><p>good</p><p>bad\xff</p></body>", "good\n\nbad", ""},
      {"head is no text", "<html><head><title>Page</title><style>x</style></head><body>Body</body></html>", "Body",
       ""},
      {"only script", "<html><body><script>x()</script></body></html>", "", ""},
  };
  for (const Case& c : cases) {
    DocumentText got = readDocument(c.xhtml);
    EXPECT_EQ(got.text, c.text) << c.what;
    EXPECT_EQ(got.title, c.title) << c.what;
  }
}

TEST(NormalizeText, JoinsLinesIntoParagraphs) {
  struct Case {
    std::string_view raw;
    std::string_view text;
  };
  // A single newline joins lines with a space, and a blank line, even one holding spaces or tabs,
  // starts a paragraph. A carriage return is dropped and not treated as a break, so x and y end up
  // touching.
  const Case cases[] = {
      {"", ""},
      {" \n \n", ""},
      {"a\nb", "a b"},
      {"a\n\nb", "a\n\nb"},
      {"a\n \t\n\n\nb", "a\n\nb"},
      {"  a  b  \r\n  c  ", "a b c"},
      {"x\ry", "xy"},
      {"\xE2\x80\x83wide\xE2\x80\x83space\xE3\x80\x80", "wide space"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeText(c.raw), c.text) << c.raw;
}

TEST(SpaceHelpers, TrimAndCollapseUnicodeWhiteSpace) {
  // Trimming touches the ends alone, while collapsing also folds inner runs to one space.
  EXPECT_EQ(trimSpace("\xC2\xA0 a b \n"), "a b");
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(collapseSpace("\n a \xC2\xA0\t b "), "a b");
}

}  // namespace
}  // namespace tavrine::intrinsic::archive
