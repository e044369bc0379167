// Placeholders for the core until it is built; each definition moves out
// of this file as its real one lands.
#include "compiler/not_built.h"
#include "compiler/program_compiler.h"
#include "compiler/types/type_text.h"

namespace tavrine::compiler {

// placeholder for control: function finishing
bytecode::Function eraseFunctionTypeParameters(const std::vector<std::string>& typeParameters,
                                               bytecode::Function function) {
  for (auto& type : function.ParameterTypes) type = eraseRuntimeTypeParameters(type, typeParameters);
  function.ResultType = eraseRuntimeTypeParameters(function.ResultType, typeParameters);
  return function;
}

}  // namespace tavrine::compiler
