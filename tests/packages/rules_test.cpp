// The name and version patterns, the source-path rule, registry addresses
// and the content digest, as tables.
#include <gtest/gtest.h>

#include "packages/digest.h"
#include "packages/patterns.h"
#include "packages/registry_url.h"
#include "packages/source_path.h"
#include "support/sha256.h"

namespace tavrine::packages {
namespace {

// A name needs at least two segments separated by single slashes. A segment starts with a
// lowercase letter or digit, and dots, underscores and hyphens may follow, so acme/_lib fails
// where a1/b.c_d-e passes.
TEST(Patterns, PackageNames) {
  struct Case {
    const char* name;
    bool ok;
  };
  // The case ending in a newline guards against a pattern whose end anchor also matches just
  // before a final newline.
  for (const Case& c : {Case{"acme/lib", true}, Case{"acme/ui/widgets", true}, Case{"a1/b.c_d-e", true},
                        Case{"0x/9", true}, Case{"acme", false}, Case{"acme/_lib", false}, Case{"Acme/lib", false},
                        Case{"acme/Lib", false}, Case{"acme//lib", false}, Case{"acme/lib/", false},
                        Case{"/acme/lib", false}, Case{"acme/lib\n", false}, Case{"", false}}) {
    EXPECT_EQ(IsPackageName(c.name), c.ok) << c.name;
  }
}

// Versions must be complete and exact, with no range operator and no leading v.
TEST(Patterns, Versions) {
  struct Case {
    const char* version;
    bool ok;
  };
  // Numeric parts may not have leading zeros, in the core (01.0.0) or in the pre-release
  // (1.0.0-01). A hyphen or plus must be followed by something, and further hyphens may appear
  // inside a pre-release, as in alpha-1.
  for (const Case& c : {Case{"1.0.0", true}, Case{"0.1.0-rc.1", true}, Case{"1.0.0+build.5", true},
                        Case{"1.0.0-alpha-1.x+sha.9f", true}, Case{"10.20.30", true}, Case{"1.0", false},
                        Case{"01.0.0", false}, Case{"v1.0.0", false}, Case{"1.0.0-01", false},
                        Case{"^1.0.0", false}, Case{"1.0.0-", false}, Case{"1.0.0+", false},
                        Case{"1.0.0\n", false}}) {
    EXPECT_EQ(IsVersion(c.version), c.ok) << c.version;
  }
}

TEST(SourcePaths, CleanedOrRefused) {
  struct Case {
    const char* path;
    // A null pointer marks refusal, which keeps it distinct from any string the function could
    // return.
    const char* clean;  // nullptr: refused
  };
  // Backslashes count as slashes before the path is judged, so \main.tvn is absolute and refused.
  // Climbing is judged on the cleaned result: ./src/../main.tvn stays inside, while a/../../x.tvn
  // becomes ../x.tvn and leaves. Control characters, including 0x7f, are refused, but the UTF-8
  // bytes of an accented letter pass unchanged.
  for (const Case& c : {Case{"main.tvn", "main.tvn"}, Case{"./src/../main.tvn", "main.tvn"},
                        Case{"ui\\view.tvn", "ui/view.tvn"}, Case{"a//b/./c.tvn", "a/b/c.tvn"},
                        Case{".tvn", ".tvn"}, Case{"a/../../x.tvn", nullptr}, Case{"../main.tvn", nullptr},
                        Case{"/main.tvn", nullptr}, Case{"\\main.tvn", nullptr}, Case{"main.TVN", nullptr},
                        Case{"main", nullptr}, Case{"main.tvn.bak", nullptr}, Case{"dir.tvn/x", nullptr},
                        Case{"", nullptr}, Case{".", nullptr}, Case{"..", nullptr}, Case{"ui/\tview.tvn", nullptr},
                        Case{"main\r.tvn", nullptr}, Case{"\x7fmain.tvn", nullptr}, Case{"caf\xc3\xa9.tvn", "caf\xc3\xa9.tvn"}}) {
    const auto got = cleanSourcePath(c.path);
    if (c.clean) {
      // Dereferencing an empty result would be undefined, so the test must stop here first.
      ASSERT_TRUE(got) << c.path;
      EXPECT_EQ(*got, c.clean) << c.path;
    } else {
      EXPECT_FALSE(got) << c.path << " gave " << got.value_or("");
    }
  }
  // This check does no cleaning: ./main.tvn is refused below, although cleanSourcePath would turn
  // it into main.tvn.
  EXPECT_TRUE(isCleanSourcePath("ui/view.tvn"));
  // The explicit length of 7 counts the NUL; built from the bare literal, the view would end after
  // "a".
  EXPECT_FALSE(isCleanSourcePath(std::string_view("a\0b.tvn", 7))) << "a NUL cuts the name short";
  EXPECT_FALSE(isCleanSourcePath("./main.tvn"));
}

TEST(RegistryAddresses, Normalised) {
  // Both texts also appear in the manifest errors, where "dependency acme/lib " stands in front of
  // them, so a change in wording affects both tests.
  const std::string kCredentials = "registry must be an absolute URL without credentials, query, or fragment";
  const std::string kHttps = "registry must use HTTPS (HTTP is allowed only for loopback development)";
  struct Case {
    const char* address;
    // Its meaning depends on ok.
    std::string want;  // the normal form, or the error
    bool ok;
  };
  // A host is required before the scheme is judged: //example.com/x has one and fails for lacking
  // HTTPS, while example.com/x has none and gets the other message. Plain HTTP is accepted for
  // localhost, 127.x.x.x and [::1], and the host must match as a whole, so localhost.example.com
  // does not qualify. In the first row the port survives and /a/./b/../c/ shrinks to /a/c.
  for (const Case& c : {
           Case{"HTTPS://Registry.Example.COM:8443/a/./b/../c/", "https://registry.example.com:8443/a/c", true},
           Case{"https://example.com/", "https://example.com", true},
           Case{"https://example.com", "https://example.com", true},
           Case{"https://example.com/a%20b", "https://example.com/a%20b", true},
           Case{"http://localhost:8080/r", "http://localhost:8080/r", true},
           Case{"http://127.0.0.1/", "http://127.0.0.1", true},
           Case{"http://127.9.8.7:1", "http://127.9.8.7:1", true},
           Case{"http://[::1]:9/x", "http://[::1]:9/x", true},
           Case{"http://LocalHost/", "http://localhost", true},
           Case{"http://example.com/", kHttps, false},
           Case{"http://localhost.example.com/", kHttps, false},
           Case{"ftp://example.com/", kHttps, false},
           Case{"//example.com/x", kHttps, false},
           Case{"https://user@example.com/", kCredentials, false},
           Case{"https://user:pw@example.com/", kCredentials, false},
           Case{"https://example.com/?q=1", kCredentials, false},
           Case{"https://example.com/#frag", kCredentials, false},
           Case{"example.com/x", kCredentials, false},
           Case{"https:example.com", kCredentials, false},
           Case{"https://exa mple.com/", kCredentials, false},
           Case{"https://example.com:x/", kCredentials, false},
           Case{"https://example.com/%zz", kCredentials, false},
       }) {
    const auto got = normalizeRegistryURL(c.address);
    if (c.ok) {
      ASSERT_TRUE(got) << c.address << ": " << got.error().message;
      EXPECT_EQ(*got, c.want) << c.address;
    } else {
      // Printing *got is valid here because the message is built only when a value is present.
      ASSERT_FALSE(got) << c.address << " gave " << *got;
      EXPECT_EQ(got.error().message, c.want) << c.address;
    }
  }
}

TEST(RegistryAddresses, ArchiveAddressKeepsThePrefix) {
  struct Case {
    const char* registry;
    const char* want;
  };
  // The fixed path is added below the registry's own path and does not replace it. With or without
  // a trailing slash, the join has exactly one slash.
  for (const Case& c : {Case{"https://r.example/base", "https://r.example/base/v1/packages/acme/lib/1.0.0.tvnp"},
                        Case{"https://r.example/base/", "https://r.example/base/v1/packages/acme/lib/1.0.0.tvnp"},
                        Case{"https://r.example", "https://r.example/v1/packages/acme/lib/1.0.0.tvnp"}}) {
    auto got = registryArchiveURL(c.registry, "acme/lib", "1.0.0");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.want);
  }
  // The plus sign of build metadata stays literal in the path and is not percent-encoded.
  auto meta = registryArchiveURL("https://r.example", "acme/lib", "1.0.0+build.5");
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta, "https://r.example/v1/packages/acme/lib/1.0.0+build.5.tvnp");
}

