// The ZIP container of package archives. The writer gives every entry the
// same fixed fields (stored, the 1980 entry time, Unix mode 0644, no extra
// field or comment), so the file depends on the entries alone. The reader
// is for verification: it trusts no header and accepts only one plain
// layout, local headers in central-directory order, disjoint, each
// agreeing with its central record, no ZIP64, nothing before the first
// entry, so no crafted directory can make it read more than the file holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrine::packages {

inline constexpr size_t kMaxArchiveBytes = 67108864;

struct ZipInput {
  std::string_view name;
  std::string_view data;
};

// The archive bytes of the entries in order; an error when a name or the
// whole would not fit the format's 16- and 32-bit fields.
Result<std::string> writeZip(const std::vector<ZipInput>& entries);
// The size writeZip would give, without building it.
uint64_t zipSize(const std::vector<ZipInput>& entries);

struct ZipEntry {
  std::string name;
  uint16_t madeBy = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t modTime = 0;
  uint16_t modDate = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint32_t externalAttributes = 0;
  std::string_view centralExtra;
  size_t dataOffset = 0;  // where the entry's data starts in the archive
};

// The entries of the central directory, every local header checked;
// "zip: ..." faults.
Result<std::vector<ZipEntry>> readZip(std::string_view bytes);

// The entry's modification time as seconds since 1970 (UTC): from an
// extended-timestamp extra field when it has one, else the MS-DOS date
// and time read as UTC.
int64_t entryModified(const ZipEntry& entry);

// The entry's stored data, CRC-32 checked ("zip: checksum error").
Result<std::string_view> entryData(std::string_view bytes, const ZipEntry& entry);

}  // namespace tavrine::packages
