/*
 * Copies the process environment into owned strings and answers lookups by a linear scan over
 * them.
 */
#include "tavrine/host/environment.h"

#include "support/unicode.h"

extern char** environ;

namespace tavrine::host {

Environment Environment::FromProcess() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.emplace_back(*e);
  return Environment(std::move(entries));
}

std::optional<std::string_view> Environment::Lookup(std::string_view name) const {
  for (const std::string& entry : entries_) {
    std::string_view e = entry;
    // The '=' must follow the name directly, so PATH does not match PATHEXT=x, while PATH= yields
    // an empty value rather than nullopt.
    if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=')
      return e.substr(name.size() + 1);
  }
  return std::nullopt;
}

std::string Environment::Trimmed(std::string_view name) const {
  auto value = Lookup(name);
  return value ? std::string(unicode::trimSpace(*value)) : std::string();
}

}  // namespace tavrine::host
