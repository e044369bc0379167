// The program's forms as assembly takes them: every declaration of every
// run-time module, qualified, in load order, then the entry module's other
// forms as the entry block. Fills the compiler's per-form tables.
#pragma once

#include "compiler/modules/module_loader.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

Expected<FormList> collectProgramForms(const Cancellation& context, moduleLoader& loader, const std::string& entry,
                                       programCompiler& program);

}  // namespace tavrine::compiler
