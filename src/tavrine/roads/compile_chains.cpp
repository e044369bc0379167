#include "tavrine/roads/compile_chains.h"

#include <functional>

#include "compiler/application/application.h"
#include "compiler/compile.h"
#include "selfhostcompiler/reported_failure.h"
#include "selfhostcompiler/selfhost.h"

namespace tavrine::cmd {

namespace {

// When the native compiler refuses a program, the self-hosted compiler may
// supply a better error, never after a cancellation or an expired deadline;
// a program only the self-hosted compiler accepts still fails with the
// native error. `selfHosted` runs the self-hosted compiler and gives its
// failure, or nothing when it compiled the program.
tavrine::Error chainError(const std::optional<Cancellation>& context, const compiler::Failure& native,
                          const std::function<std::optional<compiler::Failure>()>& selfHosted) {
  if (native.kind() == compiler::Failure::Kind::Cancelled) return native.toError();
  if (context && context->stopped()) return native.toError();
  return selfhost::ReportedFailure(native, selfHosted).toError();
}

template <class T>
std::optional<compiler::Failure> failureOf(const compiler::Expected<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

}  // namespace

Result<TestCompileResult> compileTestsContext(const std::optional<Cancellation>& context, const std::string& entry,
                                              const bytecode::SourceMap& sources) {
  auto compiled = compiler::CompileTestsFilesContext(context.value_or(Cancellation()), entry, sources);
  if (!compiled)
    return std::unexpected(chainError(context, compiled.error(),
                                      [&] { return failureOf(selfhost::CompileTestsFiles(entry, sources)); }));
  TestCompileResult result;
  result.module = std::move(compiled->module);
  for (auto& t : compiled->tests)
    result.tests.push_back(CompiledTestCase{std::move(t.Name), t.Function, std::move(t.Path), t.Line, t.Column});
  return result;
}

Result<bytecode::Module> compileApplicationContext(const std::optional<Cancellation>& context,
                                                   const std::string& entry, const bytecode::SourceMap& sources) {
  auto compiled = compiler::CompileApplicationFilesContext(context.value_or(Cancellation()), entry, sources);
  if (!compiled)
    return std::unexpected(chainError(context, compiled.error(),
                                      [&] { return failureOf(selfhost::CompileApplicationFiles(entry, sources)); }));
  return std::move(compiled->Module);
}

compiler::Expected<bytecode::Module> compileModuleFailure(const std::string& entry, const bytecode::SourceMap& sources,
                                                          const compiler::CompileOptions& options) {
  // A program without an app is compiled once, on from the application
  // compiler's load; only a failed application is compiled again as a
  // plain program.
  std::optional<compiler::Expected<bytecode::Module>> once;
  auto app = compiler::CompileApplicationOrPlainFiles(entry, sources, once, options);
  if (app) return std::move(app->Module);
  auto plain = once ? std::move(*once) : compiler::CompileFiles(entry, sources, options);
  if (plain) return std::move(*plain);
  // The artifact roads take the self-hosted compiler's module when it
  // accepts what both native compilers refused; its own errors are dropped.
  // A program that declares an app is compiled as one, as the native chain
  // does first: the self-hosted plain road would not lower the app's views,
  // and so would not refuse their bindings as the application road does.
  const compiler::Error* appError = app.error().compileError();
  const bool declaresApp = appError && appError->Message != compiler::kNoNamedAppMessage;
  compiler::Failure::Kind refused = plain.error().kind();
  if (selfhost::FirmwareCarried() &&
      (refused == compiler::Failure::Kind::Compile || refused == compiler::Failure::Kind::Plain)) {
    if (declaresApp) {
      if (auto selfHosted = selfhost::CompileApplicationFiles(entry, sources)) return std::move(selfHosted->Module);
    } else if (auto selfHosted = selfhost::CompileFilesEntry(entry, sources, "")) {
      return std::move(*selfHosted);
    }
  }
  // A program that declares an app is reported with the application
  // compiler's error: the plain compiler would only say that `app` is an
  // unknown name.
  if (declaresApp) return std::unexpected(std::move(app.error()));
  return std::unexpected(std::move(plain.error()));
}

Result<bytecode::Module> compileModule(const std::string& entry, const bytecode::SourceMap& sources,
                                       const compiler::CompileOptions& options) {
  auto compiled = compileModuleFailure(entry, sources, options);
  if (!compiled) return std::unexpected(compiled.error().toError());
  return std::move(*compiled);
}

}  // namespace tavrine::cmd