// Each part is hashed as its length, a colon and its bytes. Without the lengths, the last pair
// below would both contribute a.tvnb; with them, the lengths are 5 and 1 against 4 and 2.
TEST(Digest, FramesEveryPart) {
  const SourceSet sources = {{"main.tvn", "x"}};
  // The expected text has no separators between parts, so "v18:acme/lib" is the end of the 18-byte
  // "tavrine-package-v1" followed by "8:acme/lib".
  EXPECT_EQ(packageDigest("acme/lib", "1.0.0", {}, sources),
            sha256::hex("18:tavrine-package-v18:acme/lib5:1.0.08:main.tvn1:x"));
  // Listed with b first, yet hashed with a first, so the digest does not depend on the order in
  // which sources were added.
  const SourceSet two = {{"b.tvn", "2"}, {"a.tvn", "1"}};
  // Dependencies come between the package version and the files, as a name and then a version:
  // "3:x/y" and "5:2.0.0".
  EXPECT_EQ(packageDigest("acme/lib", "1.0.0", {{"x/y", "2.0.0"}}, two),
            sha256::hex("18:tavrine-package-v18:acme/lib5:1.0.03:x/y5:2.0.05:a.tvn1:15:b.tvn1:2"));
  // Moving a byte from a path to its text changes the digest.
  EXPECT_NE(packageDigest("acme/lib", "1.0.0", {}, {{"a.tvn", "b"}}),
            packageDigest("acme/lib", "1.0.0", {}, {{"a.tv", "nb"}}));
}

}  // namespace
}  // namespace tavrine::packages
