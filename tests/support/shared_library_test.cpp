#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/curl_api.h"
#include "support/sha256.h"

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
      {"crypto absent", sha256::check, "libtavrine-absent.so.2", "load libtavrine-absent: libtavrine-absent.so.2: "},
      {"crypto wrong library", sha256::check, "libm.so.6", "load libm: missing symbol SHA256_Init"},
      {"crypto", sha256::check, "libcrypto.so.3", ""},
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
  ASSERT_TRUE(sha256::ready().has_value());
  EXPECT_EQ(sha256::hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace tavrine
