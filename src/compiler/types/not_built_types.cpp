// Placeholders for the core until it is built; each definition moves out
// of this file as its real one lands.
#include "compiler/not_built.h"
#include "compiler/program_compiler.h"

namespace tavrine::compiler {

Expected<bytecode::Module> programCompiler::compile(const FormList&) { return notBuilt("program assembly"); }

}  // namespace tavrine::compiler
