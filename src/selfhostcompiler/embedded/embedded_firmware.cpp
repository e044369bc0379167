// The firmware this build carries: the bytes the stage-0 command compiled
// from the firmware's sources, and the digest taken of them at build time.
#include <span>

#include "selfhostcompiler/firmware.h"
#include "selfhostcompiler/firmware_digest.h"
#include "support/embedded.h"

namespace tavrine::selfhost {

namespace firmware_embedded {
std::span<const embedded::File> files();
}

FirmwareImage embeddedFirmware() {
  auto files = firmware_embedded::files();
  if (files.empty()) return {};
  return FirmwareImage{files.front().bytes, kExpectedFirmwareDigest};
}

}  // namespace tavrine::selfhost
