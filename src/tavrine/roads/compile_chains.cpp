#include "tavrine/roads/compile_chains.h"

#include "compiler/application/application.h"
#include "compiler/compile.h"
#include "selfhostcompiler/fallback_policy.h"
#include "selfhostcompiler/selfhost.h"
#include "tavrine/roads/checked_verdict.h"

namespace tavrine::cmd {

namespace {

// A refusal of the native compiler is reported as the checking road
// reports the program: its first fault when the checker finds one, else
// the native error, never after a cancellation or an expired deadline.
// The self-hosted compiler is not asked on these roads: its module is never
// run here, and its failure would only name a place in its own source.
tavrine::Error chainError(const std::optional<Cancellation>& context, const compiler::Failure& native,
                          const std::string& entry, const bytecode::SourceMap& sources) {
  if (native.kind() == compiler::Failure::Kind::Cancelled) return native.toError();
  if (context && context->stopped()) return native.toError();
  if (native.kind() != compiler::Failure::Kind::Compile && native.kind() != compiler::Failure::Kind::Plain)
    return native.toError();
  return firstFault(native, checkedVerdict(entry, sources, CheckedAs::Application)).toError();
}

// A program the native compiler accepts is still refused when the checker
// finds a fault in it: `check`, the editor and the agent server refuse it,
// and no road may run or write what another road refuses. A module whose
// caller has stopped meanwhile stands (the caller reports the stop).
std::optional<compiler::Failure> checkerRefusal(const std::optional<Cancellation>& context, const std::string& entry,
                                                const bytecode::SourceMap& sources) {
  if (context && context->stopped()) return std::nullopt;
  return checkedVerdict(entry, sources, CheckedAs::Application).fault;
}

}  // namespace

Result<TestCompileResult> compileTestsContext(const std::optional<Cancellation>& context, const std::string& entry,
                                              const bytecode::SourceMap& sources) {
  auto compiled = compiler::CompileTestsFilesContext(context.value_or(Cancellation()), entry, sources);
  if (!compiled) return std::unexpected(chainError(context, compiled.error(), entry, sources));
  if (auto refused = checkerRefusal(context, entry, sources)) return std::unexpected(refused->toError());
  TestCompileResult result;
  result.module = std::move(compiled->module);
  for (auto& t : compiled->tests)
    result.tests.push_back(CompiledTestCase{std::move(t.Name), t.Function, std::move(t.Path), t.Line, t.Column});
  return result;
}

Result<bytecode::Module> compileApplicationContext(const std::optional<Cancellation>& context,
                                                   const std::string& entry, const bytecode::SourceMap& sources) {
  auto compiled = compiler::CompileApplicationFilesContext(context.value_or(Cancellation()), entry, sources);
  if (!compiled) return std::unexpected(chainError(context, compiled.error(), entry, sources));
  if (auto refused = checkerRefusal(context, entry, sources)) return std::unexpected(refused->toError());
  return std::move(compiled->Module);
}

compiler::Expected<bytecode::Module> compileModuleFailure(const std::string& entry, const bytecode::SourceMap& sources,
                                                          const compiler::CompileOptions& options) {
  // A program without an app is compiled once, on from the application
  // compiler's load; only a failed application is compiled again as a
  // plain program.
  std::optional<compiler::Expected<bytecode::Module>> once;
  auto app = compiler::CompileApplicationOrPlainFiles(entry, sources, once, options);
  if (app) {
    if (auto refused = checkerRefusal(std::nullopt, entry, sources)) return std::unexpected(std::move(*refused));
    return std::move(app->Module);
  }
  auto plain = once ? std::move(*once) : compiler::CompileFiles(entry, sources, options);
  // A script's top-level expressions are outside what the checker reads;
  // its declarations are not, and one the checker refuses is refused here
  // as in the loop, wherever the native compiler leaves it to run time.
  if (plain) {
    if (auto refused = checkedVerdict(entry, sources, CheckedAs::Script).fault) return std::unexpected(std::move(*refused));
    return std::move(*plain);
  }
  // A program that declares an app is checked and compiled as one, as the
  // native chain does first: the self-hosted plain road would not lower the
  // app's views, and so would not refuse their bindings as the application
  // road does. Any refusal but "no named app" is of a program that declares
  // one, a module that fails its validation after lowering included.
  const compiler::Error* appError = app.error().compileError();
  const bool declaresApp = !(appError && appError->Message == compiler::kNoNamedAppMessage);
  // A program that declares an app is reported with the application
  // compiler's error: the plain compiler would only say that `app` is an
  // unknown name.
  compiler::Failure native = declaresApp ? std::move(app.error()) : std::move(plain.error());
  if (native.kind() != compiler::Failure::Kind::Compile && native.kind() != compiler::Failure::Kind::Plain)
    return std::unexpected(std::move(native));
  // Definitions with nothing to run: no compiler can do more with them,
  // and the checker, which reads definitions, has nothing against them.
  const compiler::Error* plainError = native.compileError();
  if (!declaresApp && plainError && plainError->Message == compiler::kNoEntryExpressionMessage)
    return std::unexpected(std::move(native));
  const CheckedVerdict verdict = checkedVerdict(entry, sources, declaresApp ? CheckedAs::Application : CheckedAs::Program);
  if (verdict.fault) return std::unexpected(*verdict.fault);
  // The self-hosted compiler types nothing: its module is taken only for a
  // program the checker accepts whole, where the native refusal is the
  // native compiler's own shortfall. A limit the program went past is its
  // fault and stands at once; so does the native error when the firmware
  // refuses too, since the firmware would place it in its own source.
  if (verdict.accepted && !selfhost::IsProgramLimit(native) && selfhost::FirmwareCarried()) {
    if (declaresApp) {
      if (auto selfHosted = selfhost::CompileApplicationFiles(entry, sources)) return std::move(selfHosted->Module);
    } else if (auto selfHosted = selfhost::CompileFilesEntry(entry, sources, "")) {
      return std::move(*selfHosted);
    }
  }
  return std::unexpected(std::move(native));
}

Result<bytecode::Module> compileModule(const std::string& entry, const bytecode::SourceMap& sources,
                                       const compiler::CompileOptions& options) {
  auto compiled = compileModuleFailure(entry, sources, options);
  if (!compiled) return std::unexpected(compiled.error().toError());
  return std::move(*compiled);
}

}  // namespace tavrine::cmd
