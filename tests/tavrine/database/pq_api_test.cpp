#include "tavrine/database/pg_connection.h"
#include "tavrine/database/pq_api.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrine::database {
namespace {

TEST(PqApi, LoadFailuresNameTheLibraryAndCause) {
  const struct {
    const char* soname;
    std::string error;  // prefix; empty when the load succeeds
  } cases[] = {
      {"libtavrine-absent.so.5", "load libtavrine-absent: libtavrine-absent.so.5: "},
      {"libm.so.6", "load libm: missing symbol PQcancel"},
      {"libpq.so.5", ""},
  };
  for (const auto& c : cases) {
    const auto api = loadPq(c.soname);
    if (c.error.empty()) {
      ASSERT_TRUE(api.has_value()) << api.error().message;
      EXPECT_NE(api->PQunescapeBytea, nullptr);
    } else {
      ASSERT_FALSE(api.has_value()) << c.soname;
      EXPECT_EQ(api.error().message.substr(0, c.error.size()), c.error) << api.error().message;
    }
  }
}

TEST(PqApi, ConnectionStringsAreParsedThroughTheLoadedClient) {
  ASSERT_TRUE(pqReady().has_value());
  auto parsed = parseConnectionString("postgresql://u@localhost:5999/db");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_FALSE(parseConnectionString("postgresql://[bad").has_value());
}

}  // namespace
}  // namespace tavrine::database
