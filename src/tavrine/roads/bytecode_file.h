// Reading compiled artifacts from disk: the file half of loading an
// executable module, shared by the roads that take a ".tvnc" file.
#pragma once

#include <string>

#include "bytecode/module.h"
#include "bytecode/prepare.h"
#include "support/error.h"

namespace tavrine::cmd {

// The file's bytes. A regular file larger than a bytecode module can be is
// refused by its size before it is read, with the decoder's message; any
// other input is read only far enough for the decoder to refuse it.
Result<std::string> readArtifactFile(const std::string& path);

// Reads `path` whole and decodes it in compact form; a decode failure is
// "decode PATH: cause", a read failure is returned unchanged.
Result<bytecode::Module> loadBytecodeFile(const std::string& path,
                                          bytecode::PrepareFunction prepare = bytecode::Prepare);

// The absolute form of a road's path argument.
Result<std::string> absolutePath(const std::string& path);

}  // namespace tavrine::cmd
