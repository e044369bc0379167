#include "knowledge/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace tavrine::knowledge {

Result<std::string> GzipCompress(std::string_view data) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  // 15 window bits and 16 for the gzip wrapper.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return fail("gzip: cannot start");
  gz_header header;
  std::memset(&header, 0, sizeof header);
  header.time = 0;
  header.os = 255;  // unknown: the same bytes on every system
  deflateSetHeader(&z, &header);
  std::string out;
  out.resize(deflateBound(&z, static_cast<uLong>(data.size())) + 64);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  const size_t written = out.size() - z.avail_out;
  deflateEnd(&z);
  if (status != Z_STREAM_END) return fail("gzip: compression did not finish");
  out.resize(written);
  return out;
}

Result<void> CheckGzipHeader(std::string_view compressed) {
  if (compressed.size() < 18) return fail("gzip: invalid header");
  const auto* b = reinterpret_cast<const unsigned char*>(compressed.data());
  if (b[0] != 0x1f || b[1] != 0x8b) return fail("gzip: invalid header");
  if (b[2] != 8) return fail("gzip: unknown compression method");
  return {};
}

namespace {

// The size the member's trailer records (its length modulo 2^32), trusted
// only as a first guess for the output and never beyond 64 times the input
// (text rarely shrinks more; what does is grown into): a wrong or hostile
// trailer costs a reallocation, not memory. zlib checks the trailer once
// the data is inflated.
size_t expectedSize(std::string_view compressed) {
  const auto* b = reinterpret_cast<const unsigned char*>(compressed.data() + compressed.size() - 4);
  const size_t recorded = size_t{b[0]} | size_t{b[1]} << 8 | size_t{b[2]} << 16 | size_t{b[3]} << 24;
  constexpr size_t kLargestRatio = 64;
  constexpr size_t kLargestGuess = size_t{64} << 20;
  return std::min({recorded, compressed.size() * kLargestRatio, kLargestGuess});
}

}  // namespace

Result<std::string> GzipDecompress(std::string_view compressed) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, 15 + 16) != Z_OK) return fail("gzip: cannot start");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  // Inflated straight into the result, sized from the trailer, so that a
  // large corpus is neither copied nor grown piece by piece.
  std::string out;
  out.resize(std::max<size_t>(compressed.size() >= 18 ? expectedSize(compressed) : 0, 1 << 12));
  size_t written = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (written == out.size()) out.resize(out.size() * 2);
    const size_t room = std::min<size_t>(out.size() - written, 1u << 30);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + written);
    z.avail_out = static_cast<uInt>(room);
    status = inflate(&z, Z_NO_FLUSH);
    written += room - z.avail_out;
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&z);
      return fail(status == Z_BUF_ERROR ? "unexpected EOF" : "gzip: invalid compressed data");
    }
  }
  inflateEnd(&z);
  out.resize(written);
  return out;
}

}  // namespace tavrine::knowledge
