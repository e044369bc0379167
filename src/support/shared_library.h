// Libraries that only some commands use (the HTTP client, the digest) are
// loaded on first use: starting the command then maps and relocates only
// what every command needs, not libcurl's thirty dependencies.
#pragma once

#include <string>

namespace tavrine::support {

class SharedLibrary {
 public:
  // `soname` loaded once per process (thread-safe); a failed load is kept.
  static const SharedLibrary& get(const char* soname);

  bool loaded() const { return handle_ != nullptr; }
  // "load libcurl: <why>" when the library could not be loaded.
  const std::string& error() const { return error_; }
  const std::string& name() const { return name_; }  // "libcurl" for "libcurl.so.4"
  // The symbol's address, or nullptr when the library or symbol is missing.
  void* symbol(const char* name) const;

  explicit SharedLibrary(const char* soname);

 private:
  void* handle_ = nullptr;
  std::string name_;
  std::string error_;
};

// Fills each pointer of a table from the library; false (and `error` set)
// when the library or any symbol is missing.
template <class F>
bool bindSymbol(const SharedLibrary& lib, F& fn, const char* name, std::string& error) {
  fn = reinterpret_cast<F>(lib.symbol(name));
  if (!fn && error.empty()) error = lib.loaded() ? "load " + lib.name() + ": missing symbol " + name : lib.error();
  return fn != nullptr;
}

}  // namespace tavrine::support
