/*
 * Runs application sources either as far as lowering or through the whole compiler. For lowering,
 * the module loader calls an entry hook, which lowers the parsed unit and appends its rendered
 * forms to a string shared with the caller. Whole compiles hand the same files straight to the
 * compiler.
 */
#include "application_harness.h"

#include "compiler/modules/module_loader.h"
#include "phase0/syntax/render.h"

namespace tavrine::compiler::testing {

namespace {

SourceFiles sourcesOf(const appFiles& files) {
  SourceFiles out;
  // Assignment by path means that a path listed twice keeps its last text.
  for (const auto& [path, text] : files) out[path] = text;
  return out;
}

}  // namespace

const char* const kServerModule =
    "record Request\n"
    "  method:String\n"
    "  path:String\n"
    "  query:String\n"
    "  headers:Dict\n"
    "  body:String\n";

std::string loweredApplication(const appFiles& files, const std::string& entry) {
  SourceFiles sources = sourcesOf(files);
  std::string out;
  EntryHook hook = [&out](const std::string& path, linkedUnit& unit, phase0::Module& parsed,
                          const unitTable& loaded) -> Expected<void> {
    auto app = lowerApplication(path, unit, parsed.span, loaded);
    // Returning before anything is rendered leaves out empty, which is how the caller knows to
    // return the failure's text instead.
    if (!app) return std::unexpected(app.error());
    for (const phase0::Form* form : unit.forms) out += phase0::renderGeneratedForm(*form, 0) + "\n";
    return {};
  };
  Cancellation context;
  ParseStep parse = parseModuleSource;
  moduleLoader loader(context, sources, entry, parse, hook);
  // The forms are shown once lowering has passed, whatever loading finds later.
  if (auto r = loader.load(entry, phase0::Span{}, true, entry); !r && out.empty()) return r.error().text();
  return out;
}

Expected<CompiledApplication> compileApplication(const appFiles& files, const std::string& entry) {
  return CompileApplicationFilesContext(Cancellation(), entry, sourcesOf(files));
}

}  // namespace tavrine::compiler::testing
