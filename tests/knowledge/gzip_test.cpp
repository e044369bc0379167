// The corpus's gzip member: what goes in comes out, and a damaged member,
// its recorded size included, is an error, never a short text.
#include "knowledge/gzip.h"

#include <gtest/gtest.h>

#include <random>

namespace tavrine::knowledge {
namespace {

std::string noise(size_t n) {
  std::mt19937 random(7);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// The trailer's last four bytes hold the inflated length.
std::string withRecordedSize(std::string member, uint32_t size) {
  for (int i = 0; i < 4; ++i) member[member.size() - 4 + i] = static_cast<char>(size >> (8 * i));
  return member;
}

TEST(Gzip, RoundTripsAndRefusesALyingTrailer) {
  const std::string repetitive = std::string(300'000, 'a') + "tail";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {{"empty", ""},
                        {"one byte", "x"},
                        {"highly compressible", repetitive},
                        {"incompressible", noise(200'000)}};
  for (const Case& c : cases) {
    const std::string member = *GzipCompress(c.text);
    EXPECT_EQ(*GzipDecompress(member), c.text) << c.name;
    // The recorded size sizes the buffer, but a size that disagrees with
    // the data (too small, or absurdly large) fails the member as a whole.
    const auto size = static_cast<uint32_t>(c.text.size());
    for (uint32_t lie : {size + 1, size * 2 + 7, 0xFFFFFFFFu}) {
      auto lying = GzipDecompress(withRecordedSize(member, lie));
      ASSERT_FALSE(lying) << c.name << " with size " << lie;
      EXPECT_EQ(lying.error().message, "gzip: invalid compressed data");
    }
  }
}

TEST(Gzip, DamagedMembersAreErrors) {
  const std::string member = *GzipCompress(noise(50'000));
  const std::string cut = member.substr(0, member.size() / 2);
  auto shortened = GzipDecompress(cut);
  ASSERT_FALSE(shortened);
  EXPECT_EQ(shortened.error().message, "unexpected EOF");

  std::string flipped = member;
  flipped[member.size() - 6] ^= 0x55;  // inside the checksum
  EXPECT_FALSE(GzipDecompress(flipped));

  EXPECT_FALSE(CheckGzipHeader("short"));
  EXPECT_FALSE(CheckGzipHeader(std::string("\x1f\x8c") + member.substr(2)));
  EXPECT_TRUE(CheckGzipHeader(member));
}

}  // namespace
}  // namespace tavrine::knowledge
