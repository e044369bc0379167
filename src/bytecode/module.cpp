/*
 * Compares modules and answers questions about their code by scanning it. Equality covers only
 * what belongs to the module proper, so preparation metadata never makes two modules differ.
 */
#include "bytecode/module.h"

#include <algorithm>
#include <bit>

namespace tavrine::bytecode {

// Fields unused by the kind are compared too, so they must stay zero for equal constants to match.
bool operator==(const Constant& a, const Constant& b) {
  return a.Kind == b.Kind && a.Bool == b.Bool && a.Int == b.Int &&
         std::bit_cast<uint64_t>(a.Float) == std::bit_cast<uint64_t>(b.Float) && a.String == b.String;
}

uint16_t LeastReadingMinor(const Module& module) {
  uint16_t minor = kBaseMinor;
  // The minor only rises: one instruction needing 66 among others needing 64 gives 66. Unknown
  // opcode bytes are skipped, as they have no table entry.
  for (const Function& f : module.Functions)
    for (const Instruction& in : f.Code)
      if (isOpcode(static_cast<uint8_t>(in.Op)))
        minor = std::max<uint16_t>(minor, opcodeMinimumMinor[static_cast<uint8_t>(in.Op)]);
  return minor;
}

bool SameModuleProper(const Module& a, const Module& b) {
  return a.VersionMajor == b.VersionMajor && a.VersionMinor == b.VersionMinor && a.Flags == b.Flags &&
         a.Entry == b.Entry && a.Constants == b.Constants && a.Functions == b.Functions &&
         a.Sources == b.Sources && a.Application == b.Application;
}

void clearPreparedMetadata(Module& m) {
  m.hasStylesheetViews = false;
  m.usesSourceTokens = false;
  m.plans = {};
}

bool RequiresEmbeddedSources(const Module& m) {
  for (const Function& f : m.Functions) {
    for (const Instruction& ins : f.Code) {
      // The range check lets this run on a module that has not been validated.
      if (ins.Op != Opcode::INTRINSIC || ins.Imm < 0 || size_t(ins.Imm) >= m.Constants.size()) continue;
      const Constant& c = m.Constants[size_t(ins.Imm)];
      if (c.Kind != ConstantKind::String) continue;
      if (c.String == "source.paths" || c.String == "source.read" || c.String == "source.tokens") return true;
    }
  }
  return false;
}

Module Prepare(Module m) {
  clearPreparedMetadata(m);
  return m;
}

}  // namespace tavrine::bytecode
