// Byte bundles read back as written, and damaged ones are refused.
#include <gtest/gtest.h>

#include "support/byte_bundle.h"

namespace tavrine::support {
namespace {

TEST(ByteBundle, PartsReadBackAsWritten) {
  const std::vector<std::vector<std::string>> cases = {{}, {""}, {"a", "", "bcd"}, {std::string("x\0y", 3)}};
  for (const auto& parts : cases) {
    std::string bytes = WriteByteBundle(parts);
    auto read = ReadByteBundle(bytes);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), parts.size());
    for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ((*read)[i], parts[i]);
  }
}

TEST(ByteBundle, DamagedBundlesAreRefused) {
  const std::string bytes = WriteByteBundle(std::vector<std::string>{"ab", "cde"});
  for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(ReadByteBundle(bytes.substr(0, cut))) << cut;
  EXPECT_FALSE(ReadByteBundle(bytes + "f"));
  std::string huge = bytes;
  huge[4] = '\x7f';  // a count of parts far past the bytes there are
  EXPECT_FALSE(ReadByteBundle(huge));
}

}  // namespace
}  // namespace tavrine::support
