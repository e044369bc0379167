/*
 * Checks the module encoder and decoder against each other and against fixed bytes. A worked
 * example pins the exact layout, a module filled up to each minor version goes through both
 * decoders and back, and size sums show which sections a version adds. Further tests cover
 * ordering, negative numbers, the payload limit and the refusal of an invalid module. The payload
 * starts at byte 48, after a 16-byte prefix and a 32-byte SHA-256 digest, so the tests skip 48
 * bytes to reach it.
 */
#include <gtest/gtest.h>

#include "bytecode/codec.h"
#include "bytecode/module_fixtures.h"
#include "support/sha256.h"

namespace tavrine::bytecode {
namespace {

using testing::ins;
using testing::simpleFunction;
using testing::workedExample;

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Reading the bytes as unsigned keeps values from 0x80 up from becoming negative, which would
  // index before the start of digits.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(Encode, WorkedExampleByteForByte) {
  auto bytes = Encode(workedExample());
  ASSERT_TRUE(bytes) << bytes.error().message;
  // 48 bytes of header and 104 of payload; the prefix checked below ends with that length, 0x68.
  ASSERT_EQ(bytes->size(), 152u);
  std::string payload = bytes->substr(48);
  EXPECT_EQ(hex(payload),
            "00 00 00 00 "                                      // entry
            "00 00 00 00 "                                      // source count
            "00 "                                               // application marker
            "00 00 00 01 02 00 00 00 00 00 00 00 07 "           // constants
            "00 00 00 01 "                                      // function count
            "00 00 00 06 24 65 6e 74 72 79 "                    // "$entry"
            "00 00 00 01 "                                      // parameters, registers
            "00 00 00 08 6d 61 69 6e 2e 74 76 6e "              // "main.tvn"
            "00 00 00 00 00 00 00 03 49 6e 74 00 "              // types, result, async
            "00 00 00 02 00 00 00 00 00 00 00 00 04 00 00 00 00 00 00 00 "
            "00 00 00 02 00 00 00 01 00 00 00 01 00 00 00 01 00 00 00 01");
  EXPECT_EQ(hex(bytes->substr(0, 16)), "54 56 4e 43 00 01 00 40 00 00 00 00 00 00 00 68");
  // The digest covers the payload alone, not the prefix in front of it.
  auto digest = sha256::digest(payload);
  EXPECT_EQ(bytes->substr(16, 32), std::string(reinterpret_cast<const char*>(digest.data()), 32));
  // Deterministic.
  EXPECT_EQ(*bytes, *Encode(workedExample()));
}

// A module that uses every field its minor version allows.
Module richModule(uint16_t minor) {
  Module m;
  m.VersionMinor = minor;
  m.Entry = 1;
  // Includes values that are easy to damage: -0.0 differs from 0.0 only in its sign bit, é takes
  // more than one byte in UTF-8, and the last string is empty.
  m.Constants = {Constant::nil(), Constant::boolean(true), Constant::integer(-1), Constant::floating(-0.0),
                 Constant::string("héllo\n"), Constant::string("")};
  Function a = simpleFunction("main::a", 1);
  a.SourcePath = "main.tvn";
  a.Code = {ins(Opcode::LOAD_CONST, 0, 0, 0, 2), ins(Opcode::RETURN, 0)};
  // One location for each of the two instructions above.
  a.Locations = {{3, 4}, {5, 6}};
  Function b = simpleFunction("main::b", 0);
  m.Functions = {a, b};
  // The gates add up: a module at a high minor also gets the fields of the lower ones. Their order
  // matters, since the step for Main writes into the Application made by the step before it.
  if (minor >= kMinorSources) {
    m.Sources["zeta.tvn"] = "z";
    m.Sources["Alpha.tvn"] = "";
    m.Sources["main.tvn"] = "app demo\n";
  }
  if (minor >= kMinorApplication) {
    Application app;
    app.Name = "demo";
    app.Surface = "gui";
    app.Init = 1;
    app.Update = 1;
    app.View = 0;
    app.Capabilities = {"files", "http"};
    Function update = simpleFunction("main::update", 2);
    m.Functions.push_back(update);
    // The function just added is at index 2, so Update moves there from its first value of 1.
    app.Update = 2;
    m.Application = app;
  }
  if (minor >= kMinorApplicationMain) {
    m.Application->Surface = "cli";
    m.Application->Main = 0;
  }
  if (minor >= kMinorFunctionTypes) {
    m.Functions[0].ParameterTypes = {"Vector<Int>"};
    m.Functions[0].ResultType = "Int";
  }
  if (minor >= kMinorAsync) m.Functions[1].Async = true;
  if (minor >= 65) m.Functions[1].Code.insert(m.Functions[1].Code.begin(), ins(Opcode::RECORD_EXTEND, 0, 0, 0, 0));
  // Each insertion goes to the front, so at minor 66 this instruction comes before the
  // RECORD_EXTEND added for 65.
  if (minor >= 66) m.Functions[1].Code.insert(m.Functions[1].Code.begin(), ins(Opcode::RECORD_FIELD_GET, 0, 0, PackRecordFieldRead(2, 3), 4));
  return m;
}

// The parameter is the minor version the module is built for.
class RoundTrip : public ::testing::TestWithParam<uint16_t> {};

TEST_P(RoundTrip, DecodeAndDecodeOwnedGiveTheEncodedModule) {
  Module m = richModule(GetParam());
  auto bytes = Encode(m);
  ASSERT_TRUE(bytes) << bytes.error().message;
  auto plain = Decode(*bytes);
  auto owned = DecodeOwned(*bytes);
  ASSERT_TRUE(plain) << plain.error().message;
  ASSERT_TRUE(owned) << owned.error().message;
  EXPECT_TRUE(SameModuleProper(*plain, m));
  EXPECT_TRUE(SameModuleProper(*owned, m));
  // Encoding the decoded module again must give identical bytes, a check that does not depend on
  // what the comparison above looks at.
  EXPECT_EQ(*Encode(*plain), *bytes);
}

// Values come in pairs around each step, such as 19 and 20 or 42 and 43, so both the last version
// without a field and the first with it are tried.
INSTANTIATE_TEST_SUITE_P(VersionGates, RoundTrip, ::testing::Values(0, 19, 20, 21, 23, 24, 42, 43, 51, 52, 64, 65, 66));

TEST(Encode, LayoutFollowsTheVersion) {
  // Payload sizes of the same module laid out at each gate: only the
  // sections that exist at that minor are written.
  struct Case {
    uint16_t minor;
    size_t payload;
  };
  Module base = workedExample();
  // An empty result type means the types section adds only its fixed length fields to the sizes
  // below.
  base.Functions[0].ResultType.clear();
  // In order: entry, constants, function count, name, parameters and registers, source path, then
  // instructions and locations, each a count of 4 bytes and two records of 8. The sum is 87.
  const size_t v0 = 4 + 13 + 4 + 10 + 4 + 12 + 4 + 16 + 4 + 16;
  // Minor 20 adds the 4-byte source count, 21 the application marker, 43 two 4-byte fields for
  // parameter types and result type, and 52 the async byte. That gives 101, and the 3 letters of
  // "Int" make up the 104 of the worked example.
  for (Case c : {Case{0, v0}, Case{19, v0}, Case{20, v0 + 4}, Case{21, v0 + 5}, Case{42, v0 + 5},
                 Case{43, v0 + 13}, Case{51, v0 + 13}, Case{52, v0 + 14}}) {
    Module m = base;
    m.VersionMinor = c.minor;
    auto bytes = Encode(m);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(bytes->size() - 48, c.payload) << "minor " << c.minor;
  }
}

TEST(Encode, SourcesSortedAndNegativeNumbersInTwosComplement) {
  Module m = workedExample();
  // Added as b then B, but expected in byte order, where capitals come first.
  m.Sources["b.tvn"] = "";
  m.Sources["B.tvn"] = "";
  m.Constants[0] = Constant::integer(-1);
  m.Functions[0].Code[0].Imm = 0;
  m.Functions[0].Code.insert(m.Functions[0].Code.begin(), ins(Opcode::INT_RETURN, 0, 0, 0, -1));
  // Keeps one location per instruction after the insertion above.
  m.Functions[0].Locations.push_back({1, 1});
  auto bytes = Encode(m);
  ASSERT_TRUE(bytes) << bytes.error().message;
  std::string payload = bytes->substr(48);
  EXPECT_NE(payload.find("B.tvn"), std::string::npos);
  EXPECT_LT(payload.find("B.tvn"), payload.find("b.tvn"));
  // The constant's tag 2 is followed by -1 as eight bytes.
  EXPECT_NE(hex(payload).find("02 ff ff ff ff ff ff ff ff"), std::string::npos);
  // One opcode byte, three zero operands, then the immediate -1 as four bytes.
  EXPECT_NE(hex(payload).find("4e 00 00 00 ff ff ff ff"), std::string::npos);
}

TEST(Encode, InvalidModuleWritesNothing) {
  Module m = workedExample();
  m.Functions.clear();
  auto bytes = Encode(m);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message, "module has no functions");
}

