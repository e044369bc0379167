// Reading the two XML documents that lead to an EPUB's text: the container,
// which names the package document, and the package with its metadata,
// manifest and reading order (the spine).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tavrine::intrinsic::archive {

struct EpubPackage {
  std::string title;   // the first non-empty title, trimmed
  std::string author;  // the first non-empty creator, trimmed
  std::map<std::string, std::string, std::less<>> manifest;  // item id to href
  std::vector<std::string> spine;                            // item ids in reading order
};

// The cleaned path of the first rootfile's "full-path"; nullopt when the
// container names none (an XML error ends the search quietly).
std::optional<std::string> containerPackagePath(std::string_view containerXml);

Result<EpubPackage> readPackage(std::string_view packageXml);

}  // namespace tavrine::intrinsic::archive
