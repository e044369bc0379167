/*
 * Runs a command-line application's main once and turns the record it returns into a plain
 * response. The module is validated by making the executor, main is called with the arguments as
 * one list of Strings, and its result is resolved before the record's type and fields are checked.
 * A failure at any step ends the run with an error and no response.
 */
#include "appvm/cli_run.h"

#include <vector>

#include "appvm/capability_gate.h"
#include "value/host_access.h"
#include "value/plain.h"

namespace tavrine::appvm {

using value::Value;

Result<CLIResponse> RunCLI(bytecode::Host* host, const bytecode::Limits& limits, std::span<const std::string> arguments,
                           std::shared_ptr<const bytecode::Module> module) {
  // Declared before the executor, which gets only a bare pointer to the gate: locals are destroyed
  // in reverse order, so the gate outlives it.
  std::unique_ptr<capabilityHost> gate;
  if (module->Application) gate = newCapabilityHost(*module->Application, host);
  auto executor = bytecode::validatedExecutor(limits, gate.get(), module);
  if (!executor) return std::unexpected(executor.error());
  const auto& app = module->Application;
  // This comes after validation, so an invalid module reports its own error first.
  if (!app || app->Surface != "cli" || !app->Main) return fail("portable CLI execution requires a cli application main");

  std::vector<Value> args;
  args.reserve(arguments.size());
  for (const std::string& a : arguments) args.push_back(value::makeString(a));
  auto returned = (*executor)->executeFunction(*app->Main, {value::makeList(std::move(args))});
  if (!returned) return std::unexpected(returned.error().toError());
  // An async main gives a task: it runs to completion here, its host tasks
  // passing the gate.
  auto outcome = (*executor)->ResolveTask(*returned);
  if (!outcome) return std::unexpected(outcome.error().toError());

  auto record = value::RecordValue(*outcome);
  if (!record || record->typeName != "std/cli.tvn::Response") return fail("cli main must return cli.Response");
  const Value* out = record->fields->find("stdout");
  const Value* err = record->fields->find("stderr");
  const Value* code = record->fields->find("exit-code");
  // Presence is tested before the pointers are followed.
  if (!out || !err || !code || !value::asString(*out) || !value::asString(*err) || !code->isInt())
    return fail("cli.Response contains invalid fields");
  // An exit code of 256 is refused, not wrapped to 0.
  if (code->asInt() < 0 || code->asInt() > 255) return fail("cli exit code must be between 0 and 255");
  // The texts are copied into strings of their own, so the response does not depend on the record
  // or the executor, which end with this call.
  return CLIResponse{std::string(value::asString(*out)->text()), std::string(value::asString(*err)->text()),
                     code->asInt()};
}

}  // namespace tavrine::appvm
