// The firmware this build carries, with an expected digest that no file
// has: what a damaged or mismatched build looks like to every road.
#include <span>

#include "selfhostcompiler/firmware.h"
#include "support/embedded.h"

namespace tavrine::selfhost {

namespace altered_digest_embedded {
std::span<const embedded::File> files();
}

FirmwareImage embeddedFirmware() {
  auto files = altered_digest_embedded::files();
  if (files.empty()) return {};
  return FirmwareImage{files.front().bytes, "0000000000000000000000000000000000000000000000000000000000000000"};
}

}  // namespace tavrine::selfhost
