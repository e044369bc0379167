// The "source." natives over a module's embedded sources.
#pragma once

#include "intrinsic/dispatch.h"

namespace tavrine::intrinsic {

// `rest` is `name` without "source."; failures name `name` as given.
NativeResult executeSource(std::string_view name, std::string_view rest, Args args,
                           const EmbeddedSources& sources);

}  // namespace tavrine::intrinsic
