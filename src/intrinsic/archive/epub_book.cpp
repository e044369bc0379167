/*
 * Walks from one archive entry to the next, each document giving the name under which the
 * following one is looked up, and builds the book's Dict from what the last step yields. A missing
 * or unreadable container or package ends the whole read with an error. The spine loop is more
 * forgiving: references that lead nowhere and documents without text are passed over, and the book
 * fails for lack of text only if nothing at all was gathered.
 */
#include "intrinsic/archive/epub_book.h"

#include <fmt/format.h>

#include <vector>

#include "intrinsic/archive/archive_paths.h"
#include "intrinsic/archive/epub_document.h"
#include "intrinsic/archive/epub_package.h"
#include "value/plain.h"

namespace tavrine::intrinsic::archive {

namespace {

constexpr std::string_view kContainerPath = "META-INF/container.xml";
constexpr std::string_view kChapterSeparator = "\n\n";

const ZipEntry* findEntry(const EntryTable& entries, std::string_view path) {
  auto it = entries.find(path);
  return it == entries.end() ? nullptr : it->second;
}

// The archive path a manifest href names, relative to the package's
// directory; the fragment is dropped and escapes decoded.
SafePath spinePath(std::string_view baseDir, std::string_view href) {
  // Without a '#', find gives npos and the whole href is kept. The cut comes before decoding, so
  // an escaped '#' stays part of the file name.
  href = href.substr(0, href.find('#'));
  // An href that cannot be decoded counts as an empty one instead of failing here.
  std::string decoded = unescapeUrlPath(href).value_or(std::string());
  return safeEntryPath(joinSlashPaths(baseDir, decoded));
}

value::Value chapterValue(std::string title, size_t start) {
  value::Map::Entries chapter;
  chapter.emplace("title", value::makeString(std::move(title)));
  chapter.emplace("start", value::Value::integer(static_cast<int64_t>(start)));
  return value::makeMap(std::move(chapter));
}

}  // namespace

Result<value::Value> readEpubBook(const ZipArchive& archive, const EntryTable& entries) {
  const ZipEntry* container = findEntry(entries, kContainerPath);
  if (!container) return fail("EPUB is missing META-INF/container.xml");
  auto containerXml = readEntry(archive, *container);
  if (!containerXml) return std::unexpected(containerXml.error());

  std::optional<std::string> packagePath = containerPackagePath(*containerXml);
  if (!packagePath) return fail("EPUB container does not name a package document");
  const ZipEntry* packageEntry = findEntry(entries, *packagePath);
  if (!packageEntry) return fail("EPUB package document is missing");
  auto packageXml = readEntry(archive, *packageEntry);
  if (!packageXml) return std::unexpected(packageXml.error());
  auto package = readPackage(*packageXml);
  if (!package) return std::unexpected(package.error());

  const std::string baseDir = slashDir(*packagePath);
  std::string content;
  std::vector<value::Value> chapters;
  size_t total = 0;
  for (const std::string& idref : package->spine) {
    auto item = package->manifest.find(idref);
    if (item == package->manifest.end()) continue;
    SafePath path = spinePath(baseDir, item->second);
    if (!path.safe) return fail("EPUB spine contains an unsafe path");
    const ZipEntry* entry = findEntry(entries, path.path);
    if (!entry) continue;
    auto bytes = readEntry(archive, *entry);
    if (!bytes) return std::unexpected(bytes.error());
    // Counts the documents' raw bytes, markup included, and counts a document again each time the
    // spine repeats it.
    total += bytes->size();
    if (total > kMaxTotalSize) return fail("EPUB expands beyond the safe text limit");

    DocumentText document = readDocument(*bytes);
    if (document.text.empty()) continue;
    // Numbers follow the chapters kept, not the spine: after a first document with no text, the
    // second becomes "Section 1".
    size_t number = chapters.size() + 1;
    std::string title = document.title.empty() ? fmt::format("Section {}", number) : std::move(document.title);
    // The separator must go in before the offset is taken, so that "start" is the byte where the
    // chapter's own text begins: after a first text of 10 bytes, the second chapter starts at 12.
    if (!content.empty()) content += kChapterSeparator;
    chapters.push_back(chapterValue(std::move(title), content.size()));
    content += document.text;
  }
  if (content.empty()) return fail("EPUB contains no readable spine text");

  value::Map::Entries book;
  book.emplace("title", value::makeString(package->title.empty() ? "Untitled EPUB" : package->title));
  book.emplace("author", value::makeString(package->author.empty() ? "Unknown" : package->author));
  book.emplace("content", value::makeString(std::move(content)));
  book.emplace("chapters", value::makeList(std::move(chapters)));
  return value::makeMap(std::move(book));
}

}  // namespace tavrine::intrinsic::archive
