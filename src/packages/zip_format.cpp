/*
 * Writes and reads zip archives held in memory, without ZIP64 or multi-disk support. writeZip
 * emits stored entries with a fixed time and mode, so its output depends only on the names, data
 * and order given. readZip works backwards from the end record to the central directory, then
 * checks the local headers against it and records where each entry's data starts. entryData relies
 * on those offsets and must get the same bytes that readZip parsed; entryModified turns an entry's
 * time fields into Unix seconds.
 */
#include "packages/zip_format.h"

#include <zlib.h>

#include <optional>

#include "support/quote.h"

namespace tavrine::packages {

namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
// Sizes of the fixed parts, signature included. A local header is 4 bytes of signature plus the 26
// that putEntryFields writes, making 30; a central record adds 16 more for its own fields, making
// 46.
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kEndSize = 22;
constexpr uint16_t kMadeByUnix = 0x0300;
constexpr uint16_t kEntryTime = 0;
// The date packs year - 1980 from bit 9, month from bit 5 and day in the low five bits: 0x0021 is
// year 0, month 1, day 1.
constexpr uint16_t kEntryDate = 0x0021;  // 1980-01-01
constexpr uint32_t kRegularFile0644 = 0x81A40000;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kExtendedTimestampId = 0x5455;

void put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
// Little-endian, as zip requires: 0x04034b50 is written as the bytes 50 4b 03 04.
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}
// Does no bounds check beyond what the view itself does, so callers must make sure that at + 1 is
// inside. The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is
// signed.
uint16_t get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}
uint32_t get32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(get16(b, at)) | static_cast<uint32_t>(get16(b, at + 2)) << 16;
}

// The fields that local and central headers share, in their order:
// version needed, flags, method, time, date, CRC-32, sizes, name length
// and (no) extra field.
void putEntryFields(std::string& out, uint32_t crc, const ZipInput& e) {
  put16(out, 0);  // version needed
  put16(out, 0);  // flags
  put16(out, 0);  // stored
  put16(out, kEntryTime);
  put16(out, kEntryDate);
  put32(out, crc);
  // Compressed and uncompressed size are equal because the data is stored as it is.
  put32(out, static_cast<uint32_t>(e.data.size()));
  put32(out, static_cast<uint32_t>(e.data.size()));
  put16(out, static_cast<uint16_t>(e.name.size()));
  put16(out, 0);  // extra
}

uint32_t crcOf(std::string_view data) {
  return static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::unexpected<Error> zipFault(std::string_view reason) { return fail("zip: " + std::string(reason)); }

// Days from 1970-01-01 to the given proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Counts years from March, which puts the leap day at the end. For 1980-01-01, y becomes 1979,
  // era 4, yoe 379, doy 306 and doe 138732, so the result is 584388 + 138732 - 719468 = 3652 days.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Walks the extra fields; false when one runs past the end.
template <class Visit>
bool forEachExtra(std::string_view extra, Visit visit) {
  size_t at = 0;
  while (at + 4 <= extra.size()) {
    const uint16_t id = get16(extra, at);
    const size_t size = get16(extra, at + 2);
    at += 4;
    // Compares with what is left instead of adding to at. One to three stray bytes after the last
    // field also give false, through the final comparison.
    if (size > extra.size() - at) return false;
    visit(id, extra.substr(at, size));
    at += size;
  }
  return at == extra.size();
}

}  // namespace

// Each name counts twice, once in the local header and once in the central record. The 64-bit sum
// lets writeZip detect a size that 32-bit fields cannot hold.
uint64_t zipSize(const std::vector<ZipInput>& entries) {
  uint64_t total = kEndSize;
  for (const ZipInput& e : entries) total += kLocalSize + kCentralSize + 2 * e.name.size() + e.data.size();
  return total;
}

