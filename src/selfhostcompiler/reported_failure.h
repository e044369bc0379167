// Which failure a road reports when the native compiler refused a program
// and the self-hosted compiler is asked too. One rule for the command's
// chains and the language service, so `run` and `check` never disagree.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "compiler/error.h"
#include "support/diagnostic_codes.h"

namespace tavrine::selfhost {

// The code of the self-hosted compiler's answer for a construct it does not
// compile. It says nothing about the program, so the native error stands.
inline constexpr std::string_view kOutsideSubsetCode = diag::kOutsideSelfHostSubset;

// Whether this program carries a firmware at all: the stage-0 command, which
// compiles the firmware, and the libraries' own tests carry none, and there
// the native error stands without asking.
bool FirmwareCarried();

// Whether the self-hosted failure is reported in place of the native one:
// every failure is (its compile error, a firmware that does not load or
// whose digest is wrong, a run past the firmware's limits, a malformed
// answer), but its refusal of a construct outside what it compiles.
bool ReplacesNative(const compiler::Failure& selfHosted);

// The failure to report after the native `native`: `selfHosted` runs the
// self-hosted compiler and gives its failure, or nothing when it accepted
// the program, in which case the native failure stands.
compiler::Failure ReportedFailure(const compiler::Failure& native,
                                  const std::function<std::optional<compiler::Failure>()>& selfHosted);

}  // namespace tavrine::selfhost
