// The entry table of an opened archive and the reads both archive natives
// share, with the limits that keep an untrusted archive small in memory.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "intrinsic/archive/zip_reader.h"
#include "support/error.h"

namespace tavrine::intrinsic::archive {

inline constexpr size_t kMaxBase64Length = 96u << 20;
inline constexpr size_t kMaxEntries = 2048;
inline constexpr size_t kMaxEntrySize = 8u << 20;
inline constexpr size_t kMaxTotalSize = 48u << 20;

// Base64 text (line breaks allowed) to the archive's bytes.
Result<std::string> decodeArchiveText(std::string_view text);
// The archive's bytes, which must outlive the result, opened.
Result<ZipArchive> openArchive(std::string_view bytes);

// Safe path to entry, directories left out; entries point into the archive.
using EntryTable = std::map<std::string, const ZipEntry*, std::less<>>;
Result<EntryTable> entryTable(const ZipArchive& archive);

// One entry's bytes within the per-entry limit.
Result<std::string> readEntry(const ZipArchive& archive, const ZipEntry& entry);

}  // namespace tavrine::intrinsic::archive
