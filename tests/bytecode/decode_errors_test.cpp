/*
 * Feeds Decode and DecodeOwned files that are wrong in a chosen place and compares the exact error
 * text. A payload is spelled out with Bytes up to its fault and wrapped by fileWithPayload with a
 * matching length and digest, so that the header checks pass and the payload reader meets the
 * fault. The header test works the other way: it starts from an encoded good module and damages a
 * header field, the size or a payload byte. A last test checks that sources may come in any order
 * and that a validator message arrives without a prefix.
 */
#include <gtest/gtest.h>

#include "bytecode/codec.h"
#include "bytecode/module_fixtures.h"

namespace tavrine::bytecode {
namespace {

using testing::fileWithPayload;
using testing::workedExample;

// Big-endian payload bytes, written by hand so that each case shows the
// fault it carries.
struct Bytes {
  std::string b;
  // The writers append in place and return the same object, so a chain builds up one buffer; a
  // shared prefix must be copied before it is extended.
  Bytes& u8(uint8_t v) { b.push_back(char(v)); return *this; }
  Bytes& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
  // The high half goes first: 1048577 is 0x00100001 and becomes the bytes 00 10 00 01.
  Bytes& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
  Bytes& u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
  // A string is its 32-bit byte length, then its bytes, so str("a") adds five bytes.
  Bytes& str(std::string_view s) { u32(uint32_t(s.size())); b.append(s); return *this; }
  // Adds bytes with no length before them, which lets a case declare one length and supply fewer
  // bytes.
  Bytes& raw(std::string_view s) { b.append(s); return *this; }
};

// Entry 0, no sources, no application, no constants (1.64 layout).
Bytes head() { return Bytes().u32(0).u32(0).u8(0).u32(0); }

// One 1.64 function header: name, counts, path, no types, empty result, sync.
Bytes& functionHeader(Bytes& b, std::string_view name) {
  // The two 16-bit counts are 0 parameters and 1 register, the least that RETURN r0 needs.
  return b.str(name).u16(0).u16(1).str("").u32(0).str("").u8(0);
}

// A valid function with one RETURN r0 and no locations.
Bytes& returnFunction(Bytes& b, std::string_view name) {
  // An instruction takes eight bytes: opcode 4, three operand bytes and a 32-bit immediate.
  functionHeader(b, name).u32(1).u8(4).u8(0).u8(0).u8(0).u32(0);
  return b.u32(0);
}

struct Case {
  const char* what;
  std::string payload;
  std::string message;
  std::string ownedMessage = "";  // when DecodeOwned says it differently
  // Goes into the file header; the payload layout depends on it, as the minor 19 case shows.
  uint16_t minor = 64;
};

// Cases follow the order of the payload: entry, sources, application, constants, functions. The
// bytes before a fault must stay valid, or an earlier error would be reported instead.
std::vector<Case> payloadCases() {
  std::vector<Case> cases;
  cases.push_back({"empty payload", "", "unexpected EOF"});
  // One over the limit of 2^20. No source follows, so the count has to be refused before a source
  // is read.
  cases.push_back({"sources over limit", Bytes().u32(0).u32(1048577).b, "sources count 1048577 exceeds limit 1048576"});
  cases.push_back({"source path too long", Bytes().u32(0).u32(1).u32(16777217).b,
                   "source 0 path: invalid string length 16777217"});
  // Length 100 with two bytes left gives the same form of message as the length above 16 MiB in
  // the previous case.
  cases.push_back({"source content past the end", Bytes().u32(0).u32(1).str("a").u32(100).raw("xy").b,
                   "source 0 content: invalid string length 100"});
  cases.push_back({"duplicate source", Bytes().u32(0).u32(2).str("a").str("").str("a").str("").b,
                   "duplicate source path \"a\""});
  cases.push_back({"application marker 2", Bytes().u32(0).u32(0).u8(2).b, "invalid application metadata marker"});
  // A missing marker byte is reported as a bad marker, not as unexpected EOF.
  cases.push_back({"application marker missing", Bytes().u32(0).u32(0).b, "invalid application metadata marker"});
  // Two of the four length bytes are there, so the length itself cannot be read and the message is
  // EOF. A readable length with too few bytes behind it is an invalid string length.
  cases.push_back({"application name cut", Bytes().u32(0).u32(0).u8(1).u16(0).b, "application name: unexpected EOF"});
  cases.push_back({"application surface cut", Bytes().u32(0).u32(0).u8(1).str("demo").u32(5).b,
                   "application surface: invalid string length 5"});
  cases.push_back({"application init missing", Bytes().u32(0).u32(0).u8(1).str("d").str("cli").b,
                   "application init: unexpected EOF"});
  cases.push_back({"application view missing", Bytes().u32(0).u32(0).u8(1).str("d").str("cli").u32(0).u32(0).b,
                   "application view: unexpected EOF"});
  // A valid application as far as name, surface, init, update and view; the cases below append
  // start, capabilities and main, in that order.
  Bytes app = Bytes().u32(0).u32(0).u8(1).str("d").str("cli").u32(0).u32(0).u32(0);
  // Bytes(app) makes a copy, so the appended bytes do not leak into the next case.
  cases.push_back({"start marker", Bytes(app).u8(7).b, "invalid application start marker"});
  cases.push_back({"start index cut", Bytes(app).u8(1).u8(0).b, "application start: unexpected EOF"});
  cases.push_back({"65 capabilities", Bytes(app).u8(0).u32(65).b, "application capabilities count 65 exceeds limit 64"});
  cases.push_back({"capability cut", Bytes(app).u8(0).u32(1).u32(9).b, "application capability 0: invalid string length 9"});
  cases.push_back({"main marker", Bytes(app).u8(0).u32(0).u8(3).b, "invalid application main marker"});
  cases.push_back({"main index cut", Bytes(app).u8(0).u32(0).u8(1).b, "application main: unexpected EOF"});
  Bytes noConstants = Bytes().u32(0).u32(0).u8(0);
  cases.push_back({"constants over limit", Bytes(noConstants).u32(1048577).b,
                   "constants count 1048577 exceeds limit 1048576"});
  // The count is exactly at the limit and passes; the failure comes from reading constant 0.
  cases.push_back({"huge constant count, no bytes", Bytes(noConstants).u32(1048576).b, "constant 0: unexpected EOF"});
  cases.push_back({"bool 2", Bytes(noConstants).u32(1).u8(1).u8(2).b, "constant 0 has invalid Bool encoding"});
  cases.push_back({"bool missing", Bytes(noConstants).u32(1).u8(1).b, "constant 0 has invalid Bool encoding"});
  cases.push_back({"kind 5", Bytes(noConstants).u32(1).u8(5).b, "constant 0 has unknown kind 5"});
  // Kind 0 has no value bytes, so constant 1 begins at once; its kind 2 is followed by four bytes,
  // fewer than an Int needs.
  cases.push_back({"int cut", Bytes(noConstants).u32(2).u8(0).u8(2).u32(0).b, "constant 1: unexpected EOF"});
  cases.push_back({"string past end", Bytes(noConstants).u32(1).u8(4).u32(3).raw("ab").b,
                   "constant 0: invalid string length 3"});
  cases.push_back({"functions over limit", head().u32(65537).b, "functions count 65537 exceeds limit 65536"});
  {
    Bytes b = head().u32(1);
    // The type count is refused before a type is read. For faults inside a function, DecodeOwned
    // says "function storage" where Decode gives the function's index.
    b.str("f").u16(0).u16(1).str("").u32(257);
    cases.push_back({"257 parameter types", b.b, "function 0: function parameter types count 257 exceeds limit 256",
                     "function storage: function parameter types count 257 exceeds limit 256"});
  }
  {
    Bytes b = head().u32(4);
    for (auto name : {"a", "b", "c"}) returnFunction(b, name);
    // Three whole functions come first, so the index in Decode's message has to be 3. The cut
    // leaves three of the instruction's eight bytes.
    functionHeader(b, "d").u32(1).u8(4).u8(0).u8(0);
    cases.push_back({"instruction cut in function 3", b.b, "function 3: unexpected EOF",
                     "function storage: unexpected EOF"});
  }
  {
    Bytes b = head().u32(1);
    // The count is at the limit and would need 8 MiB of instructions, but eight bytes follow,
    // enough for one.
    functionHeader(b, "f").u32(1048576).u64(0);
    cases.push_back({"huge instruction count, few bytes", b.b, "function 0: unexpected EOF",
                     "function storage: unexpected EOF"});
  }
  {
    Bytes b = head().u32(1);
    functionHeader(b, "f").u32(1048577);
    cases.push_back({"instructions over limit", b.b, "function 0: instructions count 1048577 exceeds limit 1048576",
                     "function storage: instructions count 1048577 exceeds limit 1048576"});
  }
  {
    Bytes b = head().u32(1);
    functionHeader(b, "f").u32(1).u8(4).u8(0).u8(0).u8(0).u32(0).u32(1048577);
    cases.push_back({"locations over limit", b.b, "function 0: locations count 1048577 exceeds limit 1048576",
                     "function storage: locations count 1048577 exceeds limit 1048576"});
  }
  {
    Bytes b = head().u32(1);
    b.str("f").u16(0).u16(1).str("").u32(0).str("").u8(2);
    cases.push_back({"async marker", b.b, "function 0: invalid function async marker",
                     "function storage: invalid function async marker"});
  }
  {
    Bytes b = head().u32(1);
    // Decode also names the parameter type at fault; DecodeOwned gives just the string error.
    b.str("f").u16(0).u16(1).str("").u32(1).u32(4).raw("In");
    cases.push_back({"parameter type cut", b.b, "function 0: parameter type 0: invalid string length 4",
                     "function storage: invalid string length 4"});
  }
  {
    Bytes b = head().u32(1);
    returnFunction(b, "f").u8(0);
    cases.push_back({"trailing byte", b.b, "bytecode payload has 1 trailing bytes"});
  }
  {
    Bytes b = head().u32(1);
    // The payload has no fault in the 1.64 layout, so the version is what gets reported.
    returnFunction(b, "f");
    cases.push_back({"minor 67 reads the newest layout", b.b, "unsupported bytecode version 1.67", "", 67});
  }
  {
    // Entry 3, then straight to the constants: no source or application section.
    Bytes b = Bytes().u32(3).u32(0).u32(1);
    // In this layout the instruction count follows the path directly, with no type, result or
    // async fields. Read in the 1.64 layout, the bytes after the entry would give a constant count
    // of 256 instead of 0.
    b.str("f").u16(0).u16(1).str("").u32(1).u8(4).u8(0).u8(0).u8(0).u32(0).u32(0);
    cases.push_back({"minor 19 layout", b.b, "entry function 3 is out of range", "", 19});
  }
  return cases;
}

TEST(Decode, PayloadFaultsInOrder) {
  for (const Case& c : payloadCases()) {
    std::string file = fileWithPayload(1, c.minor, 0, c.payload);
    auto plain = Decode(file);
    auto owned = DecodeOwned(file);
    // ASSERT leaves the test here, since a result that succeeded would have no error to compare.
    ASSERT_FALSE(plain) << c.what;
    ASSERT_FALSE(owned) << c.what;
    EXPECT_EQ(plain.error().message, c.message) << c.what;
    EXPECT_EQ(owned.error().message, c.ownedMessage.empty() ? c.message : c.ownedMessage) << c.what;
  }
}

TEST(Decode, HeaderFaults) {
  std::string good = *Encode(workedExample());
  std::string flipped = good;
  // The header takes 48 bytes, so offset 60 is payload byte 12; the stored digest stays as it was.
  flipped[60] ^= 1;
  Module v0 = workedExample();
  // Function type metadata needs 1.43, so the result type is cleared for a module that says 1.0.
  v0.VersionMinor = 0;
  v0.Functions[0].ResultType.clear();
  std::string layout0 = Encode(v0)->substr(48);
  std::string magic = good;
  magic[0] = 'X';
  struct HeaderCase {
    const char* what;
    std::string file;
    std::string message;
  };
  // The rows also fix the order of checks. 64 MiB of zeros gets past the size check and fails on
  // the magic; 47 bytes is one short of the header; an appended byte would spoil the digest too,
  // but the length is reported.
  const HeaderCase cases[] = {
      {"over 64 MiB", std::string(kMaxFileBytes + 1, '\0'), "bytecode module exceeds 67108864 bytes"},
      {"exactly 64 MiB passes the size check", std::string(kMaxFileBytes, '\0'), "invalid bytecode magic"},
      {"47 bytes", good.substr(0, 47), "truncated bytecode header"},
      {"magic", magic, "invalid bytecode magic"},
      {"one byte appended", good + "x", "bytecode payload length mismatch"},
      {"payload byte changed", flipped, "bytecode checksum mismatch"},
      {"version 2.0", fileWithPayload(2, 0, 0, layout0), "unsupported bytecode version 2.0"},
      {"flags", fileWithPayload(1, 64, 1, good.substr(48)), "unsupported feature flags 0x00000001"},
  };
  for (const auto& c : cases) {
    auto plain = Decode(c.file);
    auto owned = DecodeOwned(c.file);
    ASSERT_FALSE(plain) << c.what;
    ASSERT_FALSE(owned) << c.what;
    EXPECT_EQ(plain.error().message, c.message) << c.what;
    EXPECT_EQ(owned.error().message, c.message) << c.what;
  }
}

TEST(Decode, SourcesInAnyOrderAndValidatorErrorsUnchanged) {
  // The sources come as z.tvn and then a.tvn, and looking up a.tvn must still give its own
  // content.
  Bytes b = Bytes().u32(0).u32(2).str("z.tvn").str("1").str("a.tvn").str("2").u8(0).u32(0).u32(1);
  returnFunction(b, "f");
  auto m = Decode(fileWithPayload(1, 64, 0, b.b));
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->Sources.size(), 2u);
  EXPECT_EQ(m->Sources.at("a.tvn"), "2");

  Bytes dup = head().u32(2);
  returnFunction(dup, "f");
  returnFunction(dup, "f");
  // Both functions can be read; the clash of names is reported in the validator's words, without
  // the "function storage" prefix.
  auto bad = DecodeOwned(fileWithPayload(1, 64, 0, dup.b));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "duplicate function name \"f\"");
}

}  // namespace
}  // namespace tavrine::bytecode
