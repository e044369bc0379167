/*
 * Checks SHA-256 against known digests and Base64 in its standard and its unpadded URL form. The
 * hash is tested both in one call and fed piece by piece, and the Base64 tests pair exact
 * encodings with texts that strict decoding must refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/base64.h"
#include "support/sha256.h"

namespace tavrine {
namespace {

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256::hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256::toHex(sha256::digest("abc")), sha256::hex("abc"));
}

TEST(Sha256, IncrementalHasherMatchesOneShotAndRestarts) {
  const std::string text(1000, 'x');
  sha256::Hasher h;
  // Pieces of 7 bytes do not line up with the 64-byte blocks of SHA-256, so partial blocks must
  // carry over between updates. The last piece holds only 6 bytes, as substr stops at the end.
  for (size_t i = 0; i < text.size(); i += 7) h.update(std::string_view(text).substr(i, 7));
  EXPECT_EQ(h.finish(), sha256::digest(text));
  // No reset is called in between: finish itself leaves the hasher ready for a new message.
  h.update("abc");
  EXPECT_EQ(sha256::toHex(h.finish()), sha256::hex("abc"));
}

TEST(Base64, StandardRoundTrips) {
  const struct {
    // A std::string with an explicit length, because the last case contains a zero byte.
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\xFB\xFF\x00", 3), "+/8A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::encode(c.bytes), c.text);
    EXPECT_EQ(base64::decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64, StrictDecodingRefuses) {
  const char* bad[] = {
      "Zg",      // padding missing
      "Zg=",     // short padding
      "Zg===",   // too much padding
      "Z===",
      "====",
      "Zm9v=",   // padding after a full group
      "Zm=v",    // padding inside
      "Zh==",    // non-zero bits after the last byte
      "Zm9=",
      "Zm9v\n",  // whitespace
      " Zm9v",
      "Zm9-",    // URL alphabet
      "Zm9_",
      "Zm9*",
  };
  for (const char* text : bad) EXPECT_EQ(base64::decode(text), std::nullopt) << text;
}

TEST(Base64, UrlUnpadded) {
  // These 24 bits split into the values 62, 63, 62, 63, so the result uses both characters in
  // which the URL alphabet differs.
  const std::string bytes("\xFB\xFF\xBF", 3);
  EXPECT_EQ(base64::encodeUrlUnpadded(bytes), "-_-_");
  EXPECT_EQ(base64::encodeUrlUnpadded("f"), "Zg");
  EXPECT_EQ(base64::encodeUrlUnpadded("fo"), "Zm8");
  EXPECT_EQ(base64::decodeUrlUnpadded("-_-_"), bytes);
  EXPECT_EQ(base64::decodeUrlUnpadded("Zm8"), "fo");
  EXPECT_EQ(base64::decodeUrlUnpadded(""), "");
  for (const char* text : {"Zg==", "Z", "Zm9", "+/8A", "Zh", "Zm9v\n"})
    EXPECT_EQ(base64::decodeUrlUnpadded(text), std::nullopt) << text;
}

}  // namespace
}  // namespace tavrine
