// `tavrine exec FILE`: runs a compiled module without compiling. A module
// without an application runs its entry function without a host and prints
// the value in its public JSON form.
#include <filesystem>
#include <string>

#include "bytecode/vm/executor.h"
#include "bytecode/vm/prepare.h"
#include "bytecode/vm/value_ops.h"
#include "tavrine/output.h"
#include "tavrine/roads.h"
#include "tavrine/roads/bytecode_file.h"

namespace tavrine::cmd {

namespace {

// `executeFile` for a bytecode file: the value of the entry function.
Result<value::Value> executeFile(const std::string& path) {
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  if (ec) return fail(path + ": " + ec.message());
  if (std::filesystem::is_directory(status)) return fail("exec of a release directory is not available in this build");
  auto module = loadBytecodeFile(path, bytecode::vm::Prepare);
  if (!module) return std::unexpected(module.error());
  if (module->Application)
    return fail("exec of a " + module->Application->Surface + " application is not available in this build");
  auto value = bytecode::ExecuteWithHost(bytecode::DefaultLimits(), nullptr, std::move(*module));
  if (!value) return std::unexpected(value.error().toError());
  return std::move(*value);
}

}  // namespace

int execRoad(const std::string& file, std::span<const std::string> programArgs) {
  (void)programArgs;  // only applications read their arguments
  auto path = absolutePath(file);
  if (!path) errorExit(path.error().message);
  auto value = executeFile(*path);
  if (!value) errorExit(value.error().message);
  writeJSON([&](json::Writer& w) {
    w.beginObject();
    w.key("ok");
    w.boolean(true);
    w.key("value");
    bytecode::vm::writePublicJson(w, *value);
    w.endObject();
  });
  return kExitOk;
}

}  // namespace tavrine::cmd
