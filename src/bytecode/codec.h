// The ".tvnc" file: a 48-byte header ("TVNC", major, minor, flags, payload
// length, SHA-256 of the payload) and a big-endian payload whose sections
// depend on the minor version. `Encode` writes it; `Decode` and
// `DecodeOwned` read it back into a validated, prepared module.
#pragma once

#include <string>
#include <string_view>

#include "bytecode/module.h"
#include "bytecode/prepare.h"
#include "support/error.h"

namespace tavrine::bytecode {

// The bytes of the module's file; validates first and never changes the
// version.
Result<std::string> Encode(const Module& m);

// Reads a file, checking every length and count against the bytes left,
// then validates and prepares. The input is not referred to afterwards.
Result<Module> Decode(std::string_view bytes, PrepareFunction prepare = Prepare);

// The compact form: plans all function storage in one pass first, so faults
// inside the function section are reported as "function storage: cause"
// without the function's number. The caller keeps `bytes` unchanged until
// the call returns; the module refers to none of them.
Result<Module> DecodeOwned(std::string_view bytes, PrepareFunction prepare = Prepare);

}  // namespace tavrine::bytecode
