// Protocol lowering: methods into `protocolMethods`, `protocol` forms
// dropped, every `implement` block replaced by one generated function per
// method, named "$protocol::" protocol "::" type "::" method.
#pragma once

#include "compiler/program_compiler.h"

namespace tavrine::compiler {

Expected<FormList> lowerProtocols(programCompiler& program, const FormList& forms);

}  // namespace tavrine::compiler
