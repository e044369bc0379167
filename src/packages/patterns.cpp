/*
 * Checks package names, versions and digest texts by their form alone; nothing is looked up.
 */
#include "packages/patterns.h"

#include <re2/re2.h>

namespace tavrine::packages {

namespace {

const RE2& namePattern() {
  static const RE2 pattern("^[a-z0-9][a-z0-9._-]*(/[a-z0-9][a-z0-9._-]*)+$");
  return pattern;
}

const RE2& versionPattern() {
  // A numeric pre-release part may not have a leading zero: "1.0.0-01" fails, while "1.0.0-0a"
  // passes through the alternative that needs a letter or hyphen. Build parts have no such rule,
  // so "1.0.0+01" passes.
  static const RE2 pattern(
      R"(^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
      R"((?:-(?:0|[1-9][0-9]*|[0-9A-Za-z-]*[A-Za-z-][0-9A-Za-z-]*))"
      R"((?:\.(?:0|[1-9][0-9]*|[0-9A-Za-z-]*[A-Za-z-][0-9A-Za-z-]*))*)?)"
      R"((?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)");
  return pattern;
}

}  // namespace

bool IsPackageName(std::string_view name) { return RE2::FullMatch(name, namePattern()); }

bool IsVersion(std::string_view version) { return RE2::FullMatch(version, versionPattern()); }

bool IsDigestText(std::string_view digest) {
  if (digest.size() != 64) return false;
  for (char c : digest)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace tavrine::packages
