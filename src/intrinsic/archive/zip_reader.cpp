/*
 * Finds the directory of a ZIP archive from the back of the bytes, turns it into entries, and
 * later extracts one entry at a time. Opening goes through readDirectory, then calls
 * readCentralRecord once per entry with a cursor that moves from record to record. Offsets are
 * corrected there for bytes in front of the archive, so read can use them as positions in the same
 * view. read takes sizes and checksum from the entry, not from the local header. One malformed
 * directory record fails the whole open, while a bad entry body fails only its own read.
 */
#include "intrinsic/archive/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <optional>

namespace tavrine::intrinsic::archive {

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kFlagEncrypted = 0x0001;

// Little-endian reads at an offset the caller has bounds-checked.
uint16_t u16(std::string_view b, size_t at) {
  // The bytes go through uint8_t first because a signed char of 0x80 or above would sign-extend
  // and spoil the upper bits. Bytes 0x50 0x4B give 0x4B50.
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t u32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(u16(b, at)) | static_cast<uint32_t>(u16(b, at + 2)) << 16;
}
uint64_t u64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(u32(b, at)) | static_cast<uint64_t>(u32(b, at + 4)) << 32;
}

// Subtracting instead of adding keeps a huge length from wrapping around: with 100 bytes, at 90
// and length 20, the test is 20 <= 10, which fails.
bool fits(std::string_view b, uint64_t at, uint64_t length) {
  return at <= b.size() && length <= b.size() - at;
}

struct Directory {
  uint64_t entryCount;
  uint64_t size;
  uint64_t offset;
  uint64_t endOffset;  // where the (ZIP64) end record starts
};

// The last end record whose comment fits in the bytes.
std::optional<size_t> findEndRecord(std::string_view b) {
  // From here on b.size() - kEndSize cannot underflow, and each position tried has a full 22-byte
  // record behind it.
  if (b.size() < kEndSize) return std::nullopt;
  size_t last = b.size() - kEndSize;
  // The comment length is a 16-bit field, so a record starting further back than this could not
  // reach the end of the bytes.
  size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  // Counts down with the decrement inside the test, so position 0 is still tried and the unsigned
  // index is not used after it wraps. For exactly 22 bytes, at starts at 1 and the body runs once
  // with 0.
  for (size_t at = last + 1; at-- > first;) {
    if (u32(b, at) == kEndSignature && at + kEndSize + u16(b, at + 20) <= b.size()) return at;
  }
  return std::nullopt;
}

std::optional<Directory> readDirectory(std::string_view b) {
  std::optional<size_t> end = findEndRecord(b);
  if (!end) return std::nullopt;
  Directory d{u16(b, *end + 10), u32(b, *end + 12), u32(b, *end + 16), *end};
  // A field with all bits set means the real value lives in the ZIP64 record. Without a locator
  // the classic values stand, so an archive of exactly 65535 entries still opens.
  bool wantsZip64 = d.entryCount == 0xFFFF || d.size == 0xFFFFFFFF || d.offset == 0xFFFFFFFF;
  if (wantsZip64 && *end >= kEnd64LocatorSize && u32(b, *end - kEnd64LocatorSize) == kEnd64LocatorSignature) {
    uint64_t at = u64(b, *end - kEnd64LocatorSize + 8);
    // With bytes in front of the archive the recorded offset is short by
    // their length; the record normally sits right before its locator.
    if (!fits(b, at, kEnd64Size) || u32(b, at) != kEnd64Signature) {
      if (*end < kEnd64LocatorSize + kEnd64Size) return std::nullopt;
      at = *end - kEnd64LocatorSize - kEnd64Size;
    }
    if (u32(b, at) != kEnd64Signature) return std::nullopt;
    // endOffset becomes the start of the ZIP64 record, because the central directory ends there
    // and not at the classic end record. open derives the shift of all offsets from it.
    d = Directory{u64(b, at + 32), u64(b, at + 40), u64(b, at + 48), at};
  }
  return d;
}

