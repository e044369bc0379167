#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/curl_api.h"

namespace tavrine {
namespace {

// A library loaded on first use fails as a value naming the library and
// the cause, whether the file is absent or lacks the functions.
TEST(LazyLibrary, LoadFailuresAreErrorValues) {
  const std::function<Result<void>(const char*)> curl = [](const char* soname) -> Result<void> {
    if (auto api = curlapi::load(soname); !api) return std::unexpected(api.error());
    return {};
  };
  const struct {
    const char* what;
    std::function<Result<void>(const char*)> load;
    const char* soname;
    std::string error;  // prefix; empty when the load succeeds
  } cases[] = {
      {"curl absent", curl, "libtavrine-absent.so.1", "load libtavrine-absent: libtavrine-absent.so.1: "},
      {"curl wrong library", curl, "libm.so.6", "load libm: missing symbol curl_global_init"},
      {"curl", curl, "libcurl.so.4", ""},
  };
  for (const auto& c : cases) {
    const Result<void> r = c.load(c.soname);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().message.substr(0, c.error.size()), c.error) << c.what << ": " << r.error().message;
    }
  }
}

TEST(LazyLibrary, InstalledLibrariesServeTheirCallers) {
  ASSERT_NE(curlapi::api(), nullptr) << curlapi::loadError();
  EXPECT_TRUE(curlapi::loadError().empty());
}

}  // namespace
}  // namespace tavrine
