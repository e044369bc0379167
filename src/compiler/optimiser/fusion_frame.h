// The frame shared by the superinstruction fusions: a run of adjacent
// instructions becomes one instruction when its pattern holds, no jump
// lands inside the run, and the registers it no longer writes are read
// nowhere else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "bytecode/module.h"
#include "compiler/optimiser/code_removal.h"
#include "compiler/optimiser/register_model.h"
#include "compiler/optimiser/small_buffer.h"
#include "compiler/optimiser/typed_ir.h"

namespace tavrine::compiler {

// For each register, the number of instructions that read it.
using readCounts = std::array<int32_t, 256>;

struct fusionShape {
  size_t length = 2;            // instructions in a run
  bool countsReads = false;     // whether the pattern consults read counts
  bool locationOfLast = false;  // the superinstruction takes the run's last location
};

// `pattern (code, j, reads)` gives the superinstruction for the run at j;
// with `reads` null it checks only opcodes, operands and constants, the
// quick scan that lets a function without candidates go untouched.
template <class Pattern>
void fuseAdjacentRuns(bytecode::Function& f, fusionShape shape, Pattern pattern) {
  const std::vector<bytecode::Instruction>& code = f.Code;
  const size_t n = code.size();
  if (n < shape.length) return;
  bool candidate = false;
  for (size_t j = 0; j + shape.length <= n && !candidate; ++j) candidate = pattern(code, j, nullptr).has_value();
  if (!candidate) return;

  smallBuffer<uint8_t, 256> target(n, 0);
  for (const bytecode::Instruction& in : code)
    if (isJump(in.Op) && validJumpTarget(in.Imm, n)) target[size_t(in.Imm)] = 1;
  readCounts reads{};
  if (shape.countsReads)
    for (const bytecode::Instruction& in : code) eachRegisterRead(in, [&reads](uint8_t r) { ++reads[r]; });

  std::vector<bytecode::Instruction> work = code;
  std::vector<bytecode::Location> locations = f.Locations;
  const bool located = locations.size() == n;
  smallBuffer<uint8_t, 256> removed(n, 0);
  bool fused = false;
  for (size_t j = 0; j + shape.length <= n;) {
    bool clear = true;
    for (size_t k = 1; k < shape.length; ++k) clear = clear && !target[j + k];
    std::optional<bytecode::Instruction> super = clear ? pattern(work, j, &reads) : std::nullopt;
    if (!super) {
      ++j;
      continue;
    }
    work[j] = *super;
    for (size_t k = 1; k < shape.length; ++k) removed[j + k] = 1;
    if (located && shape.locationOfLast) locations[j] = locations[j + shape.length - 1];
    fused = true;
    j += shape.length;  // a removed instruction never begins a run
  }
  if (!fused) return;
  smallBuffer<int32_t, 257> newIndex(n + 1, 0);
  if (!removeInstructions(work, locations, removed.data(), newIndex.data())) return;
  f.Code = std::move(work);
  f.Locations = std::move(locations);
}

// The constant at `k` is a non-zero Int: a divisor that cannot fail.
inline bool nonZeroIntConstant(const std::vector<bytecode::Constant>& pool, int64_t k) {
  return k >= 0 && static_cast<uint64_t>(k) < pool.size() && pool[size_t(k)].Kind == bytecode::ConstantKind::Int &&
         pool[size_t(k)].Int != 0;
}

}  // namespace tavrine::compiler
