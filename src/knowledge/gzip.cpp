#include "knowledge/gzip.h"

#include <zlib.h>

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

Result<std::string> GzipDecompress(std::string_view compressed) {
  z_stream z;
  std::memset(&z, 0, sizeof z);
  if (inflateInit2(&z, 15 + 16) != Z_OK) return fail("gzip: cannot start");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  std::string out;
  char buffer[1 << 16];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) {
      inflateEnd(&z);
      return fail(status == Z_BUF_ERROR ? "unexpected EOF" : "gzip: invalid compressed data");
    }
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

}  // namespace tavrine::knowledge
