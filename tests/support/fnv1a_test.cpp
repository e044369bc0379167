#include "support/fnv1a.h"

#include <gtest/gtest.h>

namespace tavrine {
namespace {

// Published FNV-1a 64 test vectors: a wrong basis, prime or byte order
// (signed chars above 0x7f) changes every one of them.
TEST(Fnv1a64, KnownVectors) {
  struct Case {
    std::string_view text;
    uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"foobar", 0x85944171f73967e8ull},
      {"\xff", 0xaf64724c8602eb6eull},
  };
  for (const Case& c : cases) EXPECT_EQ(Fnv1a64(c.text), c.hash) << c.text;
}

}  // namespace
}  // namespace tavrine
