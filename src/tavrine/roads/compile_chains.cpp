#include "tavrine/roads/compile_chains.h"

namespace tavrine::cmd {

// The native compiler is not in this build yet.
Result<TestCompileResult> compileTestsContext(const std::optional<Cancellation>&, const std::string&,
                                              const bytecode::SourceMap&) {
  return fail("the compiler is not available in this build");
}

Result<bytecode::Module> compileModule(const std::string&, const bytecode::SourceMap&) {
  return fail("the compiler is not available in this build");
}

}  // namespace tavrine::cmd
