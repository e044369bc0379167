// Lexical paths and URL parts.
#include <gtest/gtest.h>

#include "support/files.h"
#include "support/url.h"

namespace tavrine {
namespace {

TEST(Files, CleanPath) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A ".." removes the name before it, is kept when a relative path has none left, and is dropped
  // at the root. In "../a/../.." the second ".." cancels "a" and the third stays, giving "../..".
  for (const Case& c : {Case{"", "."}, Case{"a//b/./c/", "a/b/c"}, Case{"../a/../..", "../.."}, Case{"/../a", "/a"},
                        Case{"/", "/"}, Case{"a/..", "."}, Case{"./x", "x"}}) {
    EXPECT_EQ(files::cleanPath(c.in), c.out) << c.in;
  }
  // The joined path is cleaned too, so ".." can leave the first part.
  EXPECT_EQ(files::joinPath("/r", "../x"), "/x");
  EXPECT_EQ(files::baseName("/a/b/"), "b");
  EXPECT_EQ(files::dirName("/a/b"), "/a");
  EXPECT_EQ(files::dirName("b"), ".");
  EXPECT_EQ(files::randomSuffix().size(), 16u);
}

TEST(URL, Parts) {
  auto u = url::Parse("HTTP://us%20er:pw@[::1]:80/a%2Fb?q=1#f%21");
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(u->scheme, "http");
  EXPECT_TRUE(u->hasUser);
  // The user part keeps its escapes as written, while path and fragment are decoded.
  EXPECT_EQ(u->user, "us%20er:pw");
  EXPECT_EQ(u->host, "[::1]:80");
  // The host field still carries brackets and port; Hostname strips both.
  EXPECT_EQ(url::Hostname(u->host), "::1");
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->rawQuery, "q=1");
  EXPECT_EQ(u->fragment, "f!");
  for (const char* bad : {"http://h:8x/", "http://a b/", "http://h/%g0", "http://[::1/", ":x", "a:b/c\x01"})
    EXPECT_FALSE(url::Parse(bad)) << bad;
  auto opaque = url::Parse("mailto:x@y");
  ASSERT_TRUE(opaque);
  // No slash follows the scheme, so the rest is not split into host and path.
  EXPECT_TRUE(opaque->opaque);
  EXPECT_TRUE(opaque->host.empty());
  for (const char* loop : {"localhost", "LOCALHOST", "127.0.0.1", "127.255.0.9", "::1", "::ffff:127.0.0.2"})
    EXPECT_TRUE(url::IsLoopbackHost(loop)) << loop;
  // A trailing dot or a leading zero in an octet is enough to be refused.
  for (const char* far : {"localhost.", "128.0.0.1", "0127.0.0.1", "::2", "example.com", ""})
    EXPECT_FALSE(url::IsLoopbackHost(far)) << far;
  EXPECT_EQ(url::EscapePath("/a b/ü+$"), "/a%20b/%C3%BC+$");
  // Within one segment a slash must be escaped, or it would split the segment; EscapePath leaves
  // slashes alone.
  EXPECT_EQ(url::EscapeSegment("a/b;c"), "a%2Fb%3Bc");
}

}  // namespace
}  // namespace tavrine
