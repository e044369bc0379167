// A fresh temporary directory for one test, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavrine::testing {

// Owns one directory for its whole lifetime. An empty path_ marks a failed creation, and the
// destructor then removes nothing.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-e2e-XXXXXX").string();
    // mkdtemp replaces the X's inside `pattern` itself, so the string is copied to path_ after the
    // call has succeeded.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    // The error_code overload reports a failed removal through `ignored` instead of throwing out
    // of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same directory a second time, while the other owner may still be using
  // it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string path(const std::string& relative) const { return (std::filesystem::path(path_) / relative).string(); }
  // Writes `text` to the relative path, making its directories.
  void write(const std::string& relative, const std::string& text) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }

 private:
  std::string path_;
};

}  // namespace tavrine::testing