Result<std::string> writeZip(const std::vector<ZipInput>& entries) {
  if (entries.size() > 0xFFFF) return zipFault("too many entries");
  // This bound is what makes the 32-bit casts of sizes and offsets below lossless.
  if (zipSize(entries) > 0xFFFFFFFFull) return zipFault("archive too large");
  for (const ZipInput& e : entries)
    if (e.name.size() > 0xFFFF) return zipFault("entry name too long");
  std::string out;
  out.reserve(zipSize(entries));
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> crcs;
  for (const ZipInput& e : entries) {
    // Taken before the header is written, since the central record must point at the local
    // signature.
    offsets.push_back(static_cast<uint32_t>(out.size()));
    crcs.push_back(crcOf(e.data));
    put32(out, kLocalSignature);
    putEntryFields(out, crcs.back(), e);
    out += e.name;
    out += e.data;
  }
  const auto directoryStart = static_cast<uint32_t>(out.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipInput& e = entries[i];
    put32(out, kCentralSignature);
    put16(out, kMadeByUnix);
    // Built by the same function from the same CRC as the local header, so the two agree, as
    // readZip demands.
    putEntryFields(out, crcs[i], e);
    put16(out, 0);  // comment
    put16(out, 0);  // disk
    put16(out, 0);  // internal attributes
    put32(out, kRegularFile0644);
    put32(out, offsets[i]);
    out += e.name;
  }
  const auto directorySize = static_cast<uint32_t>(out.size() - directoryStart);
  put32(out, kEndSignature);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<uint16_t>(entries.size()));
  put16(out, static_cast<uint16_t>(entries.size()));
  put32(out, directorySize);
  put32(out, directoryStart);
  put16(out, 0);  // comment
  return out;
}

Result<std::vector<ZipEntry>> readZip(std::string_view b) {
  if (b.size() < kEndSize) return zipFault("not a valid zip file");
  // The end record is the last signature whose comment reaches exactly to
  // the end of the bytes.
  size_t end = std::string_view::npos;
  // A comment is at most 0xFFFF bytes long, which bounds the search. Starting at last keeps the
  // full 22-byte record inside the input.
  const size_t last = b.size() - kEndSize;
  const size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  // The test precedes the decrement, so the loop covers last down to first inclusive, even when
  // first is 0. With a 10-byte comment the match is at size - 32, as size - 32 + 22 + 10 is size.
  for (size_t at = last + 1; at-- > first;) {
    if (get32(b, at) == kEndSignature && at + kEndSize + get16(b, at + 20) == b.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return zipFault("not a valid zip file");
  const uint16_t disk = get16(b, end + 4);
  const uint16_t directoryDisk = get16(b, end + 6);
  const uint16_t diskEntries = get16(b, end + 8);
  const uint16_t count = get16(b, end + 10);
  const uint32_t directorySize = get32(b, end + 12);
  const uint32_t directoryStart = get32(b, end + 16);
  if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryStart == 0xFFFFFFFF)
    return zipFault("ZIP64 archives are not supported");
  if (disk != 0 || directoryDisk != 0 || diskEntries != count)
    return zipFault("multi-disk archives are not supported");
  // Added in 64 bits so the sum cannot wrap. It also proves directoryStart <= end, which the
  // subtractions from end below need.
  if (uint64_t{directoryStart} + directorySize != end)
    return zipFault("central directory does not end at the end record");

  std::vector<ZipEntry> entries;
  entries.reserve(count);
  std::vector<uint32_t> localOffsets;
  size_t at = directoryStart;
  for (uint16_t i = 0; i < count; ++i) {
    if (end - at < kCentralSize || get32(b, at) != kCentralSignature)
      return zipFault("invalid central directory record");
    ZipEntry e;
    e.madeBy = get16(b, at + 4);
    e.flags = get16(b, at + 8);
    e.method = get16(b, at + 10);
    e.modTime = get16(b, at + 12);
    e.modDate = get16(b, at + 14);
    e.crc32 = get32(b, at + 16);
    e.compressedSize = get32(b, at + 20);
    e.uncompressedSize = get32(b, at + 24);
    const size_t nameSize = get16(b, at + 28);
    const size_t extraSize = get16(b, at + 30);
    const size_t commentSize = get16(b, at + 32);
    if (get16(b, at + 34) != 0) return zipFault("multi-disk archives are not supported");
    e.externalAttributes = get32(b, at + 38);
    localOffsets.push_back(get32(b, at + 42));
    // The record check above left at least kCentralSize bytes, so this subtraction cannot go below
    // zero.
    if (end - at - kCentralSize < nameSize + extraSize + commentSize)
      return zipFault("invalid central directory record");
    e.name.assign(b.substr(at + kCentralSize, nameSize));
    e.centralExtra = b.substr(at + kCentralSize + nameSize, extraSize);
    bool zip64 = false;
    if (!forEachExtra(e.centralExtra, [&](uint16_t id, std::string_view) { zip64 |= id == kZip64ExtraId; }))
      return zipFault("invalid extra field of " + quote(e.name));
    if (zip64 || e.compressedSize == 0xFFFFFFFF || e.uncompressedSize == 0xFFFFFFFF)
      return zipFault("ZIP64 archives are not supported");
    at += kCentralSize + nameSize + extraSize + commentSize;
    entries.push_back(std::move(e));
  }
  if (at != end) return zipFault("central directory size does not match its records");

  // Every local header in directory order, each after the data before it:
  // no entry's data can be read twice or reach into the directory.
  size_t next = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    ZipEntry& e = entries[i];
    const size_t local = localOffsets[i];
    // Entry order must follow file order. If the first entry starts at 0 with a 5-byte name, no
    // extra field and 10 bytes of data, next is 45, and the second may start at 45 or later.
    if (local < next) return zipFault("local header of " + quote(e.name) + " overlaps the entry before it");
    // The order of these tests matters: the first keeps the subtraction from wrapping, the second
    // keeps get32 in bounds.
    if (local > directoryStart || directoryStart - local < kLocalSize || get32(b, local) != kLocalSignature)
      return zipFault("invalid local header of " + quote(e.name));
    const size_t nameSize = get16(b, local + 26);
    const size_t extraSize = get16(b, local + 28);
    const size_t headerEnd = local + kLocalSize + nameSize + extraSize;
    if (headerEnd > directoryStart || b.substr(local + kLocalSize, nameSize) != e.name)
      return zipFault("local header of " + quote(e.name) + " does not match the central directory");
    // An archive that puts zeros here and gives the real CRC and sizes after the data is refused,
    // unless those values are zero as well.
    if (get16(b, local + 6) != e.flags || get16(b, local + 8) != e.method ||
        get32(b, local + 14) != e.crc32 || get32(b, local + 18) != e.compressedSize ||
        get32(b, local + 22) != e.uncompressedSize)
      return zipFault("local header of " + quote(e.name) + " does not match the central directory");
    if (!forEachExtra(b.substr(local + kLocalSize + nameSize, extraSize), [](uint16_t, std::string_view) {}))
      return zipFault("invalid extra field of " + quote(e.name));
    if (directoryStart - headerEnd < e.compressedSize)
      return zipFault("data of " + quote(e.name) + " runs into the central directory");
    e.dataOffset = headerEnd;
    next = headerEnd + e.compressedSize;
  }
  return entries;
}

