/*
 * Gives the first embedded file's bytes as the compressed corpus, or an empty view when nothing is
 * embedded.
 */
#include <span>

#include "mcpdocs/corpus.h"
#include "support/embedded.h"

namespace tavrine::mcpdocs::embedded {
std::span<const tavrine::embedded::File> files();
}

namespace tavrine::mcpdocs {

std::string_view EmbeddedCorpus() {
  auto files = embedded::files();
  return files.empty() ? std::string_view() : files.front().bytes;
}

}  // namespace tavrine::mcpdocs
