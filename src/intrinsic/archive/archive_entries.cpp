/*
 * Turns Base64 text into an opened ZIP archive, a table of its files by cleaned path, and the
 * bytes of single entries. The steps run in that order, and each later result points into the
 * earlier one, so the decoded bytes and the archive must stay alive while the table is used.
 * Limits on input length, entry count and entry size are applied along the way.
 */
#include "intrinsic/archive/archive_entries.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "intrinsic/archive/archive_paths.h"
#include "support/base64.h"

namespace tavrine::intrinsic::archive {

Result<std::string> decodeArchiveText(std::string_view text) {
  // The length is taken before line breaks are removed, so they count towards the limit.
  if (text.empty() || text.size() > kMaxBase64Length) return fail("archive input is empty or too large");
  std::optional<std::string> bytes;
  // Two memchr scans; find_first_of would test every byte against the set.
  if (text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos) {
    bytes = base64::decode(text);
  } else {
    std::string joined;
    joined.reserve(text.size());
    std::copy_if(text.begin(), text.end(), std::back_inserter(joined),
                 [](char c) { return c != '\r' && c != '\n'; });
    bytes = base64::decode(joined);
  }
  if (!bytes) return fail("archive input is not valid base64");
  return std::move(*bytes);
}

Result<ZipArchive> openArchive(std::string_view bytes) {
  auto archive = ZipArchive::open(bytes, kMaxEntries);
  if (archive) return std::move(*archive);
  if (archive.error() == ZipOpenFault::TooManyEntries) return fail("archive contains too many entries");
  return fail("archive input is not a valid ZIP file");
}

Result<EntryTable> entryTable(const ZipArchive& archive) {
  EntryTable table;
  for (const ZipEntry& entry : archive.entries()) {
    if (entry.isDirectory) continue;
    SafePath safe = safeEntryPath(entry.name);
    if (!safe.safe) return fail("archive contains an unsafe path");
    // Different names can clean to one path, as `a/b` and `a//b` do; the later entry then replaces
    // the earlier.
    table.insert_or_assign(std::move(safe.path), &entry);
  }
  return table;
}

Result<std::string> readEntry(const ZipArchive& archive, const ZipEntry& entry) {
  // The declared size rejects an oversized entry before any decompression; the same limit goes to
  // read() as well.
  if (entry.uncompressedSize > kMaxEntrySize) return fail("archive entry is too large: " + entry.name);
  auto bytes = archive.read(entry, kMaxEntrySize);
  if (bytes) return std::move(*bytes);
  if (bytes.error() == ZipReadFault::CannotOpen) return fail("cannot read archive entry: " + entry.name);
  return fail("cannot safely read archive entry: " + entry.name);
}

}  // namespace tavrine::intrinsic::archive
