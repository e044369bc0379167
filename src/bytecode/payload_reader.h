// A checked cursor over a bytecode payload: every read is tested against
// the bytes left, and every count against its limit, before anything is
// taken or allocated. Internal to the decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "support/error.h"

namespace tavrine::bytecode {

inline constexpr std::string_view kUnexpectedEof = "unexpected EOF";

class PayloadReader {
 public:
  explicit PayloadReader(std::string_view bytes) : bytes_(bytes) {}

  size_t Len() const { return bytes_.size() - pos_; }
  size_t offset() const { return pos_; }

  Result<uint8_t> ReadByte() {
    if (Len() < 1) return eof();
    return static_cast<uint8_t>(bytes_[pos_++]);
  }
  Result<uint16_t> readUint16() {
    if (Len() < 2) return eof();
    uint16_t v = uint16_t(byteAt(0) << 8 | byteAt(1));
    pos_ += 2;
    return v;
  }
  Result<uint32_t> readUint32() {
    if (Len() < 4) return eof();
    uint32_t v = peek32(0);
    pos_ += 4;
    return v;
  }
  Result<uint64_t> readUint64() {
    if (Len() < 8) return eof();
    uint64_t v = uint64_t(peek32(0)) << 32 | peek32(4);
    pos_ += 8;
    return v;
  }
  // The next n bytes; fails without moving when fewer remain.
  Result<std::string_view> read(size_t n) {
    if (Len() < n) return eof();
    std::string_view v = bytes_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  // A string's bytes, still pointing into the payload.
  Result<std::string_view> readStringView() {
    auto n = readUint32();
    if (!n) return std::unexpected(n.error());
    if (*n > kMaxString || *n > Len()) return fail(fmt::format("invalid string length {}", *n));
    std::string_view v = bytes_.substr(pos_, *n);
    pos_ += *n;
    return v;
  }
  Result<std::string> readString() {
    auto v = readStringView();
    if (!v) return std::unexpected(v.error());
    return std::string(*v);
  }
  Result<void> skipString() {
    auto v = readStringView();
    if (!v) return std::unexpected(v.error());
    return {};
  }
  // A u32 count no larger than `limit`; a count equal to the limit is fine.
  Result<uint32_t> readCount(uint32_t limit, std::string_view name) {
    auto n = readUint32();
    if (!n) return n;
    if (*n > limit) return fail(fmt::format("{} count {} exceeds limit {}", name, *n, limit));
    return n;
  }
  // A marker byte, 0 or 1; a missing byte is an invalid marker too.
  Result<bool> readMarker(std::string_view invalidMessage) {
    if (Len() < 1 || static_cast<uint8_t>(bytes_[pos_]) > 1) return fail(std::string(invalidMessage));
    return bytes_[pos_++] == 1;
  }
  // Big-endian u32 at `at` bytes past the cursor (caller checked Len()).
  uint32_t peek32(size_t at) const {
    return uint32_t(byteAt(at)) << 24 | uint32_t(byteAt(at + 1)) << 16 | uint32_t(byteAt(at + 2)) << 8 |
           uint32_t(byteAt(at + 3));
  }
  uint8_t byteAt(size_t at) const { return static_cast<uint8_t>(bytes_[pos_ + at]); }
  void advance(size_t n) { pos_ += n; }  // caller checked Len()

 private:
  static constexpr uint32_t kMaxString = 16777216;
  static std::unexpected<Error> eof() { return fail(std::string(kUnexpectedEof)); }

  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace tavrine::bytecode
