// When the self-hosted compiler is asked at all. Its answer is trusted only
// for a program the language accepts: it types nothing, so its module would
// carry a fault that the native compiler refused, and its refusal places
// faults in its own source or in names the user never wrote. The native
// compiler's refusal therefore always stands as the error; the artifact
// roads alone may take the firmware's module, and only for a refusal that
// is the native compiler's own shortfall.
#pragma once

#include "compiler/error.h"

namespace tavrine::selfhost {

// Whether this program carries a firmware at all: the stage-0 command, which
// compiles the firmware, and the libraries' own tests carry none.
bool FirmwareCarried();

// Whether the native refusal is a limit that the program went past
// (expansion bounds, registers, captures, register windows, collection
// size, nesting): a fault of the program, reported at once. The firmware,
// bounded only by its instruction budget, would take far longer to reach
// its own limit and then name a place in its own source.
bool IsProgramLimit(const compiler::Failure& native);

}  // namespace tavrine::selfhost
