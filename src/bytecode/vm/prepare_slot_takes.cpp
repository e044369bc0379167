// Elements a vector may give up to the one register that goes on with them
// (prepare.h, prepareSlotTakes). A program that reads an element of a
// generic vector, makes a new version of it and puts that back where it
// was, makes the vector and the register hold the element together: the
// update copies it, and the put-back frees the old version. When no
// instruction can read that slot between the read and the put-back, the
// vector's hold may be dropped at once (the slot left nil) and the update
// finds the element unshared.
//
// The slot is safe when, on the one straight path from the marked
// instruction, the vector's register is neither read nor written except
// by VECTOR_REPLACE instructions that consume it (their source dies there,
// so no one keeps the version with the hole) and the first of them whose
// index register is the slot's writes the slot again. Replacements of
// other indexes on the way keep the hole in the version they make and
// pass it on; one at the slot's index fills it early, and the put-back
// writes it again. A failure on the way ends the run, and the only holder
// of the vector (the machine checks that it has one) is the frame's
// register, released with the frame; a failure's message never shows a
// value of the frame.
#include <algorithm>
#include <optional>
#include <vector>

#include "bytecode/vm/prepare.h"
#include "bytecode/vm/register_liveness.h"

namespace tavrine::bytecode::vm {

namespace {

// A straight path longer than this is not followed.
constexpr size_t kSlotTakeReach = 256;

// The position of the put-back that makes the vector in `vector` at
// `from` whole again, or -1. `index` is the index register, or -1 when the
// put-back is the first replacement whose element register is `element`
// (the index is then that replacement's).
int64_t putBack(const Function& f, size_t from, uint8_t vector, int index, int element) {
  const std::vector<Instruction>& code = f.Code;
  const size_t end = std::min(code.size(), from + kSlotTakeReach);
  uint8_t v = vector;
  for (size_t q = from; q < end; ++q) {
    const Instruction& in = code[q];
    if (in.Op == Opcode::VECTOR_REPLACE && in.B == v) {
      const int value = in.Imm & 0xFF;
      if (in.C == v || value == v) return -1;
      if (in.A != in.B && registerMayBeRead(f, static_cast<int64_t>(q) + 1, v)) return -1;
      if (index >= 0 ? in.C == index : value == element) return static_cast<int64_t>(q);
      v = in.A;
      continue;
    }
    if (instructionReads(in, v) || instructionWrites(in, v) || !goesOnToNext(in.Op)) return -1;
  }
  return -1;
}

bool writtenBetween(const Function& f, size_t from, size_t to, uint8_t reg) {
  for (size_t q = from; q < to; ++q)
    if (instructionWrites(f.Code[q], reg)) return true;
  return false;
}

constexpr uint64_t slotTake(uint8_t vector, uint8_t index) {
  return kSlotTakeMark | uint64_t{vector} << 8 | index;
}

}  // namespace

std::optional<std::vector<uint64_t>> prepareSlotTakes(const Function& f) {
  std::vector<uint64_t> marks;
  const std::vector<Instruction>& code = f.Code;
  auto mark = [&](size_t p, uint64_t take) {
    if (marks.empty()) marks.resize(code.size(), 0);
    marks[p] = take;
  };
  // Each candidate asks a few liveness questions, each a walk of the code.
  size_t candidates = 0;
  for (const Instruction& in : code)
    if (in.Op == Opcode::VECTOR_GET || in.Op == Opcode::RECORD_FIELD_WITH) ++candidates;
  if (candidates * code.size() > kLivenessWork) return std::nullopt;
  for (size_t p = 0; p < code.size(); ++p) {
    const Instruction& in = code[p];
    if (in.Op == Opcode::VECTOR_GET) {
      // The element read into A: the vector gives it up when the slot is
      // written back before anything reads the vector again.
      if (in.A == in.B || in.A == in.C || in.B == in.C) continue;
      const int64_t q = putBack(f, p + 1, in.B, in.C, -1);
      if (q >= 0 && !writtenBetween(f, p + 1, static_cast<size_t>(q), in.C)) mark(p, slotTake(in.B, in.C));
    } else if (in.Op == Opcode::RECORD_FIELD_WITH) {
      // The first update of a record read earlier, whose register dies
      // here: the vector it came from gives it up when the new version is
      // put back at its index. (The machine checks that the slot holds
      // that very record.)
      if (p > 0 && code[p - 1].Op == Opcode::RECORD_FIELD_WITH && code[p - 1].A == in.B) continue;
      if (in.A != in.B && registerMayBeRead(f, static_cast<int64_t>(p) + 1, in.B)) continue;
      // The vector is the first replacement's source on the way.
      int vector = -1;
      for (size_t q = p + 1; q < code.size() && q < p + 1 + kSlotTakeReach; ++q) {
        if (code[q].Op == Opcode::VECTOR_REPLACE) {
          vector = code[q].B;
          break;
        }
        if (!goesOnToNext(code[q].Op)) break;
      }
      // The update itself must neither read the vector nor write its
      // register: the slot is dropped before it runs.
      if (vector < 0 || in.A == vector || in.B == vector || in.C == vector) continue;
      const int64_t q = putBack(f, p + 1, static_cast<uint8_t>(vector), -1, in.A);
      if (q < 0) continue;
      const uint8_t index = code[q].C;
      if (in.A == index || writtenBetween(f, p + 1, static_cast<size_t>(q), index)) continue;
      mark(p, slotTake(static_cast<uint8_t>(vector), index));
    }
  }
  if (marks.empty()) return std::nullopt;
  return marks;
}

}  // namespace tavrine::bytecode::vm
