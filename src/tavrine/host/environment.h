// The command's environment as the native host sees it: read once when the
// host is made (tests hand in their own), consulted by name for the host's
// settings and handed, filtered, to every child process.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrine::host {

class Environment {
 public:
  Environment() = default;
  // "NAME=value" entries; the first entry of a name wins, as getenv does.
  explicit Environment(std::vector<std::string> entries) : entries_(std::move(entries)) {}
  static Environment FromProcess();

  std::optional<std::string_view> Lookup(std::string_view name) const;
  // The value with White_Space removed at both ends; empty when unset.
  std::string Trimmed(std::string_view name) const;
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  std::vector<std::string> entries_;
};

}  // namespace tavrine::host
