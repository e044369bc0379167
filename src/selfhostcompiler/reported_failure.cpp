/*
 * Chooses between the native compiler's failure and the self-hosted one's. The self-hosted run is
 * started only when a firmware is carried, and its failure is returned only if ReplacesNative lets
 * it through.
 */
#include "selfhostcompiler/reported_failure.h"

#include "selfhostcompiler/firmware.h"

namespace tavrine::selfhost {

bool FirmwareCarried() { return !embeddedFirmware().bytes.empty(); }

bool ReplacesNative(const compiler::Failure& selfHosted) {
  // A compile error without Detail has no code to compare, so it replaces the native one.
  if (const compiler::Error* e = selfHosted.compileError())
    return !(e->Detail && e->Detail->code == kOutsideSubsetCode);
  return true;
}

compiler::Failure ReportedFailure(const compiler::Failure& native,
                                  const std::function<std::optional<compiler::Failure>()>& selfHosted) {
  if (!FirmwareCarried()) return native;
  std::optional<compiler::Failure> fallback = selfHosted();
  if (fallback && ReplacesNative(*fallback)) return std::move(*fallback);
  return native;
}

}  // namespace tavrine::selfhost