int64_t entryModified(const ZipEntry& e) {
  std::optional<int64_t> stamp;
  forEachExtra(e.centralExtra, [&](uint16_t id, std::string_view field) {
    // Needs the flag byte plus four bytes of time, with bit 0 saying that a modification time is
    // present. If several fields qualify, the last one wins.
    if (id != kExtendedTimestampId || field.size() < 5 || !(static_cast<uint8_t>(field[0]) & 1)) return;
    stamp = get32(field, 1);
  });
  if (stamp) return *stamp;
  // MS-DOS fields, normalised as a calendar would (month 0 is the
  // December before, day 0 the last day of the month before).
  const int64_t year = (e.modDate >> 9) + 1980;
  const int64_t month = (e.modDate >> 5) & 0xF;
  const int64_t day = e.modDate & 0x1F;
  const int64_t hour = e.modTime >> 11;
  const int64_t minute = (e.modTime >> 5) & 0x3F;
  const int64_t second = (e.modTime & 0x1F) * 2;
  int64_t m0 = month - 1;
  // Carries the month into the year. Month 0 gives m0 = -1, so y is year - 1 and m0 becomes 11,
  // December; month 15 gives m0 = 14, so y is year + 1 and m0 becomes 2, March.
  int64_t y = year + (m0 >= 0 ? m0 / 12 : (m0 - 11) / 12);
  m0 -= (y - year) * 12;
  const int64_t days = daysFromCivil(y, m0 + 1, 1) + day - 1;
  // Date 0x0021 with time 0 gives 3652 * 86400 = 315532800.
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

// Handles stored data and does not look at e.method, so the caller must check it. The view
// returned shares the memory of bytes.
Result<std::string_view> entryData(std::string_view bytes, const ZipEntry& e) {
  const std::string_view data = bytes.substr(e.dataOffset, e.compressedSize);
  if (e.uncompressedSize != e.compressedSize) return zipFault("stored entry " + quote(e.name) + " changes size");
  if (crcOf(data) != e.crc32) return zipFault("checksum error");
  return data;
}

}  // namespace tavrine::packages
