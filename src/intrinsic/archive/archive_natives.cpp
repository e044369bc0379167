/*
 * Runs the two archive natives through one path: runArchive checks the arguments, readArchive
 * decodes, opens and indexes the archive, and the kind then selects a plain file list or an EPUB
 * book. Errors travel as Result up to runArchive, which turns them into an ordinary map value, so
 * the message of NativeResult is left for wrong calls.
 */
#include "intrinsic/archive/archive_natives.h"

#include <vector>

#include "intrinsic/archive/archive_entries.h"
#include "intrinsic/archive/epub_book.h"
#include "support/utf8.h"
#include "value/plain.h"

namespace tavrine::intrinsic::archive {

namespace {

enum class ArchiveKind { Zip, Epub };

Result<value::Value> textEntries(const ZipArchive& archive, const EntryTable& entries) {
  std::vector<value::Value> files;
  size_t total = 0;
  for (const auto& [path, entry] : entries) {  // the table is ordered by path bytes
    auto bytes = readEntry(archive, *entry);
    if (!bytes) return std::unexpected(bytes.error());
    // Counted before the UTF-8 test, so entries left out of the list use up the limit too. The sum
    // is tested after each read, so at most one entry beyond the limit is held.
    total += bytes->size();
    if (total > kMaxTotalSize) return fail("archive expands beyond the safe text limit");
    if (!utf8::isValid(*bytes)) continue;
    value::Map::Entries file;
    file.emplace("path", value::makeString(path));
    file.emplace("text", value::makeString(std::move(*bytes)));
    files.push_back(value::makeMap(std::move(file)));
  }
  return value::makeList(std::move(files));
}

// `bytes`, `archive` and `entries` each refer to the one before, so they live side by side here
// until the result is built.
Result<value::Value> readArchive(std::string_view text, ArchiveKind kind) {
  auto bytes = decodeArchiveText(text);
  if (!bytes) return std::unexpected(bytes.error());
  auto archive = openArchive(*bytes);
  if (!archive) return std::unexpected(archive.error());
  auto entries = entryTable(*archive);
  if (!entries) return std::unexpected(entries.error());
  return kind == ArchiveKind::Zip ? textEntries(*archive, *entries) : readEpubBook(*archive, *entries);
}

NativeResult unknownCall(std::string_view name) {
  return {value::Value::nil(), "unknown or incorrectly called intrinsic archive." + std::string(name)};
}

NativeResult runArchive(std::string_view name, std::span<const value::Value> args, ArchiveKind kind) {
  if (args.size() != 1) return unknownCall(name);
  const value::String* text = value::asString(args[0]);
  if (!text) return {value::Value::nil(), "archive." + std::string(name) + " expects a base64 String"};
  Result<value::Value> read = readArchive(text->text(), kind);
  value::Map::Entries result;
  // has_value() stays true after the move below, but the value itself may be taken only once.
  result.emplace("ok", value::Value::boolean(read.has_value()));
  if (read) {
    result.emplace("value", std::move(*read));
  } else {
    result.emplace("error", value::makeString(std::move(read.error().message)));
  }
  return {value::makeMap(std::move(result)), {}};
}

}  // namespace

NativeResult decodeZip(std::span<const value::Value> args) { return runArchive("decode-zip", args, ArchiveKind::Zip); }

NativeResult decodeEpub(std::span<const value::Value> args) {
  return runArchive("decode-epub", args, ArchiveKind::Epub);
}

// An unknown name and a wrong argument count give the same message.
NativeResult executeArchive(std::string_view name, std::span<const value::Value> args) {
  if (name == "decode-zip") return decodeZip(args);
  if (name == "decode-epub") return decodeEpub(args);
  return unknownCall(name);
}

}  // namespace tavrine::intrinsic::archive
