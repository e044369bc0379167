// Both decoder forms on arbitrary input: neither may crash, they must agree
// on success, and a decoded module must survive encoding and decoding again
// (not byte for byte: sources may stand in any order in a file).
// A digest mismatch would stop almost every mutated input at the header, so
// the input is also read as a version byte and a payload, wrapped in a
// header with the right length and digest.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bytecode/codec.h"
#include "bytecode/disassemble.h"
#include "support/sha256.h"

using namespace tavrine::bytecode;

namespace {

void check(std::string_view bytes) {
  auto plain = Decode(bytes);
  auto owned = DecodeOwned(bytes);
  if (plain.has_value() != owned.has_value()) std::abort();
  if (!plain) return;
  if (!SameModuleProper(*plain, *owned)) std::abort();
  auto again = Encode(*plain);
  if (!again) std::abort();
  auto back = Decode(*again);
  if (!back || !SameModuleProper(*back, *plain)) std::abort();
  if (!Disassemble(*owned)) std::abort();
}

std::string withHeader(uint16_t minor, std::string_view payload) {
  std::string file = "TVNC";
  auto u16 = [&](uint16_t v) { file.push_back(char(v >> 8)); file.push_back(char(v)); };
  u16(1);
  u16(minor);
  u16(0);
  u16(0);
  u16(uint16_t(payload.size() >> 16));
  u16(uint16_t(payload.size()));
  auto digest = tavrine::sha256::digest(payload);
  file.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  file.append(payload);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(bytes);
  if (size >= 1) check(withHeader(uint16_t(data[0] % 66), bytes.substr(1)));
  return 0;
}
