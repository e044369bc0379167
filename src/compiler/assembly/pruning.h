// Removal of the functions that neither the entry nor the application
// reaches, and of the constants no instruction names, with equal constants
// merged and every index carried in an instruction renumbered.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bytecode/module.h"
#include "support/error.h"

namespace tavrine::compiler {

Result<bytecode::Module> pruneUnreachableFunctions(bytecode::Module module);
// Which functions the roots reach through direct references and protocol
// descriptors, one flag per function of the module.
Result<std::vector<bool>> reachedFunctions(const bytecode::Module& module, std::span<const uint32_t> roots);
bytecode::Module pruneUnreachableConstants(bytecode::Module module);

// The function indices a protocol descriptor names, in order.
std::vector<uint32_t> protocolDescriptorTargets(const std::string& descriptor);
// The descriptor with each function index replaced by its new one.
std::string remapProtocolDescriptor(const std::string& descriptor, const std::vector<uint32_t>& newIndex);

}  // namespace tavrine::compiler
