/*
 * Hashes a package's identity, dependencies and sources into one hexadecimal digest, feeding each
 * piece through the same length-prefixed form.
 */
#include "packages/digest.h"

#include <charconv>

#include "support/sha256.h"

namespace tavrine::packages {

namespace {

// The prefix keeps neighbouring parts apart: "ab", "c" is hashed as "2:ab1:c" and "a", "bc" as
// "1:a2:bc".
void part(sha256::Hasher& h, std::string_view bytes) {
  char length[24];
  // One byte is held back for the colon.
  auto end = std::to_chars(length, length + sizeof length - 1, bytes.size()).ptr;
  *end++ = ':';
  h.update(std::string_view(length, static_cast<size_t>(end - length)));
  h.update(bytes);
}

}  // namespace

std::string packageDigest(std::string_view name, std::string_view version,
                          const VersionMap& dependencies, const SourceSet& sources) {
  sha256::Hasher h;
  part(h, "tavrine-package-v1");
  part(h, name);
  part(h, version);
  for (const auto& [dep, depVersion] : dependencies) {
    part(h, dep);
    part(h, depVersion);
  }
  for (const auto& [path, text] : sources) {
    part(h, path);
    part(h, text);
  }
  return sha256::toHex(h.finish());
}

std::string digestBytes(std::string_view bytes) { return sha256::hex(bytes); }

}  // namespace tavrine::packages
