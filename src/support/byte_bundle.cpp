/*
 * Packs byte strings behind a header of a magic word, a count and one length per part, with the
 * contents back to back after it. The reader checks the whole layout before it slices, and its
 * views last only as long as the caller's buffer.
 */
#include "support/byte_bundle.h"

#include <cstdint>

namespace tavrine::support {

namespace {

constexpr std::string_view kBundleMagic = "TVBB";

// Most significant byte first: 258 is written as 0, 0, 1, 2.
void putUint32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
}

std::optional<uint32_t> takeUint32(std::string_view& in) {
  if (in.size() < 4) return std::nullopt;
  uint32_t v = 0;
  // The cast stops a byte of 0x80 or more from being sign-extended over the higher bits.
  for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(in[i]);
  in.remove_prefix(4);
  return v;
}

}  // namespace

std::string WriteByteBundle(std::span<const std::string> parts) {
  std::string out(kBundleMagic);
  putUint32(out, static_cast<uint32_t>(parts.size()));
  for (const std::string& part : parts) putUint32(out, static_cast<uint32_t>(part.size()));
  for (const std::string& part : parts) out += part;
  return out;
}

std::optional<std::vector<std::string_view>> ReadByteBundle(std::string_view bytes) {
  if (!bytes.starts_with(kBundleMagic)) return std::nullopt;
  bytes.remove_prefix(kBundleMagic.size());
  auto count = takeUint32(bytes);
  // Each part's length takes four bytes: a count past that is damage.
  if (!count || *count > bytes.size() / 4) return std::nullopt;
  std::vector<size_t> lengths;
  lengths.reserve(*count);
  size_t total = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    auto length = takeUint32(bytes);
    if (!length) return std::nullopt;
    lengths.push_back(*length);
    total += *length;
  }
  // The header is consumed by now, so an exact match keeps every slice below in range.
  if (total != bytes.size()) return std::nullopt;
  std::vector<std::string_view> parts;
  parts.reserve(lengths.size());
  for (size_t length : lengths) {
    parts.push_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return parts;
}

}  // namespace tavrine::support
