// The package content digest: SHA-256 over length-prefixed parts (a format
// tag, name, version, each dependency's name and version, each source's
// path and text, in byte order), so that the same package gives the same
// address as a snapshot, in a lock and in an archive.
#pragma once

#include <string>
#include <string_view>

#include "packages/manifest.h"
#include "packages/source_path.h"

namespace tavrine::packages {

std::string packageDigest(std::string_view name, std::string_view version,
                          const VersionMap& dependencies, const SourceSet& sources);

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string digestBytes(std::string_view bytes);

}  // namespace tavrine::packages
