// Scratch directories and small package trees for the package tests.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tavrine::packages::testing {

// Owns one fresh directory for the length of a test. It cannot be copied, because each copy's
// destructor would remove the same tree.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrine-pkg-XXXXXX").string();
    // mkdtemp fills in the X's inside the string itself. On failure path_ stays empty, and the
    // destructor then removes nothing.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A file that cannot be opened reads as an empty string, not as an error.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A manifest with the given name and entry; `dependencies` is the JSON
// object text of its dependencies.
inline void writeManifest(const std::string& dir, const std::string& name, const std::string& version = "1.0.0",
                          const std::string& dependencies = "{}", const std::string& entry = "main.tvn") {
  // The arguments go in without JSON escaping, so tests can put an invalid version or raw
  // dependency text into the manifest.
  writeFile(dir + "/tavrine.json", "{\"name\": \"" + name + "\", \"version\": \"" + version +
                                       "\", \"entry\": \"" + entry + "\", \"dependencies\": " + dependencies + "}\n");
}

inline unsigned modeOf(const std::string& path) {
  struct stat st {};
  // lstat looks at a link itself and not at its target. A missing path gives 0.
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Debian's own interpreter; the tests that need it skip without it.
inline constexpr const char* kPython = "/usr/bin/python3";
inline bool havePython() { return ::access(kPython, X_OK) == 0; }

}  // namespace tavrine::packages::testing

#include <sys/wait.h>

#include <vector>

namespace tavrine::packages::testing {

struct Ran {
  // Stays -1 when the program did not exit normally, for instance when a signal ended it.
  int status = -1;
  std::string out;
};

// Runs a program (no shell) and gives its exit status and standard output.
inline Ran run(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // execv wants a null-terminated array of pointers; these point into argv, which outlives the
    // call. If execv returns at all, it failed, and the child exits with 127.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  Ran r;
  char buffer[4096];
  // Reads to the end before waiting: a child with more output than the pipe holds would otherwise
  // block for ever. The end comes only because the parent has closed its own writing end.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) r.out.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string toolPath(const char* name) { return std::string(TAVRINE_SOURCE_DIR) + "/tests/packages/" + name; }

}  // namespace tavrine::packages::testing
