// What the native host's tests share: a temporary granted directory, a host
// made over it with an environment of the test's own, and task calls
// reported as one comparable line.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tavrine/host/native_host.h"
#include "value/display.h"
#include "value/helpers.h"
#include "value/plain.h"

namespace tavrine::host::testing {

using value::Value;

using value::testing::I;
using value::testing::S;
using value::testing::V;

// "= " and the display of the value, or "! " and the error's text.
inline std::string outcome(const Result<Value>& r) {
  return r ? "= " + value::Display(*r) : "! " + r.error().message;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-host-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  void write(std::string_view rel, std::string_view content, mode_t mode = 0644) const {
    std::filesystem::path p = *this / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    ::chmod(p.c_str(), mode);
  }
  std::string read(std::string_view rel) const {
    std::ifstream in(*this / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

inline mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// An environment with PATH and whatever the test adds.
inline Environment testEnvironment(std::vector<std::string> extra = {}) {
  extra.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  return Environment(std::move(extra));
}

inline HostOptions testOptions(std::vector<std::string> environment = {}) {
  HostOptions o;
  o.environment = testEnvironment(std::move(environment));
  o.executablePath = "/nonexistent/tavrine";
  return o;
}

class HostCalls {
 public:
  explicit HostCalls(NativeHost host) : host_(std::move(host)) {}
  std::string operator()(std::string_view name, std::vector<Value> args = {}) {
    return outcome(host_.RunTask(name, std::move(args)));
  }
  NativeHost& host() { return host_; }

 private:
  NativeHost host_;
};

}  // namespace tavrine::host::testing
