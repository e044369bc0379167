// Reading the per-instruction flags of a module's preparation (collection
// moves, ephemeral string vectors): a missing table, a function beyond it
// and an empty entry all mean "not flagged".
#pragma once

#include <cstdint>
#include <vector>

namespace tavrine::bytecode::vm {

inline bool preparedFlag(const std::vector<std::vector<bool>>& table, uint32_t function, int64_t instruction) {
  if (function >= table.size()) return false;
  const std::vector<bool>& flags = table[function];
  return instruction >= 0 && static_cast<uint64_t>(instruction) < flags.size() && flags[instruction];
}

}  // namespace tavrine::bytecode::vm
