// The entry points: build the file set, run one firmware function under the
// firmware limits, read its answer.
#include <vector>

#include "bytecode/vm/executor.h"
#include "compiler/bootstrap_result.h"
#include "selfhostcompiler/compilation_error.h"
#include "selfhostcompiler/file_set.h"
#include "selfhostcompiler/firmware_calls.h"
#include "selfhostcompiler/selfhost.h"
#include "value/plain.h"
#include "value/public_values.h"

namespace tavrine::selfhost {

namespace {

using compiler::Failure;
using value::Value;

// The third argument of both functions: the line break the firmware writes
// between the lines of its messages.
constexpr std::string_view kLineBreak = "\n";

// The answer of one firmware function as a plain value. The firmware was
// validated when it was decoded; an executor over it only checks the
// limits, and the run refuses a wrong index or argument count itself.
compiler::Expected<Value> runFirmware(const Firmware& firmware, std::string_view function, std::vector<Value> args,
                                      std::string_view failureContext) {
  // The error is tested before firmware.module is dereferenced below. Each failure of this
  // function is a plain one; those of the executor and of the run are wrapped in failureContext,
  // so the message says which compiler was running.
  if (firmware.error) return compiler::failWith(Failure::plain(*firmware.error));
  auto index = firmwareFunction(function, *firmware.module);
  if (!index) return compiler::failWith(Failure::plain(index.error()));
  auto executor = bytecode::executorOfValidated(firmwareLimits(), nullptr, firmware.module);
  if (!executor) return compiler::failWith(Failure::plain(wrap(failureContext, executor.error())));
  auto answer = (*executor)->executeFunction(*index, std::move(args));
  if (!answer) return compiler::failWith(Failure::plain(wrap(failureContext, answer.error().toError())));
  return value::jsonValue(*answer);
}

// The order is fixed by position: entry, files, line break. compileFilesWith appends its extra
// text as a fourth argument, and the test compiler is called with just these three.
std::vector<Value> commonArguments(const std::string& entry, const compiler::SourceFiles& files) {
  return {value::makeString(entry), fileVector(compilerFiles(files)), value::makeString(std::string(kLineBreak))};
}

// The view points into the value's own string, so the value has to outlive it. A value that is no
// string gives nullopt, which callers treat as a malformed answer.
std::optional<std::string_view> textOf(const Value& v) {
  if (const value::String* s = value::asString(v)) return s->text();
  return std::nullopt;
}

}  // namespace

// Failures of the run are returned as they are; failures of reading the answer go through
// compilationError first.
compiler::Expected<bytecode::Module> compileFilesWith(const Firmware& firmware, const std::string& entry,
                                                      const compiler::SourceFiles& files, const std::string& extra) {
  std::vector<Value> args = commonArguments(entry, files);
  args.push_back(value::makeString(extra));
  auto answer = runFirmware(firmware, "compile-files", std::move(args), "execute self-hosted compiler");
  if (!answer) return std::unexpected(answer.error());
  auto module = compiler::MaterializeBootstrapBytecode(*answer);
  if (!module) return std::unexpected(compilationError(entry, files, module.error()));
  // The module keeps the caller's files, not the larger set with package aliases and standard
  // modules that the firmware was given.
  module->Sources = files;
  return std::move(*module);
}

// Expects a list of three: the tag, the module, and a list of tests, each of them [name, function,
// path, integer, integer]. One bad test entry fails the whole answer, while an empty list of tests
// is a valid result.
compiler::Expected<compiler::CompiledTests> readTestResults(const Value& answer, const std::string& entry,
                                                            const compiler::SourceFiles& files) {
  const value::List* items = value::asList(answer);
  auto tag = items && items->items.size() == 3 ? textOf(items->items[0]) : std::nullopt;
  // An untagged answer is still read as a module, because that reading may yield a more telling
  // failure, with a position. If it reads as a module after all, it is the wrong kind of answer
  // and is refused.
  if (!tag || *tag != "tavrine-bootstrap-tests/1") {
    auto module = compiler::MaterializeBootstrapBytecode(answer);
    if (!module) return std::unexpected(compilationError(entry, files, module.error()));
    return compiler::failWith(Failure::plain("self-hosted test compiler returned invalid result"));
  }
  auto module = compiler::MaterializeBootstrapBytecode(items->items[1]);
  if (!module) return std::unexpected(compilationError(entry, files, module.error()));
  compiler::CompiledTests out;
  out.module = std::move(*module);
  out.module.Sources = files;
  const value::List* entries = value::asList(items->items[2]);
  if (!entries) return compiler::failWith(Failure::plain("self-hosted test compiler returned invalid test metadata"));
  for (const Value& item : entries->items) {
    const value::List* fields = value::asList(item);
    if (!fields || fields->items.size() != 5)
      return compiler::failWith(Failure::plain("self-hosted test compiler returned invalid test entry"));
    const auto& f = fields->items;
    auto name = textOf(f[0]), function = textOf(f[1]), path = textOf(f[2]);
    // All five fields are checked before the first is used, so the dereferences and asInt calls
    // below meet the right kinds.
    if (!name || !function || !path || !f[3].isInt() || !f[4].isInt())
      return compiler::failWith(Failure::plain("self-hosted test compiler returned malformed test entry"));
    // Looked up in out.module, since the module has been moved there and the local one is spent.
    // The test then carries an index in place of the name, and a name the module does not have is
    // an error.
    auto index = functionIndex(*function, out.module);
    if (!index) return compiler::failWith(Failure::plain(index.error()));
    out.tests.push_back(compiler::CompiledTest{std::string(*name), *index, std::string(*path), f[3].asInt(), f[4].asInt()});
  }
  return out;
}

// Runs the firmware and leaves the whole judgement of the answer's shape to readTestResults, which
// needs no firmware and can be called on an answer from elsewhere.
compiler::Expected<compiler::CompiledTests> compileTestsFilesWith(const Firmware& firmware, const std::string& entry,
                                                                  const compiler::SourceFiles& files) {
  auto answer = runFirmware(firmware, "compile-tests-files", commonArguments(entry, files),
                            "execute self-hosted test compiler");
  if (!answer) return std::unexpected(answer.error());
  return readTestResults(*answer, entry, files);
}

Expected<bytecode::Module> CompileFilesEntry(const std::string& entry, const SourceFiles& files, const std::string& extra) {
  return compileFilesWith(loadFirmware(), entry, files, extra);
}

Expected<compiler::CompiledTests> CompileTestsFiles(const std::string& entry, const SourceFiles& files) {
  return compileTestsFilesWith(loadFirmware(), entry, files);
}

// Compiles like any other program first, so a missing application record is reported only once
// compilation has succeeded.
Expected<compiler::CompiledApplication> CompileApplicationFiles(const std::string& entry, const SourceFiles& files) {
  auto module = CompileFilesEntry(entry, files, "");
  if (!module) return std::unexpected(module.error());
  return ApplicationProgram(std::move(*module));
}

Expected<compiler::CompiledApplication> ApplicationProgram(bytecode::Module module) {
  if (!module.Application) return compiler::failWith(Failure::plain(compiler::kNoNamedAppMessage));
  compiler::CompiledApplication app;
  // This refers into the module, so the fields are copied out before the module is moved into the
  // result at the end. Moving it earlier would leave the copies reading a moved-from record.
  const bytecode::Application& record = *module.Application;
  app.Name = record.Name;
  app.Surface = record.Surface;
  app.Init = record.Init;
  app.Update = record.Update;
  app.View = record.View;
  app.Start = record.Start;
  app.Main = record.Main;
  app.Capabilities.insert(record.Capabilities.begin(), record.Capabilities.end());
  app.Module = std::move(module);
  return app;
}

}  // namespace tavrine::selfhost
