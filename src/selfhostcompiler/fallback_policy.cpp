#include "selfhostcompiler/fallback_policy.h"

#include <array>
#include <string_view>

#include "compiler/program_compiler.h"
#include "selfhostcompiler/firmware.h"

namespace tavrine::selfhost {

namespace {

// The words of the compiler's and the expander's bound messages; each
// message names its bound after these.
constexpr std::array<std::string_view, 8> kLimitWords = {
    "macro expansion exceeded ", "exceed the available register window", "exceeds VM collection limit",
    "function captures more than ", "nest too deeply", "nested too deeply", "exceeds instruction limit",
    "Vector types nest at most "};

}  // namespace

bool FirmwareCarried() { return !embeddedFirmware().bytes.empty(); }

bool IsProgramLimit(const compiler::Failure& native) {
  // A module past the validator's bounds fails as a plain error.
  const compiler::Error* e = native.compileError();
  if (!e && native.kind() != compiler::Failure::Kind::Plain) return false;
  const std::string message = !e ? native.text() : e->Detail ? e->Detail->message : e->Message;
  if (compiler::isRegisterLimitMessage(message)) return true;
  for (std::string_view words : kLimitWords)
    if (message.find(words) != std::string::npos) return true;
  return false;
}

}  // namespace tavrine::selfhost