// Sizes and offset that the central record marks as held in its ZIP64 extra.
bool applyZip64Extra(std::string_view extra, ZipEntry& e) {
  // The needs are noted before anything is overwritten. The ZIP64 field holds only the saturated
  // values, packed in the order below: if just the offset is saturated, its value is in the first
  // eight bytes.
  bool needUncompressed = e.uncompressedSize == 0xFFFFFFFF;
  bool needCompressed = e.compressedSize == 0xFFFFFFFF;
  bool needOffset = e.localHeaderOffset == 0xFFFFFFFF;
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    uint16_t id = u16(extra, at);
    size_t size = u16(extra, at + 2);
    at += 4;
    if (size > extra.size() - at) return false;
    std::string_view field = extra.substr(at, size);
    at += size;
    if (id != kZip64ExtraId) continue;
    size_t pos = 0;
    auto take = [&](uint64_t& out) {
      if (pos + 8 > field.size()) return false;
      out = u64(field, pos);
      pos += 8;
      return true;
    };
    if (needUncompressed && !take(e.uncompressedSize)) return false;
    if (needCompressed && !take(e.compressedSize)) return false;
    if (needOffset && !take(e.localHeaderOffset)) return false;
    return true;
  }
  // Having no ZIP64 field is not an error; the 32-bit values are then taken literally.
  return true;
}

bool attributesSayDirectory(uint16_t madeBy, uint32_t external) {
  // The high byte names the system whose attribute format applies. For Unix, external 0x41ED0000
  // gives mode 0x41ED, whose type bits are 0x4000, a directory.
  switch (madeBy >> 8) {
    case 0:   // MS-DOS
    case 10:  // NTFS
    case 11:  // NTFS as some writers record it
    case 14:  // VFAT
      return (external & 0x10) != 0;
    case 3:   // Unix
    case 19:  // macOS
      return ((external >> 16) & 0xF000) == 0x4000;
    default:
      return false;
  }
}

// One central record at `at`; advances `at` past it.
std::optional<ZipEntry> readCentralRecord(std::string_view b, uint64_t& at, uint64_t base) {
  if (!fits(b, at, kCentralSize) || u32(b, at) != kCentralSignature) return std::nullopt;
  uint16_t madeBy = u16(b, at + 4);
  size_t nameSize = u16(b, at + 28);
  size_t extraSize = u16(b, at + 30);
  size_t commentSize = u16(b, at + 32);
  // The name, extra field and comment follow the fixed part in that order; checking their total
  // once covers the substr calls below.
  if (!fits(b, at + kCentralSize, nameSize + extraSize + commentSize)) return std::nullopt;
  ZipEntry e;
  e.flags = u16(b, at + 8);
  e.method = u16(b, at + 10);
  e.crc32 = u32(b, at + 16);
  e.compressedSize = u32(b, at + 20);
  e.uncompressedSize = u32(b, at + 24);
  e.localHeaderOffset = u32(b, at + 42);
  e.name.assign(b.substr(at + kCentralSize, nameSize));
  if (!applyZip64Extra(b.substr(at + kCentralSize + nameSize, extraSize), e)) return std::nullopt;
  e.isDirectory = e.name.ends_with('/') || attributesSayDirectory(madeBy, u32(b, at + 38));
  // Refuses an offset that would wrap when the shift is added. The sum may still lie outside the
  // bytes, which read checks when the entry is extracted.
  if (e.localHeaderOffset > UINT64_MAX - base) return std::nullopt;
  e.localHeaderOffset += base;
  at += kCentralSize + nameSize + extraSize + commentSize;
  return e;
}

