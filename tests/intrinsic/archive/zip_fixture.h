// Builds ZIP archives in memory for the archive tests: stored and deflated
// entries written with zlib, and headers that can be made to lie.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/base64.h"

namespace tavrine::intrinsic::archive::testing {

// Describes one archive entry and, through its optional fields, where the headers should differ
// from the real data. ZipBuilder collects such entries in order and turns them into bytes on
// request. Its bytes method writes local headers and payloads to the output while it gathers the
// central directory in a second string, then appends that directory and the closing records. The
// builder methods return the builder itself, so calls can be chained, and encoding leaves the
// entries in place for further additions.
struct FixtureEntry {
  std::string name;
  std::string data;
  bool deflate = false;
  uint16_t madeBy = 20;  // MS-DOS attributes
  uint32_t externalAttributes = 0;
  uint16_t flags = 0;
  std::optional<uint16_t> method;            // overrides the real method
  std::optional<uint32_t> declaredSize;      // overrides the uncompressed size
  std::optional<uint32_t> declaredCrc;       // overrides the CRC-32
  std::optional<std::string> payload;        // overrides the stored bytes
};

// Compresses in one call. The negative window size makes zlib leave out its own header and
// trailer, which a ZIP entry must not contain.
inline std::string rawDeflate(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the settings made just above. It leaves enough room for a single
  // finishing call, so no output loop is needed.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  // Cuts the buffer from the upper bound to the bytes really written.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class ZipBuilder {
 public:
  ZipBuilder& stored(std::string name, std::string data) {
    entries_.push_back({std::move(name), std::move(data)});
    return *this;
  }
  ZipBuilder& deflated(std::string name, std::string data) {
    // The third value sets deflate, so these initialisers depend on the field order of
    // FixtureEntry.
    entries_.push_back({std::move(name), std::move(data), true});
    return *this;
  }
  // Adds no slash itself: the caller passes a name that ends in one, as in z/.
  ZipBuilder& directory(std::string name) { return stored(std::move(name), ""); }
  ZipBuilder& entry(FixtureEntry e) {
    entries_.push_back(std::move(e));
    return *this;
  }
  // Bytes written in front of the archive, as a self-extracting stub does.
  ZipBuilder& prefix(std::string bytes) {
    prefix_ = std::move(bytes);
    return *this;
  }
  // Sizes, offsets and counts moved into ZIP64 records, as writers do for
  // large archives (and some streaming writers for every archive).
  ZipBuilder& zip64() {
    zip64_ = true;
    return *this;
  }
  ZipBuilder& comment(std::string text) {
    comment_ = std::move(text);
    return *this;
  }

  std::string bytes() const {
    std::string out = prefix_;
    std::string central;
    for (const FixtureEntry& e : entries_) {
      // An overriding payload replaces only the bytes. The checksum and size below still come from
      // data unless they are overridden too.
      std::string payload = e.payload ? *e.payload : e.deflate ? rawDeflate(e.data) : e.data;
      // An override changes the number in the headers and not the encoding, so an entry can claim
      // a method that its bytes don't use.
      uint16_t method = e.method.value_or(e.deflate ? 8 : 0);
      uint32_t crc = e.declaredCrc.value_or(
          static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
      uint32_t size = e.declaredSize.value_or(static_cast<uint32_t>(e.data.size()));
      // Offsets count from the start of the archive proper. With a prefix of 100 bytes the first
      // entry is at byte 100 of the output but is still recorded at 0.
      uint32_t offset = static_cast<uint32_t>(out.size() - prefix_.size());

      put32(out, 0x04034b50);
      put16(out, 20);
      put16(out, e.flags);
      put16(out, method);
      put32(out, 0);  // time and date
      put32(out, crc);
      // Local headers carry the 32-bit sizes even in ZIP64 mode, which changes just the central
      // directory and the closing records.
      put32(out, static_cast<uint32_t>(payload.size()));
      put32(out, size);
      put16(out, static_cast<uint16_t>(e.name.size()));
      put16(out, 0);
      out += e.name;
      out += payload;

      put32(central, 0x02014b50);
      put16(central, e.madeBy);
      put16(central, 20);
      put16(central, e.flags);
      put16(central, method);
      put32(central, 0);
      put32(central, crc);
      // A field with all bits set tells the reader to take the value from the ZIP64 extra field.
      put32(central, zip64_ ? 0xFFFFFFFF : static_cast<uint32_t>(payload.size()));
      put32(central, zip64_ ? 0xFFFFFFFF : size);
      put16(central, static_cast<uint16_t>(e.name.size()));
      // The extra field is a 2-byte tag, a 2-byte length and three 8-byte values: 4 + 24 = 28.
      put16(central, zip64_ ? 28 : 0);  // extra
      put16(central, 0);  // comment
      put16(central, 0);  // disk
      put16(central, 0);  // internal attributes
      put32(central, e.externalAttributes);
      put32(central, zip64_ ? 0xFFFFFFFF : offset);
      central += e.name;
      if (zip64_) {
        put16(central, 0x0001);
        put16(central, 24);
        // The uncompressed size comes first here, while the fixed header above puts the compressed
        // size first.
        put64(central, size);
        put64(central, payload.size());
        put64(central, offset);
      }
    }
    // Must be taken before the directory is appended, since it marks where the directory begins.
    uint32_t centralOffset = static_cast<uint32_t>(out.size() - prefix_.size());
    out += central;
    if (zip64_) {
      uint64_t recordOffset = out.size() - prefix_.size();
      put32(out, 0x06064b50);
      // The fields after this one take 2 + 2 + 4 + 4 + 4 * 8 = 44 bytes, so a change to them must
      // change this number.
      put64(out, 44);  // size of the rest of the record
      put16(out, 45);
      put16(out, 45);
      put32(out, 0);
      put32(out, 0);
      put64(out, entries_.size());
      put64(out, entries_.size());
      put64(out, central.size());
      put64(out, centralOffset);
      put32(out, 0x07064b50);
      put32(out, 0);
      // Points back to the ZIP64 record, so its position has to be saved before that record is
      // written.
      put64(out, recordOffset);
      put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Without ZIP64 the count has 16 bits, so it holds at most 65535 entries.
    put16(out, zip64_ ? 0xFFFF : static_cast<uint16_t>(entries_.size()));
    put16(out, zip64_ ? 0xFFFF : static_cast<uint16_t>(entries_.size()));
    put32(out, zip64_ ? 0xFFFFFFFF : static_cast<uint32_t>(central.size()));
    put32(out, zip64_ ? 0xFFFFFFFF : centralOffset);
    // The length must match the text that follows, so a comment can have at most 65535 bytes.
    put16(out, static_cast<uint16_t>(comment_.size()));
    out += comment_;
    return out;
  }

  std::string base64() const { return tavrine::base64::encode(bytes()); }

 private:
  // Writes the low byte first, as ZIP requires: 0x1234 becomes 34 12. The wider writers build on
  // this one and keep the same order.
  static void put16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
  }
  static void put32(std::string& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v & 0xFFFF));
    put16(out, static_cast<uint16_t>(v >> 16));
  }
  static void put64(std::string& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
  }

  std::vector<FixtureEntry> entries_;
  std::string prefix_;
  std::string comment_;
  bool zip64_ = false;
};

}  // namespace tavrine::intrinsic::archive::testing
