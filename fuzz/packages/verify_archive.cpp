// Archive verification on arbitrary bytes: it must answer without reading
// past the input, and whatever it accepts must list exactly the sources it
// gives, whose content digest is the one the archive declares.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "packages/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavrine::packages;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto verified = VerifyArchiveBytes(bytes);
  if (!verified) return 0;
  const Archive& a = verified->archive;
  if (verified->sources.size() != a.Files.size()) std::abort();
  const Archive again = archiveManifest(a.Name, a.Version, a.Entry, *a.Dependencies, verified->sources);
  if (again.Digest != a.Digest) std::abort();
  return 0;
}