// Inflates raw deflate data into at most `limit` + 1 bytes.
std::expected<std::string, ZipReadFault> inflateCapped(std::string_view input, uint64_t declared,
                                                       size_t limit) {
  z_stream z{};
  // Negative window bits select raw deflate, since ZIP entries carry no zlib header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::unexpected(ZipReadFault::BadData);
  const size_t cap = limit + 1;  // one byte past the limit tells an oversized entry
  std::string out;
  // The declared size is only a first guess. With declared 100 and limit 1000 the buffer starts at
  // 101 and, if the data keeps coming, grows to 202, 404, 808 and finally 1001.
  out.resize(static_cast<size_t>(std::min<uint64_t>(declared, limit)) + 1);
  size_t produced = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  size_t inputLeft = input.size();
  int status = Z_OK;
  while (true) {
    if (produced == out.size()) {
      if (out.size() >= cap) break;
      out.resize(std::min(cap, out.size() * 2));
    }
    // zlib counts in uInt, so larger buffers are fed in pieces of at most 1 GiB. inflate advances
    // next_in itself, but next_out is set on each round because resize may move the storage.
    uInt inChunk = static_cast<uInt>(std::min<size_t>(inputLeft, 1u << 30));
    uInt outChunk = static_cast<uInt>(std::min<size_t>(out.size() - produced, 1u << 30));
    z.avail_in = inChunk;
    z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    z.avail_out = outChunk;
    status = inflate(&z, Z_NO_FLUSH);
    inputLeft -= inChunk - z.avail_in;
    produced += outChunk - z.avail_out;
    if (status == Z_STREAM_END) break;
    if (status == Z_BUF_ERROR && inputLeft == 0) break;  // truncated stream
    if (status != Z_OK && status != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  // Tested before the status, because the loop leaves an oversized stream unfinished and it would
  // otherwise be reported as BadData.
  if (produced > limit) return std::unexpected(ZipReadFault::TooLarge);
  if (status != Z_STREAM_END) return std::unexpected(ZipReadFault::BadData);
  out.resize(produced);
  return out;
}

}  // namespace

std::expected<ZipArchive, ZipOpenFault> ZipArchive::open(std::string_view bytes, size_t maxEntries) {
  std::optional<Directory> d = readDirectory(bytes);
  if (!d) return std::unexpected(ZipOpenFault::NotZip);
  if (d->entryCount > maxEntries) return std::unexpected(ZipOpenFault::TooManyEntries);
  // Equivalent to offset + size <= endOffset, written so that the sum cannot overflow; it also
  // keeps base below from going negative.
  if (d->size > d->endOffset || d->offset > d->endOffset - d->size)
    return std::unexpected(ZipOpenFault::NotZip);
  // Bytes in front of the archive (a self-extracting stub) shift every
  // offset; some writers record a wrong shift, so trust it only when the
  // directory is not where the recorded offset says.
  uint64_t base = d->endOffset - d->size - d->offset;
  // For example, a directory of 200 bytes recorded at 1000 with its end record at 1300 gives base
  // 100. If a central signature already stands at 1000, the recorded offsets fit as they are and
  // base is dropped.
  if (base > 0 && fits(bytes, d->offset, 4) && u32(bytes, d->offset) == kCentralSignature) base = 0;
  // Each record takes at least 46 bytes, so ten entries need a directory of 460. This refuses an
  // inflated count before reserve allocates for it.
  if (d->entryCount * kCentralSize > d->size) return std::unexpected(ZipOpenFault::NotZip);

  ZipArchive archive;
  archive.bytes_ = bytes;
  archive.entries_.reserve(d->entryCount);
  uint64_t at = base + d->offset;
  for (uint64_t i = 0; i < d->entryCount; ++i) {
    std::optional<ZipEntry> e = readCentralRecord(bytes, at, base);
    if (!e) return std::unexpected(ZipOpenFault::NotZip);
    archive.entries_.push_back(std::move(*e));
  }
  return archive;
}

std::expected<std::string, ZipReadFault> ZipArchive::read(const ZipEntry& entry, size_t limit) const {
  if (entry.method != kMethodStored && entry.method != kMethodDeflated)
    return std::unexpected(ZipReadFault::CannotOpen);
  if (entry.flags & kFlagEncrypted) return std::unexpected(ZipReadFault::CannotOpen);
  uint64_t at = entry.localHeaderOffset;
  if (!fits(bytes_, at, kLocalSize) || u32(bytes_, at) != kLocalSignature)
    return std::unexpected(ZipReadFault::CannotOpen);
  // The name and extra lengths come from the local header because its extra field may differ in
  // length from the central one.
  uint64_t dataStart = at + kLocalSize + u16(bytes_, at + 26) + u16(bytes_, at + 28);
  if (!fits(bytes_, dataStart, entry.compressedSize)) return std::unexpected(ZipReadFault::CannotOpen);
  std::string_view data = bytes_.substr(dataStart, entry.compressedSize);

  std::string out;
  if (entry.method == kMethodStored) {
    // Compared before the copy, so an oversized stored entry costs no allocation.
    if (data.size() > limit) return std::unexpected(ZipReadFault::TooLarge);
    out.assign(data);
  } else {
    auto inflated = inflateCapped(data, entry.uncompressedSize, limit);
    if (!inflated) return inflated;
    out = std::move(*inflated);
  }
  if (out.size() != entry.uncompressedSize) return std::unexpected(ZipReadFault::BadData);
  // crc32_z takes a size_t length, so large outputs need no splitting.
  if (crc32_z(0, reinterpret_cast<const Bytef*>(out.data()), out.size()) != entry.crc32)
    return std::unexpected(ZipReadFault::BadData);
  return out;
}

}  // namespace tavrine::intrinsic::archive
