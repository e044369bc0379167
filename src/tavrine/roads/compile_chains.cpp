#include "tavrine/roads/compile_chains.h"

#include "compiler/compile.h"

namespace tavrine::cmd {

namespace {

// The self-hosted compiler is not in this build: its chain step always
// fails, and only an error that is a compile error may ever replace the
// native compiler's, so the native error stands.
bool stoppedByContext(const compiler::Failure& f, const std::optional<Cancellation>& context) {
  return f.kind() == compiler::Failure::Kind::Cancelled || (context && context->stopped());
}

}  // namespace

Result<TestCompileResult> compileTestsContext(const std::optional<Cancellation>& context, const std::string& entry,
                                              const bytecode::SourceMap& sources) {
  auto compiled = compiler::CompileTestsFilesContext(context.value_or(Cancellation()), entry, sources);
  if (!compiled) {
    (void)stoppedByContext(compiled.error(), context);
    return std::unexpected(compiled.error().toError());
  }
  TestCompileResult result;
  result.module = std::move(compiled->module);
  for (auto& t : compiled->tests)
    result.tests.push_back(CompiledTestCase{std::move(t.Name), t.Function, std::move(t.Path), t.Line, t.Column});
  return result;
}

// The application compiler is not in this build yet.
Result<bytecode::Module> compileApplicationContext(const std::optional<Cancellation>&, const std::string&,
                                                   const bytecode::SourceMap&) {
  return fail("the compiler is not available in this build");
}

Result<bytecode::Module> compileModule(const std::string& entry, const bytecode::SourceMap& sources) {
  auto plain = compiler::CompileFiles(entry, sources);
  if (!plain) return std::unexpected(plain.error().toError());
  return std::move(*plain);
}

}  // namespace tavrine::cmd
