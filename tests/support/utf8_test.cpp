/*
 * Checks UTF-8 decoding, validation, counting, slicing, encoding and repair against one shared
 * rule: a byte that does not begin a valid sequence stands alone as one code point. Decoding
 * reports such a byte as the replacement character with length 1, so a caller moves on by one byte
 * and tries again. Counting, slicing and repair must step in the same way, or their positions
 * would disagree on damaged text.
 */
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrine::utf8 {
namespace {

// One sequence and what decoding it from offset 0 must give.
struct DecodeCase {
  const char* name;
  // A std::string, so that a NUL byte can be a case of its own.
  std::string bytes;
  char32_t rune;
  // An invalid sequence has length 1 however many bytes it spans, so the bytes after it are
  // examined afresh.
  int length;
  bool valid;
};

TEST(Utf8Decode, ValidAndInvalidSequencesAtTheBoundaries) {
  const DecodeCase cases[] = {
      {"ascii", "A", 'A', 1, true},
      {"nul", std::string(1, '\0'), 0, 1, true},
      {"two-byte min", "\xC2\x80", 0x80, 2, true},
      {"two-byte max", "\xDF\xBF", 0x7FF, 2, true},
      {"three-byte min", "\xE0\xA0\x80", 0x800, 3, true},
      {"before surrogates", "\xED\x9F\xBF", 0xD7FF, 3, true},
      {"after surrogates", "\xEE\x80\x80", 0xE000, 3, true},
      {"four-byte min", "\xF0\x90\x80\x80", 0x10000, 4, true},
      {"max", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"overlong two-byte", "\xC0\xAF", kReplacement, 1, false},
      {"overlong C1", "\xC1\xBF", kReplacement, 1, false},
      {"overlong three-byte", "\xE0\x9F\xBF", kReplacement, 1, false},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", kReplacement, 1, false},
      {"surrogate low", "\xED\xA0\x80", kReplacement, 1, false},
      {"surrogate high", "\xED\xBF\xBF", kReplacement, 1, false},
      {"above max", "\xF4\x90\x80\x80", kReplacement, 1, false},
      {"F5 lead", "\xF5\x80\x80\x80", kReplacement, 1, false},
      {"FF", "\xFF", kReplacement, 1, false},
      {"lone continuation", "\x80", kReplacement, 1, false},
      {"truncated two-byte", "\xC3", kReplacement, 1, false},
      {"truncated three-byte", "\xE2\x82", kReplacement, 1, false},
      {"truncated four-byte", "\xF0\x9F\x98", kReplacement, 1, false},
      {"bad continuation", "\xE2\x28\xA1", kReplacement, 1, false},
  };
  for (const auto& c : cases) {
    const Decoded d = decode(c.bytes, 0);
    EXPECT_EQ(d.rune, c.rune) << c.name;
    EXPECT_EQ(d.length, c.length) << c.name;
    EXPECT_EQ(d.valid, c.valid) << c.name;
    // Each row is a single sequence, so validating the whole text must agree with decoding its
    // start.
    EXPECT_EQ(isValid(c.bytes), c.valid) << c.name;
  }
}

// The check passes ASCII several bytes at a time: a sequence placed at any
// offset in or after such a run, up to the very last byte, must still be seen.
TEST(Utf8Valid, SequencesAtEveryOffsetOfAnAsciiRun) {
  const struct {
    std::string bytes;
    bool valid;
  } sequences[] = {
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"\x80", false},
      {"\xC3", false},            // cut off (by the end, or by an ASCII byte)
      {"\xED\xA0\x80", false},  // surrogate
  };
  for (const auto& seq : sequences) {
    // Offsets 0 to 17 cover each position within two eight-byte words and just beyond. At 7, the
    // two-byte character has its first byte in one word and its second in the next.
    for (size_t before = 0; before <= 17; ++before) {
      // With nothing after it the sequence ends the text; nine bytes after it leave room for
      // another full word of ASCII.
      for (size_t after : {size_t{0}, size_t{1}, size_t{9}}) {
        const std::string text = std::string(before, 'a') + seq.bytes + std::string(after, 'b');
        EXPECT_EQ(isValid(text), seq.valid) << before << " bytes before, " << after << " after";
      }
    }
  }
  EXPECT_TRUE(isValid(std::string(64, 'x')));
}

TEST(Utf8Count, EachInvalidByteIsOneCodePoint) {
  // In the first long row, seven letters put the two-byte character at bytes 7 and 8, across the
  // word boundary: 7 + 1 + 9 = 17 code points from 18 bytes.
  const struct {
    std::string text;
    size_t runes;
  } cases[] = {
      {"", 0},
      {"héllo", 5},
      {"\xF0\x9F\x98\x80!", 2},        // astral + ASCII
      {"\xF0\x9F\x98", 3},             // truncated: three bytes, three code points
      {"\xED\xA0\x80", 3},             // surrogate: each byte alone
      {"\xC0\xAF", 2},                 // overlong
      {"a\xE2\x82\xACz\xFF", 4},       // valid euro sign between
      // Long ASCII runs are counted by the word: a character at either side
      // of each eight-byte boundary.
      {"abcdefg\xC3\xA9hijklmnop", 17},
      {"abcdefgh\xC3\xA9ijklmnopq", 18},
      {"abcdefghijklmno\xFF", 16},
      {"abcdefghijklmnop\xF0\x9F\x98\x80" "abcdefgh", 25},
      {"\xC3\xA9" "abcdefgh", 9},
      {std::string(64, 'x'), 64},
  };
  for (const auto& c : cases) EXPECT_EQ(countRunes(c.text), c.runes) << c.text;
}

TEST(Utf8Slice, CountsCodePointsAndKeepsInvalidBytes) {
  const std::string text = "h\xC3\xA9llo";
  // The bounds are code points with the end excluded: 1 to 3 takes the two-byte character and the
  // first "l", which are bytes 1 to 3.
  EXPECT_EQ(sliceRunes(text, 1, 3), "\xC3\xA9l");
  EXPECT_EQ(sliceRunes(text, 2, 99), "llo");
  // A start past the end, or an end before the start, gives an empty slice.
  EXPECT_EQ(sliceRunes(text, 7, 9), "");
  EXPECT_EQ(sliceRunes(text, 3, 1), "");
  // Code point 2 starts at byte 3, as the one before it takes two bytes.
  EXPECT_EQ(byteOffsetOfRune(text, 2), 3u);
  EXPECT_EQ(byteOffsetOfRune(text, 50), text.size());
  EXPECT_EQ(sliceRunes("a\xFF" "b", 1, 2), "\xFF");
  // The truncated lead is one code point; the ASCII after it is the next.
  EXPECT_EQ(sliceRunes("\xE2\x82z", 2, 3), "z");
}

TEST(Utf8Encode, RoundTripsAndReplacesUnencodable) {
  // The values lie on both sides of each change in encoded length, such as 0x7F (one byte) and
  // 0x80 (two).
  for (char32_t r : {char32_t(0), char32_t(0x7F), char32_t(0x80), char32_t(0x7FF), char32_t(0x800),
                     char32_t(0xFFFF), char32_t(0x10000), char32_t(0x10FFFF)}) {
    const std::string bytes = encode(r);
    const Decoded d = decode(bytes, 0);
    EXPECT_TRUE(d.valid) << std::hex << uint32_t(r);
    EXPECT_EQ(d.rune, r);
    EXPECT_EQ(d.length, bytes.size());
  }
  // A surrogate and a value above 0x10FFFF have no encoding, so U+FFFD is written instead.
  EXPECT_EQ(encode(0xD800), "\xEF\xBF\xBD");
  EXPECT_EQ(encode(0x110000), "\xEF\xBF\xBD");
}

TEST(Utf8Repair, ReplacesEachInvalidByte) {
  EXPECT_EQ(repair("ok"), "ok");
  EXPECT_EQ(repair("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // Repair can lengthen the text: three invalid bytes become three replacements of three bytes
  // each.
  EXPECT_EQ(repair("\xF0\x9F\x98"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(repair("\xE2\x82\xAC\xC0"), "\xE2\x82\xAC\xEF\xBF\xBD");
  EXPECT_TRUE(isValid(repair("\xED\xA0\x80\x80\xC2")));
}

}  // namespace
}  // namespace tavrine::utf8
