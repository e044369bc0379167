// The gate in front of the embedder's host: every host task an
// application awaits passes here. Tasks of undeclared capabilities and of
// no portable family are refused; storage and font tasks get the
// application's name as their namespace. The gate never changes after it
// is made, so any thread may call it.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bytecode/module.h"
#include "bytecode/vm/executor.h"
#include "support/error.h"
#include "value/value.h"

namespace tavrine::appvm {

class capabilityHost final : public bytecode::Host {
 public:
  capabilityHost(const std::vector<std::string>& allowed, bytecode::Host* next, std::string ns);
  Result<value::Value> RunTask(std::string_view name, std::vector<value::Value> args) override;

 private:
  std::set<std::string, std::less<>> allowed_;
  bytecode::Host* next_;  // absent when the embedder gave none
  std::string namespace_;
};

// From the application record's capabilities and name.
std::unique_ptr<capabilityHost> newCapabilityHost(const bytecode::Application& app, bytecode::Host* next);

}  // namespace tavrine::appvm
