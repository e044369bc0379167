/*
 * Builds bytecode files by hand for tests: a 48-byte header with magic, version, flags, payload
 * length and SHA-256 digest, then the payload, whose contents are not checked.
 */
#include "bytecode/module_fixtures.h"

#include "support/sha256.h"

namespace tavrine::bytecode::testing {

std::string fileWithPayload(uint16_t major, uint16_t minor, uint32_t flags, const std::string& payload) {
  std::string out = "TVNC";
  auto u16 = [&](uint16_t v) { out.push_back(char(v >> 8)); out.push_back(char(v)); };
  auto u32 = [&](uint32_t v) { u16(uint16_t(v >> 16)); u16(uint16_t(v)); };
  u16(major);
  u16(minor);
  u32(flags);
  u32(static_cast<uint32_t>(payload.size()));
  // The digest covers the payload alone, so odd version or flag values do not disturb it.
  auto d = sha256::digest(payload);
  out.append(reinterpret_cast<const char*>(d.data()), d.size());
  out += payload;
  return out;
}

}  // namespace tavrine::bytecode::testing
