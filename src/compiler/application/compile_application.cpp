// The compiler's entry for programs that declare an application: the
// driver with application lowering as its entry hook, then the module's
// application record, pruning, preparation and validation.
#include <optional>
#include <string>
#include <vector>

#include "bytecode/validate.h"
#include "bytecode/vm/prepare.h"
#include "compiler/application/application.h"
#include "compiler/assembly/pruning.h"

namespace tavrine::compiler {

namespace {

std::optional<Failure> stopped(const Cancellation& context) {
  if (!context.stopped()) return std::nullopt;
  return Failure::cancelled(context.state());
}

Expected<uint32_t> generatedIndex(const std::string& entry, const std::string& name, const bytecode::Module& module) {
  return functionIndex(entry + "::" + name, module);
}

// The generated functions' indices in the module as compiled.
Expected<bytecode::Application> applicationRecord(const std::string& entry, const linkedApplication& app,
                                                  const bytecode::Module& module) {
  bytecode::Application record;
  record.Name = app.name;
  record.Surface = app.surface;
  if (app.surface == "cli" || app.surface == "server") {
    auto main = generatedIndex(entry, app.mainName, module);
    if (!main) return std::unexpected(main.error());
    record.Main = *main;
  } else {
    for (auto [name, slot] : {std::pair{&app.initName, &record.Init}, std::pair{&app.updateName, &record.Update},
                              std::pair{&app.viewName, &record.View}}) {
      auto index = generatedIndex(entry, *name, module);
      if (!index) return std::unexpected(index.error());
      *slot = *index;
    }
    if (!app.startName.empty()) {
      auto start = generatedIndex(entry, app.startName, module);
      if (!start) return std::unexpected(start.error());
      record.Start = *start;
    }
  }
  // A set iterates in ascending byte order already.
  record.Capabilities.assign(app.capabilities.begin(), app.capabilities.end());
  return record;
}

bool declaresNoNamedApp(const Failure& failure) {
  const Error* e = failure.compileError();
  return e && e->Message == kNoNamedAppMessage;
}

// With `plain` set, an entry module that declares no named app is compiled
// on as a plain program into `*plain` (the application's answer is still
// the refusal): one load and one parse instead of two.
Expected<CompiledApplication> compileApplication(const Cancellation& context, const std::string& entry,
                                                 const SourceFiles& files, const ParseStep& parse,
                                                 std::optional<Expected<bytecode::Module>>* plain,
                                                 const CompileOptions& options) {
  if (auto stop = stopped(context)) return std::unexpected(*stop);
  auto path = normalizeModulePath(entry);
  if (!path) return std::unexpected<Failure>(sourceError(entry, phase0::Span{}, "invalid entry module path"));

  std::optional<linkedApplication> app;
  std::optional<Failure> declined;
  bool compilePlain = false;
  EntryHook hook = [&](const std::string& modulePath, linkedUnit& unit, phase0::Module& parsed,
                       const unitTable& loaded) -> Expected<void> {
    auto lowered = lowerApplication(modulePath, unit, parsed.span, loaded);
    if (!lowered && plain && declaresNoNamedApp(lowered.error())) {
      // The unit is as it was: the rest is the plain compilation.
      declined = std::move(lowered.error());
      compilePlain = true;
      return {};
    }
    if (!lowered) return std::unexpected(lowered.error());
    app = std::move(*lowered);
    return {};
  };
  auto module = compileFilesDeferringHook(context, *path, files, hook, parse, {}, true, &compilePlain, options, true);
  if (compilePlain) {
    plain->emplace(std::move(module));
    return std::unexpected(std::move(*declined));
  }
  if (!module) return std::unexpected(module.error());
  if (!app)
    return std::unexpected<Failure>(sourceError(*path, phase0::Span{}, kNoNamedAppMessage));

  auto record = applicationRecord(*path, *app, *module);
  if (!record) return std::unexpected(record.error());
  module->Application = std::move(*record);
  auto pruned = pruneUnreachableFunctions(std::move(*module));
  if (!pruned) return std::unexpected(Failure::plain(pruned.error()));
  if (auto stop = stopped(context)) return std::unexpected(*stop);
  // A module only written is not prepared: the machine's plans are never
  // written, and for a large program they would be built beside its code
  // and the written bytes.
  bytecode::Module prepared =
      options.prepareForRunning ? bytecode::vm::Prepare(std::move(*pruned)) : std::move(*pruned);
  if (auto valid = bytecode::Validate(prepared); !valid) return std::unexpected(Failure::plain(valid.error()));

  CompiledApplication out;
  const bytecode::Application& final = *prepared.Application;
  out.Name = final.Name;
  out.Surface = final.Surface;
  out.Init = final.Init;
  out.Update = final.Update;
  out.View = final.View;
  out.Start = final.Start;
  out.Main = final.Main;
  out.Capabilities = std::move(app->capabilities);
  out.Module = std::move(prepared);
  return out;
}

}  // namespace

Expected<CompiledApplication> compileApplicationFilesWithModuleCacheContext(const Cancellation& context,
                                                                            const std::string& entry,
                                                                            const SourceFiles& files,
                                                                            const ParseStep& parse) {
  return compileApplication(context, entry, files, parse, nullptr, {});
}

Expected<CompiledApplication> CompileApplicationFilesContext(const Cancellation& context, const std::string& entry,
                                                             const SourceFiles& files) {
  return compileApplication(context, entry, files, parseModuleSource, nullptr, {});
}

Expected<CompiledApplication> CompileApplicationOrPlainFiles(const std::string& entry, const SourceFiles& files,
                                                             std::optional<Expected<bytecode::Module>>& plain,
                                                             const CompileOptions& options) {
  return compileApplication(Cancellation(), entry, files, parseModuleSource, &plain, options);
}

}  // namespace tavrine::compiler
