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

// The same for tables of a byte an instruction (0: not marked).
inline uint8_t preparedMarks(const std::vector<std::vector<uint8_t>>& table, uint32_t function, int64_t instruction) {
  if (function >= table.size()) return 0;
  const std::vector<uint8_t>& marks = table[function];
  return instruction >= 0 && static_cast<uint64_t>(instruction) < marks.size() ? marks[instruction] : 0;
}

// The same for tables of a 64-bit mask an instruction (0: nothing marked).
inline uint64_t preparedMask(const std::vector<std::vector<uint64_t>>& table, uint32_t function,
                             int64_t instruction) {
  if (function >= table.size()) return 0;
  const std::vector<uint64_t>& masks = table[function];
  return instruction >= 0 && static_cast<uint64_t>(instruction) < masks.size() ? masks[instruction] : 0;
}

}  // namespace tavrine::bytecode::vm