// One String constant of `size` bytes makes a payload of exactly `payload`.
Module moduleOfPayload(size_t payload) {
  Module m = workedExample();
  size_t base = Encode(m)->size() - 48;
  // The Int constant put back below is already counted in base. The rest must be 0 or at least 5,
  // because the subtraction in the loop is unsigned and would wrap.
  size_t rest = payload - base;  // bytes of extra constants (5 + length each)
  m.Constants.clear();
  m.Constants.push_back(Constant::integer(7));
  while (rest > 0) {
    size_t len = std::min<size_t>(rest - 5, kMaxStringBytes);
    size_t left = rest - 5 - len;
    // A remainder of 1 to 4 bytes cannot hold another constant. With 2 left, len shrinks by 3 and
    // the remainder grows to 5, which the next pass fills with an empty string.
    if (left > 0 && left < 5) len -= 5 - left;  // leave room for one more constant
    m.Constants.push_back(Constant::string(std::string(len, 'x')));
    rest -= 5 + len;
  }
  return m;
}

TEST(Encode, PayloadSizeLimit) {
  auto exact = Encode(moduleOfPayload(kMaxPayloadBytes));
  ASSERT_TRUE(exact) << exact.error().message;
  EXPECT_EQ(exact->size(), size_t(kMaxFileBytes));
  // A single byte above the limit must already be refused.
  auto over = Encode(moduleOfPayload(kMaxPayloadBytes + 1));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "bytecode payload exceeds module size limit");
}

TEST(Decode, PreparesWithTheGivenFunction) {
  // Static so that the lambda can count its calls without capturing anything.
  static int calls = 0;
  auto bytes = *Encode(workedExample());
  auto m = Decode(bytes, [](Module mod) {
    ++calls;
    mod.usesSourceTokens = true;
    return mod;
  });
  ASSERT_TRUE(m);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(m->usesSourceTokens);
  // The default leaves the metadata clear.
  EXPECT_FALSE(DecodeOwned(bytes)->usesSourceTokens);
}

}  // namespace
}  // namespace tavrine::bytecode
