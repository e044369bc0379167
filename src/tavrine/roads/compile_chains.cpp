#include "tavrine/roads/compile_chains.h"

#include "compiler/application/application.h"
#include "compiler/compile.h"

namespace tavrine::cmd {

namespace {

// When the native compiler refuses a program, the self-hosted compiler may
// supply a better error: only one that is a compile error, and never after
// a cancellation. The self-hosted compiler is not in this build, so its
// step always fails and the native error stands.
tavrine::Error chainError(const compiler::Failure& native) { return native.toError(); }

}  // namespace

Result<TestCompileResult> compileTestsContext(const std::optional<Cancellation>& context, const std::string& entry,
                                              const bytecode::SourceMap& sources) {
  auto compiled = compiler::CompileTestsFilesContext(context.value_or(Cancellation()), entry, sources);
  if (!compiled) return std::unexpected(chainError(compiled.error()));
  TestCompileResult result;
  result.module = std::move(compiled->module);
  for (auto& t : compiled->tests)
    result.tests.push_back(CompiledTestCase{std::move(t.Name), t.Function, std::move(t.Path), t.Line, t.Column});
  return result;
}

Result<bytecode::Module> compileApplicationContext(const std::optional<Cancellation>& context,
                                                   const std::string& entry, const bytecode::SourceMap& sources) {
  auto compiled = compiler::CompileApplicationFilesContext(context.value_or(Cancellation()), entry, sources);
  if (!compiled) return std::unexpected(chainError(compiled.error()));
  return std::move(compiled->Module);
}

compiler::Expected<bytecode::Module> compileModuleFailure(const std::string& entry,
                                                          const bytecode::SourceMap& sources) {
  auto app = compiler::CompileApplicationFilesContext(Cancellation(), entry, sources);
  if (app) return std::move(app->Module);
  auto plain = compiler::CompileFiles(entry, sources);
  if (plain) return std::move(*plain);
  // A program that declares an app is reported with the application
  // compiler's error: the plain compiler would only say that `app` is an
  // unknown name.
  const compiler::Error* appError = app.error().compileError();
  if (appError && appError->Message != compiler::kNoNamedAppMessage) return std::unexpected(std::move(app.error()));
  return std::unexpected(std::move(plain.error()));
}

Result<bytecode::Module> compileModule(const std::string& entry, const bytecode::SourceMap& sources) {
  auto compiled = compileModuleFailure(entry, sources);
  if (!compiled) return std::unexpected(compiled.error().toError());
  return std::move(*compiled);
}

}  // namespace tavrine::cmd
