#include "appvm/capability_gate.h"

#include "runtimecontract/host_tasks.h"
#include "support/quote.h"
#include "value/plain.h"

namespace tavrine::appvm {

capabilityHost::capabilityHost(const std::vector<std::string>& allowed, bytecode::Host* next, std::string ns)
    : allowed_(allowed.begin(), allowed.end()), next_(next), namespace_(std::move(ns)) {}

Result<value::Value> capabilityHost::RunTask(std::string_view name, std::vector<value::Value> args) {
  // A task of no portable family is refused rather than passed untested:
  // the gate is the only check between a program and the embedder's host.
  std::optional<std::string_view> capability = runtimecontract::CapabilityOfTask(name);
  if (!capability) return fail("host task " + quote(name) + " is not portable");
  if (!allowed_.contains(*capability))
    return fail("application does not declare capability " + std::string(*capability));
  if (!next_) return fail("capability host is unavailable");
  if (name.starts_with("store.") || name.starts_with("font."))
    args.insert(args.begin(), value::makeString(namespace_));
  return next_->RunTask(name, std::move(args));
}

std::unique_ptr<capabilityHost> newCapabilityHost(const bytecode::Application& app, bytecode::Host* next) {
  return std::make_unique<capabilityHost>(app.Capabilities, next, app.Name);
}

}  // namespace tavrine::appvm
