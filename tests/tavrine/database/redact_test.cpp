#include <gtest/gtest.h>

#include "tavrine/database/redact.h"

namespace tavrine::database {
namespace {

TEST(RedactDatabaseError, Table) {
  struct Case {
    std::string url;
    std::string message;
    std::string want;
  };
  const std::string url = "postgresql://alice:hunter2@db.example:5432/app";
  const Case cases[] = {
      {url, "dial " + url + " failed", "dial [redacted database URL] failed"},
      {url, "password hunter2 rejected", "password [redacted] rejected"},
      {url, "bad hunter2, again hunter2", "bad [redacted], again [redacted]"},
      // A percent-encoded password is found as written and as decoded.
      {"postgres://bob:p%40ss@h/db", "auth p@ss and p%40ss", "auth [redacted] and [redacted]"},
      // One that does not decode is still found lexically.
      {"postgres://bob:s3cr%zzet@h/db", "invalid percent-encoded token: \"s3cr%zzet\"",
       "invalid percent-encoded token: \"[redacted]\""},
      // Key-value pairs: the key and equals sign stay.
      {"", "host=h password=secret user=u", "host=h password=[redacted] user=u"},
      {"", "PASSWORD = 'two words' next", "PASSWORD = [redacted] next"},
      // An escaped quote does not end the quoted value.
      {"", R"(password='a\'b c' user=u)", "password=[redacted] user=u"},
      {"", "no secrets here", "no secrets here"},
      // A short password does not eat into the marks put in before it.
      {"postgres://u:a@h/d", "postgres://u:a@h/d at a", "[redacted database URL] [redacted]t [redacted]"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactDatabaseError(c.url, Error(c.message)).message, c.want) << c.message;
}

}  // namespace
}  // namespace tavrine::database
