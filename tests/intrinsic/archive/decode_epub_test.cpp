/*
 * Builds small EPUB books in memory, decodes them and compares the title, author, text, chapter
 * offsets or error that come back. Three string helpers write the container, package and page XML,
 * and ZipBuilder packs them into an archive. callEpub passes that archive to decodeEpub as base64
 * and flattens the returned dictionary into a Book, so the tests compare plain fields. Broken
 * books are expected to report through the dictionary's error entry, while the native call itself
 * succeeds.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "intrinsic/archive/archive_natives.h"
#include "intrinsic/archive/zip_fixture.h"
#include "value/plain.h"

namespace tavrine::intrinsic::archive {
namespace {

using testing::ZipBuilder;

std::string container(std::string_view packagePath) {
  return "<?xml version=\"1.0\"?>\n"
         "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
         "<rootfiles><rootfile full-path=\"" +
         std::string(packagePath) + "\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
}

// A package whose metadata is `metadata` verbatim; `items` are (id, href)
// and every id is also a spine entry unless `spine` is given.
std::string package(std::string_view metadata, const std::vector<std::pair<std::string, std::string>>& items,
                    std::vector<std::string> spine = {}) {
  // The arguments are pasted in without escaping, so metadata may carry its own elements, and ids
  // and hrefs must already be valid inside a quoted attribute.
  std::string opf =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
      std::string(metadata) + "</metadata><manifest>";
  for (const auto& [id, href] : items) opf += "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"x\"/>";
  opf += "</manifest><spine>";
  // An empty list stands for the default, so it can't ask for a spine without entries. The no
  // spine case passes one empty id instead, which gives a single itemref that matches no manifest
  // item.
  if (spine.empty())
    for (const auto& item : items) spine.push_back(item.first);
  for (const std::string& id : spine) opf += "<itemref idref=\"" + id + "\"/>";
  return opf + "</spine></package>";
}

std::string page(std::string_view body) {
  return "<?xml version=\"1.0\"?><!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>ignored"
         "</title></head><body>" +
         std::string(body) + "</body></html>";
}

struct Book {
  std::string title, author, content;
  std::vector<std::pair<std::string, int64_t>> chapters;
  std::string error;
};

// Runs the decoder on one archive. On failure the returned Book holds just the error, and on
// success error stays empty, so tests assert on error before they look at the other fields.
Book callEpub(const ZipBuilder& archive) {
  value::Value arg = value::makeString(archive.base64());
  NativeResult r = decodeEpub(std::span(&arg, 1));
  Book book;
  // A non-empty message would mean that the call was refused. Bad book content must leave it
  // empty.
  EXPECT_EQ(r.message, "");
  const value::Map* dict = value::asMap(r.value);
  // The checks above don't stop the function, so a missing dictionary has to return here before it
  // is dereferenced.
  if (!dict) return book;
  if (const value::Value* error = dict->find("error")) {
    EXPECT_FALSE(dict->find("ok")->asBool());
    book.error = value::asString(*error)->text();
    return book;
  }
  EXPECT_TRUE(dict->find("ok")->asBool());
  const value::Map* v = value::asMap(*dict->find("value"));
  book.title = value::asString(*v->find("title"))->text();
  book.author = value::asString(*v->find("author"))->text();
  book.content = value::asString(*v->find("content"))->text();
  for (const value::Value& c : value::asList(*v->find("chapters"))->items) {
    const value::Map* chapter = value::asMap(c);
    // The start offset counts from the beginning of the joined content, not from the beginning of
    // the page.
    book.chapters.emplace_back(value::asString(*chapter->find("title"))->text(), chapter->find("start")->asInt());
  }
  return book;
}

using Chapters = std::vector<std::pair<std::string, int64_t>>;

TEST(DecodeEpub, ReadsTheSpineInOrderWithChapterOffsets) {
  ZipBuilder archive;
  // Hrefs resolve against the package's own directory, OEBPS. The decoder has to drop the #start
  // fragment and decode %20 to reach the entries text/two.xhtml and text/one a.xhtml. The spine
  // order differs from the manifest order, names an unknown id and a missing file, and lists c1
  // twice.
  archive.stored("mimetype", "application/epub+zip")
      .deflated("META-INF/container.xml", container("OEBPS/content.opf"))
      .deflated("OEBPS/content.opf",
                package("<dc:title>  A &amp; B  </dc:title><dc:creator>Ann <i>Q.</i> Author</dc:creator>"
                        "<dc:title>Second title</dc:title>",
                        {{"c2", "text/two.xhtml#start"}, {"c1", "text/one%20a.xhtml"}, {"css", "style.css"},
                         {"gone", "missing.xhtml"}, {"scripted", "text/script.xhtml"}},
                        {"c1", "nosuchid", "gone", "scripted", "c2", "c1"}))
      .deflated("OEBPS/text/one a.xhtml", page("<h1>Opening</h1><p>A</p>"))
      .stored("OEBPS/text/two.xhtml", page("<p>BC</p>"))
      .stored("OEBPS/text/script.xhtml", page("<script>only()</script><style>p {}</style>"))
      .stored("OEBPS/style.css", "p {}");
  Book book = callEpub(archive);
  ASSERT_EQ(book.error, "");
  // The first of the two titles wins, with its entity decoded and the outer spaces trimmed.
  EXPECT_EQ(book.title, "A & B");
  EXPECT_EQ(book.author, "Ann  Author");  // own text only, trimmed at the ends
  // Offsets follow from this string. The first page gives Opening, a blank line and A, which is 7
  // + 2 + 1 = 10 characters, and the separator adds 2, so the next chapter starts at 12. BC and
  // another separator put the repeated page at 16.
  EXPECT_EQ(book.content, "Opening\n\nA\n\nBC\n\nOpening\n\nA");
  // The script-only page keeps no chapter and takes no number.
  EXPECT_EQ(book.chapters, (Chapters{{"Opening", 0}, {"Section 2", 12}, {"Opening", 16}}));
}

// With the package at the archive root, hrefs resolve without a directory. Pages without a heading
// are titled by number, and the second starts at 3, after A and the two newlines.
TEST(DecodeEpub, DefaultsForABareBook) {
  ZipBuilder archive;
  archive.stored("META-INF/container.xml", container("book.opf"))
      .stored("book.opf", package("", {{"a", "a.xhtml"}, {"b", "b.xhtml"}}))
      .stored("a.xhtml", page("A"))
      .stored("b.xhtml", page("<p>BC</p>"));
  Book book = callEpub(archive);
  ASSERT_EQ(book.error, "");
  EXPECT_EQ(book.title, "Untitled EPUB");
  EXPECT_EQ(book.author, "Unknown");
  EXPECT_EQ(book.content, "A\n\nBC");
  EXPECT_EQ(book.chapters, (Chapters{{"Section 1", 0}, {"Section 2", 3}}));
}

TEST(DecodeEpub, ReportsBrokenBooks) {
  const std::string good = package("", {{"a", "a.xhtml"}});
  // The page a.xhtml is readable in every book made here, so the reported error comes from the
  // container or package text under test.
  auto book = [](std::string containerXml, std::string opf) {
    ZipBuilder archive;
    archive.stored("META-INF/container.xml", std::move(containerXml)).stored("p.opf", std::move(opf));
    archive.stored("a.xhtml", page("<p>text</p>"));
    return archive;
  };
  struct Case {
    const char* what;
    ZipBuilder archive;
    std::string error;
  };
  // Cutting the last 10 characters of the package removes exactly its closing package tag, which
  // leaves the root element open. A package path that climbs out reports the same error as one
  // that names no entry. An href made of a fragment alone names no file and counts as an unsafe
  // path. The last case is an archive with no entries, so it fails at the container lookup.
  const Case cases[] = {
      {"no container", ZipBuilder().stored("p.opf", good), "EPUB is missing META-INF/container.xml"},
      {"no rootfile", book("<container><rootfiles/></container>", good),
       "EPUB container does not name a package document"},
      {"broken container", book("<container><rootfile", good), "EPUB container does not name a package document"},
      {"missing package", book(container("other.opf"), good), "EPUB package document is missing"},
      {"package outside", book(container("../p.opf"), good), "EPUB package document is missing"},
      {"no spine", book(container("p.opf"), package("", {{"a", "a.xhtml"}}, {""})),
       "EPUB package has no reading spine"},
      {"bad package xml", book(container("p.opf"), good.substr(0, good.size() - 10)), "EPUB package XML is invalid"},
      {"bad metadata", book(container("p.opf"), "<package><dc:title>cut off"), "EPUB metadata is invalid"},
      {"unsafe spine", book(container("p.opf"), package("", {{"a", "../../a.xhtml"}})),
       "EPUB spine contains an unsafe path"},
      {"fragment only", book(container("p.opf"), package("", {{"a", "#x"}})), "EPUB spine contains an unsafe path"},
      {"no text", book(container("p.opf"), package("", {{"a", "missing.xhtml"}})),
       "EPUB contains no readable spine text"},
      {"not an archive", ZipBuilder(), "EPUB is missing META-INF/container.xml"},
  };
  for (const Case& c : cases) EXPECT_EQ(callEpub(c.archive).error, c.error) << c.what;
}

TEST(DecodeEpub, SpineTotalCountsRepeatedDocuments) {
  // One 7 MiB document read seven times passes 48 MiB; its bulk is a
  // comment, which costs the reader little.
  std::string body = page("<!--" + std::string(7u << 20, 'w') + "--><p>x</p>");
  auto archive = [&](int reads) {
    ZipBuilder zip;
    // The document is stored once and the spine repeats its id, so the total grows with the number
    // of reads and not with the archive size.
    zip.stored("META-INF/container.xml", container("p.opf"))
        .stored("p.opf", package("", {{"a", "big.xhtml"}}, std::vector<std::string>(reads, "a")))
        .deflated("big.xhtml", body);
    return zip;
  };
  // Six reads come to 42 MiB plus a little markup, which is under the limit, and each read yields
  // its own chapter. A seventh brings the total to 49 MiB.
  EXPECT_EQ(callEpub(archive(6)).chapters.size(), 6u);
  EXPECT_EQ(callEpub(archive(7)).error, "EPUB expands beyond the safe text limit");
}

}  // namespace
}  // namespace tavrine::intrinsic::archive
