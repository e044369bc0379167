// A ZIP reader over bytes in memory: lists the central directory and
// inflates stored and deflated entries with their CRC-32 checked. It trusts
// no header: every offset is bounds-checked and every read is capped by the
// caller's limit, whatever the sizes in the headers say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::intrinsic::archive {

struct ZipEntry {
  std::string name;  // as stored in the archive
  bool isDirectory = false;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;  // as declared by the central directory
  uint64_t localHeaderOffset = 0;  // from the start of the bytes
};

enum class ZipOpenFault { NotZip, TooManyEntries };
enum class ZipReadFault {
  CannotOpen,  // bad local header, data outside the archive, unsupported method or encryption
  BadData,     // corrupt or truncated data, size or CRC-32 mismatch
  TooLarge,    // more data than the caller's limit
};

class ZipArchive {
 public:
  // `bytes` must outlive the archive. More than `maxEntries` entries in the
  // central directory is refused before any entry is parsed.
  static std::expected<ZipArchive, ZipOpenFault> open(std::string_view bytes, size_t maxEntries);

  const std::vector<ZipEntry>& entries() const { return entries_; }
  // The entry's bytes; at most `limit` of them, whatever its headers declare.
  std::expected<std::string, ZipReadFault> read(const ZipEntry& entry, size_t limit) const;

 private:
  std::string_view bytes_;
  std::vector<ZipEntry> entries_;
};

}  // namespace tavrine::intrinsic::archive
