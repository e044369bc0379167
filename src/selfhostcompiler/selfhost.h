// The self-hosted compiler fallback: a second compiler of the language,
// written in the language and carried compiled (the firmware). When the
// native compiler refuses a program the command's compile chains run the
// firmware on the virtual machine over the same files; its answer becomes
// a module, a module with its tests, an application or a compile error.
#pragma once

#include <string>

#include "bytecode/module.h"
#include "compiler/application/application.h"
#include "compiler/compile.h"
#include "compiler/error.h"

namespace tavrine::selfhost {

using compiler::Expected;
using compiler::SourceFiles;

// The plain program of `entry`; `extra` is handed to the firmware as it is
// (every caller passes the empty text). The module's embedded sources are
// exactly the caller's files.
Expected<bytecode::Module> CompileFilesEntry(const std::string& entry, const SourceFiles& files,
                                             const std::string& extra);
// The tests of the test module `entry`, in declaration order.
Expected<compiler::CompiledTests> CompileTestsFiles(const std::string& entry, const SourceFiles& files);
// The program as an application; a program without one is refused by
// `ApplicationProgram`.
Expected<compiler::CompiledApplication> CompileApplicationFiles(const std::string& entry, const SourceFiles& files);
// The application record of a compiled module as a compiled application,
// or "application bytecode requires one named app".
Expected<compiler::CompiledApplication> ApplicationProgram(bytecode::Module module);

}  // namespace tavrine::selfhost
